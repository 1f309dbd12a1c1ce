#include "render/page_overlay.h"

#include "engine/clut_interpolator.h"
#include "engine/image_convert.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>

namespace vemora {

using cms::vemICC::nsp_VCE::kAnalysisOutputs;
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

// The mark of one analysis value (ΔE00, round trip ΔE00, ink and the display's round trip ΔE00,
// × 100): 0 for none, else one more than the index of its colour.
struct Marker {
    PageOverlay::Kind kind = PageOverlay::kNone;
    uint16_t gamutLimit = 0, inkLimit = 0;
    bool ink = false, display = false;
    const uint8_t* colors[kDeltaESteps] = {};

    const PageOverlay::Settings* settings;

    explicit Marker(const PageOverlay& o)
        : kind(o.kind), ink(!o.analysis.isNull() && o.analysis->hasInk()),
          display(!o.analysis.isNull() && o.analysis->hasDisplay()), settings(&o.settings)
    {
        gamutLimit = static_cast<uint16_t>(std::min(65535.0, o.settings.gamut_threshold * kAnalysisScale));
        inkLimit = static_cast<uint16_t>(std::min(65535.0, o.settings.ink_limit * kAnalysisScale));
        if (kind == PageOverlay::kGamut)
            colors[0] = o.settings.gamut_color;
        else if (kind == PageOverlay::kInk)
            colors[0] = o.settings.ink_color;
        else if (kind == PageOverlay::kDisplayGamut)
            colors[0] = o.settings.display_gamut_color;
        else
            for (int i = 0; i < kDeltaESteps; ++i)
                colors[i] = kDeltaEScale[i].rgb;
        using namespace cms::vemICC::nsp_VCE;
        channel = kind == PageOverlay::kGamut          ? kOutputGamut
                  : kind == PageOverlay::kInk          ? kOutputInk
                  : kind == PageOverlay::kDisplayGamut ? kOutputDisplay
                                                       : kOutputDeltaE;
        for (int i = 0; i < kDeltaESteps - 1; ++i) {
            int32_t from = static_cast<int32_t>(std::clamp(std::ceil(kDeltaEScale[i].upto * kAnalysisScale) - 1, 0.0, 65536.0));
            while (from < 65536 && delta_e_step(from / kAnalysisScale) <= i)
                ++from;
            stepFrom[i] = from;
        }
    }
    // The analysis channel the mark depends on (rising with it).
    int channel = 0;
    // The table values from which the difference map's steps 1 … 5 start (as delta_e_step has them).
    int32_t stepFrom[kDeltaESteps - 1] = {};

    uint8_t code(const uint16_t* v) const { return codeOf(v[channel]); }
    uint8_t codeOf(int32_t v) const
    {
        v = std::clamp(v, 0, 65535);
        switch (kind) {
        case PageOverlay::kGamut:
            return v > gamutLimit;
        case PageOverlay::kInk:
            return ink && v > inkLimit;
        case PageOverlay::kDisplayGamut:
            return display && v > gamutLimit;
        case PageOverlay::kDeltaE:
        case PageOverlay::kProofDifference: {
            uint8_t step = 1;
            for (int i = 0; i < kDeltaESteps - 1; ++i)
                step += v >= stepFrom[i];
            return step;
        }
        default:
            return 0;
        }
    }
    // The colour of a mark at page pixel (x, y): either gamut warning's pattern, or a flat colour.
    const uint8_t* color(uint8_t code, long x, long y) const
    {
        if (!code)
            return nullptr;
        return kind == PageOverlay::kGamut          ? gamut_mark_color(*settings, x, y)
               : kind == PageOverlay::kDisplayGamut ? display_gamut_mark_color(*settings, x, y)
                                                    : colors[code - 1];
    }
    // The side of the pattern's blocks (a power of two; 1 for a flat colour).
    long patternBlock() const
    {
        return kind == PageOverlay::kGamut ? kGamutPatternBlock : kind == PageOverlay::kDisplayGamut ? kDisplayGamutPatternBlock : 1;
    }
};

// Rows y1 … y2 − 1 of the image through an analysis table: kAnalysisOutputs 16-bit values a pixel.
GenericImage analysisValues(const GenericImage& source, const cms::vemICC::nsp_VCE::ColorSpace& table, long x1,
                            long y1, long x2, long y2)
{
    BitmapFormat f;
    f.width = static_cast<int32_t>(x2 - x1);
    f.height = static_cast<int32_t>(y2 - y1);
    f.color_mode = BitmapFormat::modeCMYK; // four channels, as the table's outputs
    f.channel_count = kAnalysisOutputs;
    f.bytes_per_channel = 2;
    f.bytes_per_pixel = 2 * kAnalysisOutputs;
    f.row_bytes = f.bytes_per_pixel * f.width;
    GenericImage values;
    values.create(f);
    image_color_convert(&values, 0, 0, table, source, x1, y1, x2, y2);
    return values;
}

// The cells of an overlay: the grid's own cells, or with `fine` each cut into 4 × 4 × 4 (three
// inputs), where the difference map's steps lie closer together than the grid's nodes. Inside an
// aligned cell of either size the interpolation is that of the values at the cell's corners, so
// the values inside lie between theirs (give or take the rounding: two units of margin); a cell
// whose range falls under one mark gets that mark.
std::shared_ptr<const OverlayCells> makeCells(const PageOverlay& overlay, bool fine)
{
    if (!overlay.marks())
        return nullptr;
    const cms::vemICC::nsp_VCE::ColorSpace& t = *overlay.values();
    const int inputs = t.inputChannels();
    if ((inputs != 1 && inputs != 3 && inputs != 4) || t.outputChannels() != kAnalysisOutputs || t.hasShapers() || t.matrixLink() ||
        t.gridPoints().size() != static_cast<std::size_t>(inputs))
        return nullptr;
    const uint32_t m = static_cast<uint32_t>(t.gridPoints()[0]) - 1;
    if (m < 1 || m > 256 || (m & (m - 1)) != 0)
        return nullptr;
    for (int k = 1; k < inputs; ++k)
        if (static_cast<uint32_t>(t.gridPoints()[k]) != m + 1)
            return nullptr;
    const uint32_t count = m * (fine && inputs == 3 ? 4 : 1); // cells an input
    const uint32_t points = count + 1;
    std::size_t lattice = 1, cellCount = 1;
    for (int k = 0; k < inputs; ++k)
        lattice *= points, cellCount *= count;
    if (cellCount > (1u << 24))
        return nullptr;

    auto cells = std::make_shared<OverlayCells>();
    cells->inputs = inputs;
    cells->last = count - 1;
    while ((1u << (16 - cells->shift)) > count)
        ++cells->shift;
    for (uint32_t s = 0; s < 256; ++s)
        cells->cell8[s] = static_cast<uint8_t>(std::min<uint32_t>(
            static_cast<uint32_t>(cms::gridPosition(static_cast<int32_t>(s * 257))) >> cells->shift, count - 1));

    // The overlay's channel at every corner of the cells, as the interpolation gives it.
    const Marker marker(overlay);
    std::vector<int32_t> value(lattice);
    cms::vemICC::nsp_VCE::VCEColor c{};
    for (std::size_t i = 0; i < lattice; ++i) {
        std::size_t rest = i;
        for (int k = inputs - 1; k >= 0; --k, rest /= points)
            c.channel[k] = std::min<int32_t>(static_cast<int32_t>((rest % points) << cells->shift), 65536);
        t.interpolator().interpolate(&c, c);
        value[i] = c.channel[marker.channel];
    }
    // Lattice strides (the last input fastest) and the offsets of a cell's corners from its first.
    std::size_t stride[4] = {};
    for (int k = inputs - 1, s = 1; k >= 0; --k, s *= static_cast<int>(points))
        stride[k] = static_cast<std::size_t>(s);
    std::vector<std::size_t> corners;
    for (int mask = 1; mask < (1 << inputs); ++mask) {
        std::size_t off = 0;
        for (int k = 0; k < inputs; ++k)
            off += (mask >> k & 1) ? stride[k] : 0;
        corners.push_back(off);
    }
    // The values at which the code steps up (by one each, never down).
    cells->boundCount = 0;
    for (int32_t v = 0, last = 0; v < 65536 && cells->boundCount >= 0; ++v) {
        const int code = marker.codeOf(v);
        if (code < last || code > last + 1 || (code > last && cells->boundCount == 7))
            cells->boundCount = -1;
        else if (code > last)
            cells->bounds[cells->boundCount++] = v;
        last = code;
    }
    constexpr int32_t kMargin = 2;
    cells->marks.resize(cellCount);
    uint32_t coord[4] = {};
    for (std::size_t n = 0; n < cellCount; ++n) {
        std::size_t base = 0;
        for (int k = 0; k < inputs; ++k)
            base += coord[k] * stride[k];
        int32_t lo = value[base], hi = lo;
        for (std::size_t off : corners) {
            lo = std::min(lo, value[base + off]);
            hi = std::max(hi, value[base + off]);
        }
        const uint8_t a = marker.codeOf(lo - kMargin), b = marker.codeOf(hi + kMargin);
        cells->marks[n] = a == b ? a : OverlayCells::kMixed;
        for (int k = inputs - 1; k >= 0 && ++coord[k] == count; --k)
            coord[k] = 0;
    }
    return cells;
}

// The pixels of a device image (N samples of type T) judged by their cells; the pixels of mixed
// cells through the analysis table, as the conversion would give them.
template <class T, int N>
void markByCells(GenericImage* page, const GenericImage& source, const PageOverlay& overlay, const Marker& marker,
                 const OverlayCells& cells, long x1, long y1, long x2, long y2)
{
    const BitmapFormat& s = source.get_bitmap_format();
    const cms::vemICC::nsp_VCE::ColorSpace& table = *overlay.values();
    const uint32_t m = cells.last + 1;
    const bool tetra3 = N == 3 && table.interpolator().modeCode == cms::CLUTInterpolator::mode34c2b &&
                        table.interpolator().method == cms::CLUTInterpolator::Method::tetrahedral;
    const uint32_t space = N == 3 ? cms::vemICC::nsp_VCE::kRGBSpace : N == 4 ? cms::vemICC::nsp_VCE::kCMYKSpace
                                                                              : static_cast<uint32_t>(s.channel_count);
    // Three passes a row: each pixel's cell, then the pixels of mixed cells interpolated, then
    // the marks; so the common case runs without a branch it cannot predict.
    const long width = x2 - x1;
    std::vector<uint8_t> codes(static_cast<std::size_t>(width));
    std::vector<int32_t> mixed(static_cast<std::size_t>(width));
    cms::vemICC::nsp_VCE::VCEColor c{};
    c.colorSpace = space;
    for (long y = y1; y < y2; ++y) {
        const unsigned char* row = source.pixel_address(x1, y) + s.channel_offset;
        const unsigned char* sp = row;
        long nMixed = 0;
        for (long i = 0; i < width; ++i, sp += s.bytes_per_pixel) {
            T v[N];
            std::memcpy(v, sp, sizeof v);
            uint32_t cell = 0;
            for (int k = 0; k < N; ++k) {
                const uint32_t at = sizeof(T) == 1 ? cells.cell8[v[k]]
                                                   : std::min<uint32_t>((v[k] + (v[k] >> 15)) >> cells.shift, cells.last);
                cell = cell * m + at;
            }
            const uint8_t code = cells.marks[cell];
            codes[static_cast<std::size_t>(i)] = code;
            mixed[static_cast<std::size_t>(nMixed)] = static_cast<int32_t>(i);
            nMixed += code == OverlayCells::kMixed;
        }
        for (long j = 0; j < nMixed; ++j) {
            const long i = mixed[static_cast<std::size_t>(j)];
            T v[N];
            std::memcpy(v, row + i * long(s.bytes_per_pixel), sizeof v);
            // What match does for a table without shapers (makeCells has checked).
            for (int k = 0; k < N; ++k)
                c.channel[k] = cms::gridPosition(sizeof(T) == 1 ? v[k] * 257 : v[k]);
            if (tetra3)
                table.interpolator().tetra34c2b(&c, c);
            else
                table.interpolator().interpolate(&c, c);
            codes[static_cast<std::size_t>(i)] = marker.codeOf(c.channel[marker.channel] & 0xFFFF);
        }
        unsigned char* p = page->pixel_address(x1, y);
        for (long i = 0; i < width; ++i, p += 4)
            if (const uint8_t code = codes[static_cast<std::size_t>(i)])
                std::memcpy(p, marker.color(code, x1 + i, y), 3);
    }
}

using MarkByCells = void (*)(GenericImage* page, const GenericImage& source, const PageOverlay& overlay,
                             const Marker& marker, const OverlayCells& cells, long x1, long y1, long x2, long y2);

// The cells' way for the image's sample layouts it serves (cells of `inputs` inputs); null for
// any other.
MarkByCells markByCellsFor(const BitmapFormat& s, int inputs)
{
    const bool eight = s.bytes_per_channel == 1;
    if (s.bytes_per_channel != 1 && s.bytes_per_channel != 2)
        return nullptr;
    if (s.color_mode == BitmapFormat::modeRGB && inputs == 3 && s.channel_count >= 3)
        return eight ? markByCells<uint8_t, 3> : markByCells<uint16_t, 3>;
    if (s.color_mode == BitmapFormat::modeCMYK && inputs == 4 && s.channel_count >= 4)
        return eight ? markByCells<uint8_t, 4> : markByCells<uint16_t, 4>;
    if (s.color_mode == BitmapFormat::modeGray && inputs == 1 && s.channel_count >= 1)
        return eight ? markByCells<uint8_t, 1> : markByCells<uint16_t, 1>;
    return nullptr;
}

// The column of the split comparison's divider.
long dividerColumn(const GenericImage& source, const PageOverlay& overlay)
{
    return static_cast<long>(overlay.split * source.get_bitmap_format().width + 0.5);
}

// The split comparison: the original left of the divider, the divider line (a whole page pixel,
// its filler byte too, so the divider needs no conversion under it); returns the first column of
// the proof's side.
long splitRect(GenericImage* page, const GenericImage& source, const PageOverlay& overlay,
               const PageRectConversion& original, long x1, long y1, long x2, long y2)
{
    const long divider = dividerColumn(source, overlay);
    if (divider > x1)
        original.run(page, source, x1, y1, std::min(x2, divider), y2);
    if (divider >= x1 && divider < x2)
        for (long y = y1; y < y2; ++y) {
            unsigned char* p = page->pixel_address(divider, y);
            std::memcpy(p, overlay.divider_color, 3);
            p[3] = 0xFF;
        }
    return std::max(x1, divider + 1);
}

} // namespace

// The display link's table with one more output a node: the overlay's analysis value there.
struct FusedOverlayLink {
    std::vector<uint16_t> values; // per node: the link's R, G, B, then the analysis value
    cms::CLUTInterpolator interpolator;
};

namespace {

using cms::vemICC::nsp_VCE::ColorSpace;

// Whether the analysis table is sampled on the link's grid and interpolated the same way: then
// the fused table's fourth output interpolates to exactly the analysis table's value at every
// pixel, and its first three to exactly the link's.
bool sameGrid(const ColorSpace& link, const ColorSpace& analysis)
{
    const cms::CLUTInterpolator &l = link.interpolator(), &a = analysis.interpolator();
    const bool plain = !link.matrixLink() && !link.hasShapers() && !analysis.matrixLink() && !analysis.hasShapers();
    const std::size_t nodes = l.pointer.nodeCount;
    return link.isReady() && analysis.isReady() && plain && (l.inputs == 3 || l.inputs == 4) &&
           link.inputChannels() == l.inputs && analysis.inputChannels() == l.inputs && a.inputs == l.inputs &&
           link.outputChannels() == 3 && l.outputs == 3 && a.outputs == kAnalysisOutputs && l.valueBytes == 2 &&
           a.valueBytes == 2 &&
           link.inputMode() == analysis.inputMode() && link.gridPoints() == analysis.gridPoints() &&
           l.pointer.gridPoints == a.pointer.gridPoints && l.method == a.method && a.pointer.nodeCount == nodes &&
           l.data == link.table().data() && a.data == analysis.table().data() && link.table().size() == nodes * 6 &&
           analysis.table().size() == nodes * 2 * kAnalysisOutputs;
}

std::shared_ptr<const FusedOverlayLink> makeFused(const ColorSpace& link, const ColorSpace& analysis, int channel)
{
    auto f = std::make_shared<FusedOverlayLink>();
    const std::size_t nodes = link.interpolator().pointer.nodeCount;
    const auto* l = reinterpret_cast<const uint16_t*>(link.table().data());
    const auto* a = reinterpret_cast<const uint16_t*>(analysis.table().data());
    f->values.resize(nodes * 4);
    for (std::size_t n = 0; n < nodes; ++n) {
        std::memcpy(&f->values[n * 4], l + n * 3, 6);
        f->values[n * 4 + 3] = a[n * kAnalysisOutputs + static_cast<std::size_t>(channel)];
    }
    std::vector<long> points(link.gridPoints().begin(), link.gridPoints().end());
    if (!f->interpolator.setup(reinterpret_cast<const unsigned char*>(f->values.data()), link.inputChannels(), 4, 2,
                               points.data()))
        return nullptr;
    f->interpolator.method = link.interpolator().method;
    return f;
}

} // namespace

// What a plan draws over the proof: the split comparison's side and divider, and the marks, by
// the overlay's cells where they serve the image's format, else by the rectangle's analysis.
struct PagePlan::Overlay {
    const PageOverlay& overlay;
    bool splits = false, marks = false;
    PageRectConversion original;  // the split's side
    std::unique_ptr<Marker> marker;
    // The cells prepared with the overlay, else made here for rectangles large enough to pay for
    // them; and the cells' way for the format (null: none).
    std::shared_ptr<const OverlayCells> prepared, coarse;
    MarkByCells byCells = nullptr;

    Overlay(const PageOverlay& o, const BitmapFormat& source) : overlay(o), splits(o.splits()), marks(o.marks())
    {
        if (splits)
            original = PageRectConversion(o.original.get(), source);
        if (!marks)
            return;
        marker = std::make_unique<Marker>(o);
        prepared = o.cells;
        if (!prepared)
            coarse = makeCells(o, false);
        if (const OverlayCells* cells = prepared ? prepared.get() : coarse.get())
            byCells = markByCellsFor(source, cells->inputs);
    }

    // Marks columns x1 … x2 − 1 of rows y1 … y2 − 1 of page (already converted from source).
    void draw(GenericImage* page, const GenericImage& source, long x1, long y1, long x2, long y2) const
    {
        if (!page->get_bitmap() || !source.get_bitmap())
            return;
        const BitmapFormat& s = source.get_bitmap_format();
        const BitmapFormat& d = page->get_bitmap_format();
        x1 = std::max(0L, x1);
        y1 = std::max(0L, y1);
        x2 = std::min({x2, static_cast<long>(s.width), static_cast<long>(d.width)});
        y2 = std::min({y2, static_cast<long>(s.height), static_cast<long>(d.height)});
        if (x2 <= x1 || y2 <= y1 || d.bytes_per_pixel != 4)
            return;
        if (splits)
            x1 = splitRect(page, source, overlay, original, x1, y1, x2, y2);
        if (!marks || x2 <= x1)
            return;
        const OverlayCells* cells = prepared ? prepared.get() : (x2 - x1) * (y2 - y1) >= 4096 ? coarse.get() : nullptr;
        if (cells && byCells)
            return byCells(page, source, overlay, *marker, *cells, x1, y1, x2, y2);
        // Any other image: the rectangle's analysis (every output of the table, × 100).
        const GenericImage values = analysisValues(source, *overlay.values(), x1, y1, x2, y2);
        const BitmapFormat& f = values.get_bitmap_format();
        for (long y = y1; y < y2; ++y) {
            const auto* v = reinterpret_cast<const uint16_t*>(values.get_bitmap() + (y - y1) * f.row_bytes);
            unsigned char* p = page->pixel_address(x1, y);
            for (long x = x1; x < x2; ++x, v += kAnalysisOutputs, p += 4)
                if (const uint8_t* rgb = marker->color(marker->code(v), x, y))
                    std::memcpy(p, rgb, 3);
        }
    }
};

PagePlan::PagePlan(const ColorSpace* link, const PageOverlay* overlay, const BitmapFormat& source)
    : format_(source), proof_(link, source)
{
    if (!overlay || !overlay->active())
        return;
    overlay_ = std::make_unique<const Overlay>(*overlay, source);
    // One pass: the display link's table with the overlay's value as a fourth output, where the
    // analysis is sampled on the link's grid and the image has the link's device samples.
    if (!link || !overlay_->marks || !overlay->cells || overlay->cells->boundCount < 0)
        return;
    const int inputs = link->inputChannels();
    if (!((source.color_mode == BitmapFormat::modeRGB && inputs == 3) ||
          (source.color_mode == BitmapFormat::modeCMYK && inputs == 4)) ||
        source.channel_count < inputs || (source.bytes_per_channel != 1 && source.bytes_per_channel != 2) ||
        !sameGrid(*link, *overlay->values()))
        return;
    const Marker& marker = *overlay_->marker;
    table_ = makeFused(*link, *overlay->values(), marker.channel);
    if (!table_)
        return;
    // Each mark as a whole page pixel (filler byte 255), at both phases of the gamut pattern.
    static_assert((kGamutPatternBlock & (kGamutPatternBlock - 1)) == 0 &&
                      (kDisplayGamutPatternBlock & (kDisplayGamutPatternBlock - 1)) == 0,
                  "the patterns' blocks are 2^k pixels");
    cms::PageMarks marks;
    marks.count = overlay->cells->boundCount;
    std::copy(overlay->cells->bounds, overlay->cells->bounds + marks.count, marks.bounds);
    const long block = marker.patternBlock();
    while ((1L << marks.blockShift) < block)
        ++marks.blockShift;
    for (long phase = 0; phase < 2; ++phase)
        for (int code = 1; code <= kDeltaESteps; ++code)
            if (marker.kind == PageOverlay::kDeltaE || marker.kind == PageOverlay::kProofDifference || code == 1) {
                unsigned char px[4] = {0, 0, 0, 0xFF};
                std::memcpy(px, marker.color(uint8_t(code), phase * block, 0), 3);
                std::memcpy(&marks.pixels[phase][code], px, 4);
            }
    fused_ = PageRectConversion(table_->interpolator, marks, source);
}

PagePlan::~PagePlan() = default;

bool PagePlan::run(GenericImage* page, const GenericImage& source, long x1, long y1, long x2, long y2) const
{
    if (!serves(source.get_bitmap_format()))
        return false;
    if (fused_.valid()) {
        // The proof's side in one pass; the comparison's side and divider as always.
        const long from = overlay_->splits ? std::max(x1, dividerColumn(source, overlay_->overlay) + 1) : x1;
        if (from < x2)
            fused_.run(page, source, from, y1, x2, y2);
        if (from > x1)
            overlay_->draw(page, source, x1, y1, std::min(from, x2), y2);
        return true;
    }
    proof_.run(page, source, x1, y1, x2, y2);
    if (overlay_)
        overlay_->draw(page, source, x1, y1, x2, y2);
    return true;
}

void prepare_page_overlay(PageOverlay* overlay)
{
    overlay->cells = makeCells(*overlay, true);
}

namespace {

// The statistics of a table over a whole image: the ΔE00 (channel 0) mean, 95th percentile and
// maximum, and the shares of the round trip beyond the threshold and the ink beyond the limit
// where the table has them.
AnalysisSummary summarize(const GenericImage& image, const cms::vemICC::nsp_VCE::ColorSpace& table, bool hasGamut,
                          bool hasInk, bool hasDisplay, const PageOverlay::Settings& settings)
{
    AnalysisSummary sum;
    const BitmapFormat& f = image.get_bitmap_format();
    if (!table.isReady() || f.width <= 0 || f.height <= 0)
        return sum;
    sum.has_gamut = hasGamut;
    sum.has_ink = hasInk;
    sum.has_display = hasDisplay;
    const uint16_t gamutLimit = static_cast<uint16_t>(std::min(65535.0, settings.gamut_threshold * kAnalysisScale));
    const uint16_t inkLimit = static_cast<uint16_t>(std::min(65535.0, settings.ink_limit * kAnalysisScale));
    std::vector<long> histogram(65536, 0); // ΔE00 × 100
    long out = 0, ink = 0, outsideDisplay = 0;
    double total = 0;
    constexpr long kBand = 64; // rows at a time: the values of a band, not of the whole image
    for (long y = 0; y < f.height; y += kBand) {
        const long y2 = std::min<long>(f.height, y + kBand);
        const GenericImage values = analysisValues(image, table, 0, y, f.width, y2);
        const auto* v = reinterpret_cast<const uint16_t*>(values.get_bitmap());
        using namespace cms::vemICC::nsp_VCE;
        for (long i = 0; i < (y2 - y) * f.width; ++i, v += kAnalysisOutputs) {
            ++histogram[v[kOutputDeltaE]];
            total += v[kOutputDeltaE];
            out += sum.has_gamut && v[kOutputGamut] > gamutLimit;
            ink += sum.has_ink && v[kOutputInk] > inkLimit;
            outsideDisplay += sum.has_display && v[kOutputDisplay] > gamutLimit;
        }
    }
    sum.pixels = static_cast<long>(f.width) * f.height;
    sum.out_of_gamut = double(out) / double(sum.pixels);
    sum.above_ink = double(ink) / double(sum.pixels);
    sum.outside_display = double(outsideDisplay) / double(sum.pixels);
    sum.mean = total / double(sum.pixels) / kAnalysisScale;
    const long rank = static_cast<long>(std::ceil(0.95 * double(sum.pixels)));
    long seen = 0;
    for (std::size_t k = 0; k < histogram.size(); ++k) {
        if (histogram[k] == 0)
            continue;
        if (seen < rank && seen + histogram[k] >= rank)
            sum.p95 = double(k) / kAnalysisScale;
        seen += histogram[k];
        sum.max = double(k) / kAnalysisScale;
    }
    return sum;
}

} // namespace

AnalysisSummary summarize_analysis(const GenericImage& image, const cms::vemICC::nsp_VCE::ChainAnalysis& analysis,
                                   const PageOverlay::Settings& settings)
{
    return summarize(image, analysis.table(), analysis.hasGamut(), analysis.hasInk(), analysis.hasDisplay(), settings);
}

AnalysisSummary summarize_comparison(const GenericImage& image, const cms::vemICC::nsp_VCE::ProofComparison& comparison)
{
    return summarize(image, comparison.table(), false, false, false, PageOverlay::Settings());
}

bool overlay_page_fused(const GenericImage& source, const cms::vemICC::nsp_VCE::ColorSpace* link,
                        const PageOverlay* overlay)
{
    return PagePlan(link, overlay, source.get_bitmap_format()).fused();
}

void overlay_page_rect(GenericImage* page, const GenericImage& source, const PageOverlay& overlay, long x1, long y1,
                       long x2, long y2)
{
    if (overlay.active())
        PagePlan::Overlay(overlay, source.get_bitmap_format()).draw(page, source, x1, y1, x2, y2);
}

void convert_overlay_page_rect(GenericImage* page, const GenericImage& source,
                               const cms::vemICC::nsp_VCE::ColorSpace* link, const PageOverlay* overlay, long x1,
                               long y1, long x2, long y2)
{
    PagePlan(link, overlay, source.get_bitmap_format()).run(page, source, x1, y1, x2, y2);
}

} // namespace vemora
