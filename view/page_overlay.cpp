#include "view/page_overlay.h"

#include "engine/image_convert.h"
#include "view/page_convert.h"

#include <algorithm>
#include <cstring>

namespace vemora {

using cms::vemICC::nsp_VCE::kAnalysisScale;

// Viridis at six stops: perceptually uniform and ordered in lightness.
const DeltaEStep kDeltaEScale[kDeltaESteps] = {
    {1, {68, 1, 84}},    {2, {65, 68, 135}},   {3, {42, 120, 142}},
    {5, {34, 168, 132}}, {10, {122, 209, 81}}, {1e9, {253, 231, 37}},
};

int delta_e_step(double deltaE)
{
    for (int i = 0; i < kDeltaESteps - 1; ++i)
        if (deltaE < kDeltaEScale[i].upto)
            return i;
    return kDeltaESteps - 1;
}

namespace {

// The split comparison: the original left of the divider, the divider line; returns the first
// column of the proof's side.
long splitRect(GenericImage* page, const GenericImage& source, const PageOverlay& overlay, long x1, long y1, long x2,
               long y2)
{
    const long divider = static_cast<long>(overlay.split * source.get_bitmap_format().width + 0.5);
    if (divider > x1)
        convert_page_rect(page, source, overlay.original.get(), x1, y1, std::min(x2, divider), y2);
    if (divider >= x1 && divider < x2)
        for (long y = y1; y < y2; ++y)
            std::memcpy(page->get_bitmap() + static_cast<std::size_t>(y) * page->get_bitmap_format().row_bytes + divider * 4,
                        overlay.divider_color, 3);
    return std::max(x1, divider + 1);
}

} // namespace

void overlay_page_rect(GenericImage* page, const GenericImage& source, const PageOverlay& overlay, long x1, long y1,
                       long x2, long y2)
{
    if (!overlay.active() || !page->get_bitmap() || !source.get_bitmap())
        return;
    const BitmapFormat& s = source.get_bitmap_format();
    const BitmapFormat& d = page->get_bitmap_format();
    x1 = std::max(0L, x1);
    y1 = std::max(0L, y1);
    x2 = std::min({x2, static_cast<long>(s.width), static_cast<long>(d.width)});
    y2 = std::min({y2, static_cast<long>(s.height), static_cast<long>(d.height)});
    if (x2 <= x1 || y2 <= y1 || d.bytes_per_pixel != 4)
        return;
    if (overlay.splits())
        x1 = splitRect(page, source, overlay, x1, y1, x2, y2);
    if (!overlay.marks() || x2 <= x1)
        return;
    // The rectangle's analysis: ΔE00, round trip ΔE00 and ink, × 100, three 16-bit values a pixel.
    BitmapFormat f;
    f.width = static_cast<int32_t>(x2 - x1);
    f.height = static_cast<int32_t>(y2 - y1);
    f.color_mode = BitmapFormat::modeRGB;
    f.channel_count = 3;
    f.bytes_per_channel = 2;
    f.bytes_per_pixel = 6;
    f.row_bytes = 6 * f.width;
    GenericImage values;
    values.create(f);
    image_color_convert(&values, 0, 0, overlay.analysis->table(), source, x1, y1, x2, y2);

    const uint16_t gamutLimit = static_cast<uint16_t>(std::min(65535.0, overlay.settings.gamut_threshold * kAnalysisScale));
    const uint16_t inkLimit = static_cast<uint16_t>(std::min(65535.0, overlay.settings.ink_limit * kAnalysisScale));
    for (long y = y1; y < y2; ++y) {
        const auto* v = reinterpret_cast<const uint16_t*>(values.get_bitmap() + (y - y1) * f.row_bytes);
        unsigned char* p = page->get_bitmap() + static_cast<std::size_t>(y) * d.row_bytes + x1 * 4;
        for (long x = x1; x < x2; ++x, v += 3, p += 4) {
            const uint8_t* mark = nullptr;
            switch (overlay.kind) {
            case PageOverlay::kGamut:
                mark = v[1] > gamutLimit ? overlay.settings.gamut_color : nullptr;
                break;
            case PageOverlay::kInk:
                mark = overlay.analysis->hasInk() && v[2] > inkLimit ? overlay.settings.ink_color : nullptr;
                break;
            case PageOverlay::kDeltaE:
                mark = kDeltaEScale[delta_e_step(v[0] / kAnalysisScale)].rgb;
                break;
            default:
                break;
            }
            if (mark)
                std::memcpy(p, mark, 3);
        }
    }
}

} // namespace vemora
