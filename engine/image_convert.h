#pragma once
// Converting a rectangle of an image through a colour link into another image: the innermost
// loop of the display (one read, one interpolation, one write per pixel).
#include "engine/clut_interpolator.h"
#include "engine/color_space.h"
#include "engine/page_marks.h"
#include "image/generic_image.h"

#include <memory>

namespace vemora {

// A display page holds 8-bit R, G, B and one filler byte per pixel, rows of 4 × width bytes.
BitmapFormat page_format(int32_t width, int32_t height);

// Source pixels in columns x1 … x2 − 1 and rows y1 … y2 − 1 go to the destination from
// (dx, dy) on. Nothing is clipped: the caller keeps both rectangles inside their images. Bytes
// of a destination pixel outside its colour samples are not written.
void image_color_convert(GenericImage* dst, long dx, long dy, const cms::vemICC::nsp_VCE::ColorSpace& link,
                         const GenericImage& src, long x1, long y1, long x2, long y2);

// The same into a display page (8-bit R, G, B and a filler byte, four bytes a pixel): every
// pixel is written whole, its filler byte 255, so the page can be drawn as opaque pixels.
void image_color_convert_to_page(GenericImage* page, long dx, long dy, const cms::vemICC::nsp_VCE::ColorSpace& link,
                                 const GenericImage& src, long x1, long y1, long x2, long y2);

// The conversion of pixels of one format into display page pixels, decided once: the reader,
// the interpolation (the conversion level's vectorised member as the level is when it is made,
// or the scalar one) and the writer. Rows then only run it, on any number of threads at once.
// What it converts through (the link, the marked table) must outlive it.
class PageConversion {
public:
    // Converts nothing.
    PageConversion() = default;
    // Through the link's own steps (those of ColorSpace::match).
    PageConversion(const cms::vemICC::nsp_VCE::ColorSpace& link, const BitmapFormat& source);
    // Through `marked`, a display link's table with a fourth output (16-bit, 3 or 4 inputs, no
    // shaper curves around it): each pixel gets the first three outputs exactly as the link's own
    // conversion gives them, except the pixels whose fourth value `marks` marks, which get their
    // mark. Device RGB or CMYK samples of 1 or 2 bytes, as many as the table has inputs; for any
    // other format or table it converts nothing.
    PageConversion(const cms::CLUTInterpolator& marked, const cms::PageMarks& marks, const BitmapFormat& source);

    // Whether it converts anything.
    bool valid() const { return state_ != nullptr; }
    // Whether spans of pixels go through a vectorised member.
    bool vectorised() const;
    // Columns x1 … x2 − 1 of source row y (of the format it was made for) to the page pixels of
    // row dy from column dx on. Nothing is checked or clipped: the caller keeps both inside their
    // images, and page is a display page.
    void run_row(GenericImage* page, long dx, long dy, const GenericImage& source, long x1, long x2, long y) const;

    struct State;

private:
    std::shared_ptr<const State> state_;
};

} // namespace vemora
