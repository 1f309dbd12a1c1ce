#pragma once
// The one conversion of a rectangle into a display page: the proof window's tiles and the
// proof tool's bands both go through it, so the two can never show different pixels.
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

} // namespace vemora
