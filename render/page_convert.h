#pragma once
// The one conversion of a rectangle into a display page: the proof window's tiles and the
// proof tool's bands both go through it, so the two can never show different pixels.
#include "engine/clut_interpolator.h"
#include "engine/clut_span_grid.h"
#include "engine/color_space.h"
#include "image/generic_image.h"

namespace vemora {

// A page holds 8-bit R, G, B and one filler byte per pixel, rows of 4 × width bytes.
BitmapFormat page_format(int32_t width, int32_t height);

// Converts columns x1 … x2 − 1 of rows y1 … y2 − 1 of source through link into the same
// rectangle of page (clipped to both images). Without a link the samples are copied as they
// are: 8-bit samples unchanged, 16-bit ones by their high byte, a single channel as grey. The
// filler byte is set to 255, so the page can be drawn as opaque pixels.
void convert_page_rect(GenericImage* page, const GenericImage& source, const cms::vemICC::nsp_VCE::ColorSpace* link,
                       long x1, long y1, long x2, long y2);

// The same conversion through `fused`, a display link's table with a fourth output (16-bit, 3 or
// 4 inputs, no shaper curves around it), in one pass: the page gets the first three outputs
// exactly as convert_page_rect gives them through the link's own table, except the pixels whose
// fourth value `marks` marks (see PageMarks), which get their mark. Device RGB or CMYK samples of
// 1 or 2 bytes, as many as the table has inputs; for any other source, table or page, false and
// nothing written.
bool convert_page_rect_fused(GenericImage* page, const GenericImage& source, const cms::CLUTInterpolator& fused,
                             const cms::PageMarks& marks, long x1, long y1, long x2, long y2);

} // namespace vemora
