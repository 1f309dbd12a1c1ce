/*
 * Draws analysis overlays onto display pages and sums up an image's analysis. overlay_page_rect
 * clips the rectangle, lets splitRect convert the original's side and paint the divider, and then
 * recolours the proof's side pixel by pixel from the 16-bit analysis values. summarize_analysis
 * runs the same analysis over the whole image, 64 rows at a time, to get shares over the limits
 * and a ΔE00 histogram for the mean, 95th percentile and maximum. Both turn the user limits into
 * the analysis's integer units in the same way.
 */
#include "view/page_overlay.h"

#include "engine/image_convert.h"
#include "view/page_convert.h"

#include <algorithm>
#include <cmath>
#include <vector>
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
    // The last step's bound is never tested, so any value at or above the second-to-last bound
    // lands in the last step: 2.5 fails 1 and 2, passes 3, and gives step 2; 50 gives step 5.
    for (int i = 0; i < kDeltaESteps - 1; ++i)
        if (deltaE < kDeltaEScale[i].upto)
            return i;
    return kDeltaESteps - 1;
}

namespace {

// Rows y1 … y2 − 1 of the image through the analysis table: three 16-bit values a pixel.
GenericImage analysisValues(const GenericImage& source, const cms::vemICC::nsp_VCE::ChainAnalysis& analysis, long x1,
                            long y1, long x2, long y2)
{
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
    image_color_convert(&values, 0, 0, analysis.table(), source, x1, y1, x2, y2);
    return values;
}

// The split comparison: the original left of the divider, the divider line; returns the first
// column of the proof's side.
long splitRect(GenericImage* page, const GenericImage& source, const PageOverlay& overlay, long x1, long y1, long x2,
               long y2)
{
    // The split is a fraction of the source width, rounded to a column: 0.5 of 1001 columns gives
    // 501.
    const long divider = static_cast<long>(overlay.split * source.get_bitmap_format().width + 0.5);
    // Only columns left of the divider show the original; a divider at or left of x1 leaves the
    // whole rectangle to the proof.
    if (divider > x1)
        convert_page_rect(page, source, overlay.original.get(), x1, y1, std::min(x2, divider), y2);
    if (divider >= x1 && divider < x2)
        for (long y = y1; y < y2; ++y)
            std::memcpy(page->get_bitmap() + static_cast<std::size_t>(y) * page->get_bitmap_format().row_bytes + divider * 4,
                        overlay.divider_color, 3);
    // Columns from the returned value on keep what the page already holds. A divider at or past x2
    // returns a value beyond x2, and the caller then draws no marks.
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
    // Marks are written at 4 bytes a pixel, so a page with any other pixel size is left untouched.
    if (x2 <= x1 || y2 <= y1 || d.bytes_per_pixel != 4)
        return;
    if (overlay.splits())
        x1 = splitRect(page, source, overlay, x1, y1, x2, y2);
    if (!overlay.marks() || x2 <= x1)
        return;
    // The rectangle's analysis: ΔE00, round trip ΔE00 and ink, × 100.
    const GenericImage values = analysisValues(source, *overlay.analysis, x1, y1, x2, y2);
    const BitmapFormat& f = values.get_bitmap_format();

    // Limits go into the analysis units and are clamped to the 16-bit range. If kAnalysisScale is
    // 100, a threshold of 2.5 becomes 250.
    const uint16_t gamutLimit = static_cast<uint16_t>(std::min(65535.0, overlay.settings.gamut_threshold * kAnalysisScale));
    const uint16_t inkLimit = static_cast<uint16_t>(std::min(65535.0, overlay.settings.ink_limit * kAnalysisScale));
    for (long y = y1; y < y2; ++y) {
        const auto* v = reinterpret_cast<const uint16_t*>(values.get_bitmap() + (y - y1) * f.row_bytes);
        unsigned char* p = page->get_bitmap() + static_cast<std::size_t>(y) * d.row_bytes + x1 * 4;
        // Each pixel reads three 16-bit values (ΔE00, round trip ΔE00, ink) and writes only the
        // first three bytes of the page pixel, so the filler byte keeps its value.
        for (long x = x1; x < x2; ++x, v += 3, p += 4) {
            const uint8_t* mark = nullptr;
            switch (overlay.kind) {
            case PageOverlay::kGamut:
                // The gamut mark compares the round trip value, not the plain ΔE00.
                mark = v[1] > gamutLimit ? overlay.settings.gamut_color : nullptr;
                break;
            case PageOverlay::kInk:
                mark = overlay.analysis->hasInk() && v[2] > inkLimit ? overlay.settings.ink_color : nullptr;
                break;
            case PageOverlay::kDeltaE:
                // The difference map colours every pixel, unlike the other overlays, which colour
                // only pixels over their limit.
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

AnalysisSummary summarize_analysis(const GenericImage& image, const cms::vemICC::nsp_VCE::ChainAnalysis& analysis,
                                   const PageOverlay::Settings& settings)
{
    AnalysisSummary sum;
    const BitmapFormat& f = image.get_bitmap_format();
    // An analysis that is not ready or an empty image gives the default summary, so the divisions
    // below never see zero pixels.
    if (!analysis.isReady() || f.width <= 0 || f.height <= 0)
        return sum;
    sum.has_gamut = analysis.hasGamut();
    sum.has_ink = analysis.hasInk();
    const uint16_t gamutLimit = static_cast<uint16_t>(std::min(65535.0, settings.gamut_threshold * kAnalysisScale));
    const uint16_t inkLimit = static_cast<uint16_t>(std::min(65535.0, settings.ink_limit * kAnalysisScale));
    // One bin for each possible 16-bit value, so every value is counted without clamping.
    std::vector<long> histogram(65536, 0); // ΔE00 × 100
    long out = 0, ink = 0;
    double total = 0;
    constexpr long kBand = 64; // rows at a time: the values of a band, not of the whole image
    for (long y = 0; y < f.height; y += kBand) {
        const long y2 = std::min<long>(f.height, y + kBand);
        const GenericImage values = analysisValues(image, analysis, 0, y, f.width, y2);
        const auto* v = reinterpret_cast<const uint16_t*>(values.get_bitmap());
        for (long i = 0; i < (y2 - y) * f.width; ++i, v += 3) {
            ++histogram[v[0]];
            total += v[0];
            // Counts grow only for the analyses the chain has, so a chain without ink reports a
            // share of 0.
            out += sum.has_gamut && v[1] > gamutLimit;
            ink += sum.has_ink && v[2] > inkLimit;
        }
    }
    sum.pixels = static_cast<long>(f.width) * f.height;
    sum.out_of_gamut = double(out) / double(sum.pixels);
    sum.above_ink = double(ink) / double(sum.pixels);
    sum.mean = total / double(sum.pixels) / kAnalysisScale;
    // The 95th percentile is the first bin whose running count reaches ceil(0.95 × pixels). With
    // 100 pixels, 90 in bin 50 and 10 in bin 300, the rank is 95: bin 50 ends at 90 and bin 300
    // reaches 100, so p95 comes from bin 300.
    const long rank = static_cast<long>(std::ceil(0.95 * double(sum.pixels)));
    long seen = 0;
    for (std::size_t k = 0; k < histogram.size(); ++k) {
        if (histogram[k] == 0)
            continue;
        if (seen < rank && seen + histogram[k] >= rank)
            sum.p95 = double(k) / kAnalysisScale;
        seen += histogram[k];
        // The last non-empty bin gives the largest value.
        sum.max = double(k) / kAnalysisScale;
    }
    return sum;
}

} // namespace vemora
