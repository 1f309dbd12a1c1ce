#pragma once
// The one conversion of a rectangle into a display page: the proof window's tiles and the
// proof tool's bands both go through it, so the two can never show different pixels.
#include "engine/clut_interpolator.h"
#include "engine/color_space.h"
#include "engine/image_convert.h"
#include "engine/page_marks.h"
#include "image/generic_image.h"

namespace vemora {

// Whether pixels of the two formats are read alike: the same colour mode, channels, bytes a
// sample and a pixel, and first sample (widths and heights aside).
bool same_pixel_format(const BitmapFormat& a, const BitmapFormat& b);

// The conversion of rectangles of one pixel format into a display page, decided once for a link
// (or none) or a marked table, then run for any number of rectangles on any number of threads.
// What it converts through must outlive it.
class PageRectConversion {
public:
    // Writes nothing.
    PageRectConversion() = default;
    // Through link; without one the samples are copied as they are: 8-bit samples unchanged,
    // 16-bit ones by their high byte, a single channel as grey (other formats: nothing).
    PageRectConversion(const cms::vemICC::nsp_VCE::ColorSpace* link, const BitmapFormat& source);
    // Through `marked` with `marks` (see PageConversion); valid() is false where the table or
    // the format has no such conversion.
    PageRectConversion(const cms::CLUTInterpolator& marked, const cms::PageMarks& marks, const BitmapFormat& source);

    bool valid() const { return mode_ != kNothing; }
    bool vectorised() const { return conversion_.vectorised(); }
    // Columns x1 … x2 − 1 of rows y1 … y2 − 1 of source (of the format it was made for) into
    // the same rectangle of page, clipped to both images; the filler byte set to 255, so the page
    // can be drawn as opaque pixels.
    void run(GenericImage* page, const GenericImage& source, long x1, long y1, long x2, long y2) const;

private:
    enum Mode { kNothing, kConvert, kCopyRGB8, kCopy };
    Mode mode_ = kNothing;
    PageConversion conversion_;
};

// Converts columns x1 … x2 − 1 of rows y1 … y2 − 1 of source through link into the same
// rectangle of page (clipped to both images), as PageRectConversion does: for one rectangle.
void convert_page_rect(GenericImage* page, const GenericImage& source, const cms::vemICC::nsp_VCE::ColorSpace* link,
                       long x1, long y1, long x2, long y2);

} // namespace vemora
