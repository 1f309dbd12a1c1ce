#pragma once
// Overlays of the proof analysis on a display page: out-of-gamut pixels, pixels above an ink
// limit, every pixel's colour difference from source to proof on a colour scale, or the pixels
// whose proof colour the display cannot show (its round trip through the display profile). Where the
// analysis is sampled on the display link's own grid, a tile is converted through the link's
// table with the overlay's value as a fourth output, one interpolation a pixel for both, and the
// pixels it marks are overwritten as they are written; otherwise the tile is converted as always
// and its source pixels analysed afterwards. With the overlay off the page is the plain proof,
// byte for byte, and the pixels an overlay leaves unmarked are too.
#include "engine/chain_analysis.h"
#include "engine/color_space.h"
#include "engine/proof_comparison.h"
#include "foundation/holders.h"
#include "image/generic_image.h"
#include "render/page_convert.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vemora {

struct FusedOverlayLink;

// What an overlay makes of each cell of the analysis grid, so that most pixels are judged by one
// look-up instead of an interpolation: an interpolated value lies between the values at the
// corners of its cell, so when every corner gets the same mark, every pixel inside gets it too.
// Cells whose corners disagree are kMixed, and their pixels are interpolated as before.
struct OverlayCells {
    static constexpr uint8_t kMixed = 255;
    int inputs = 0;           // 1, 3 or 4
    int shift = 0;            // a grid position (0 … 65536) >> shift is its cell on each input
    uint32_t last = 0;        // the last cell index on each input
    std::vector<uint8_t> marks; // per cell (first input slowest): a mark code or kMixed
    uint8_t cell8[256] = {};  // the cell of each 8-bit sample
    // The mark code of a value of the overlay's analysis channel is the number of these rising
    // bounds at or below it (0: no mark); boundCount < 0 where the codes are no such steps.
    int32_t bounds[7] = {};
    int boundCount = -1;
};

struct PageOverlay {
    // kProofDifference: the ΔE00 between two proofs, on the difference map's scale.
    enum Kind : int32_t { kNone = 0, kGamut = 1, kDeltaE = 2, kInk = 3, kDisplayGamut = 4, kProofDifference = 5 };

    // What the user chooses (kept in the preferences).
    using Settings = cms::vemICC::nsp_VCE::AnalysisSettings;

    Kind kind = kNone;
    PointerHolder<cms::vemICC::nsp_VCE::ChainAnalysis> analysis;
    // The two proofs compared, for kProofDifference.
    PointerHolder<cms::vemICC::nsp_VCE::ProofComparison> comparison;
    Settings settings;
    // The split comparison: left of the divider (a fraction of the image's width) the pixels go
    // through `original` (the source straight to the display, or a second proof) instead;
    // negative: no split. The
    // divider itself is a one-pixel line in `divider_color`.
    double split = -1;
    PointerHolder<cms::vemICC::nsp_VCE::ColorSpace> original;
    uint8_t divider_color[3] = {128, 128, 128};

    // The cells of the analysis for this kind and these settings (see prepare_page_overlay);
    // without them each rectangle makes its own.
    std::shared_ptr<const OverlayCells> cells;

    // The table the marks are read from (channel 0 the ΔE00, 1 the round trip, 2 the ink, each
    // × kAnalysisScale): the comparison's for kProofDifference, else the analysis's; null without.
    const cms::vemICC::nsp_VCE::ColorSpace* values() const
    {
        if (kind == kProofDifference)
            return comparison.isNull() ? nullptr : &comparison->table();
        return analysis.isNull() ? nullptr : &analysis->table();
    }
    bool marks() const { return kind != kNone && values() && values()->isReady(); }
    bool splits() const { return split >= 0 && !original.isNull() && original->isReady(); }
    bool active() const { return marks() || splits(); }
};

// The side of the gamut warning's pattern blocks, in page pixels.
constexpr long kGamutPatternBlock = 2;
// The gamut warning's colour at page pixel (x, y).
inline const uint8_t* gamut_mark_color(const PageOverlay::Settings& s, long x, long y)
{
    return ((x / kGamutPatternBlock + y / kGamutPatternBlock) & 1) ? s.gamut_color2 : s.gamut_color;
}
// The display gamut warning's blocks are larger, so its texture differs from the gamut warning's
// even where the user gave both the same colours.
constexpr long kDisplayGamutPatternBlock = 4;
inline const uint8_t* display_gamut_mark_color(const PageOverlay::Settings& s, long x, long y)
{
    return ((x / kDisplayGamutPatternBlock + y / kDisplayGamutPatternBlock) & 1) ? s.display_gamut_color2
                                                                               : s.display_gamut_color;
}

// The colour scale of the difference map: the upper ΔE00 of each step (the last is open) and its
// colour, dark to light along a perceptually ordered scale (blue, teal, green, yellow), so that a
// larger difference always reads lighter.
struct DeltaEStep {
    double upto;
    uint8_t rgb[3];
};
constexpr int kDeltaESteps = 6;
extern const DeltaEStep kDeltaEScale[kDeltaESteps];
// The step a difference falls in.
int delta_e_step(double deltaE);

// Makes overlay->cells for its kind, analysis and settings (nothing when it marks nothing or
// its grid has no cells of a power-of-two size); call again after changing any of them.
void prepare_page_overlay(PageOverlay* overlay);

// Marks columns x1 … x2 − 1 of rows y1 … y2 − 1 of page (already converted from source) as the
// overlay asks; nothing when it is not active. Clipped to both images like convert_page_rect.
void overlay_page_rect(GenericImage* page, const GenericImage& source, const PageOverlay& overlay, long x1, long y1,
                       long x2, long y2);

// Everything decided about converting rectangles of one pixel format through a link (or none)
// with an overlay drawn over them (or none): the conversion, and for the overlay the split's
// conversion, its marks and cells, and whether the proof and its marks go in one pass: where the
// overlay was prepared, its analysis has the link's grid, method and input (no shaper curves, no
// matrix) and the image has device RGB or CMYK samples, they do, through the link's table with
// the overlay's value as a fourth output (made here); else in two. Made when the link, the
// overlay or the format changes; the rectangles then only run it, on any number of threads. The
// link and the overlay must outlive it.
class PagePlan {
public:
    PagePlan(const cms::vemICC::nsp_VCE::ColorSpace* link, const PageOverlay* overlay, const BitmapFormat& source);
    ~PagePlan();
    PagePlan(const PagePlan&) = delete;
    PagePlan& operator=(const PagePlan&) = delete;

    // Whether it was made for images of this pixel format (see same_pixel_format).
    bool serves(const BitmapFormat& source) const { return same_pixel_format(format_, source); }
    // Whether the proof and the overlay's marks go in one pass.
    bool fused() const { return fused_.valid(); }
    // Columns x1 … x2 − 1 of rows y1 … y2 − 1 of source converted into the same rectangle of page
    // (clipped to both images) and the overlay drawn over them; the same pixels as the link's
    // conversion then overlay_page_rect. False, nothing written, for a source of another format.
    bool run(GenericImage* page, const GenericImage& source, long x1, long y1, long x2, long y2) const;

    struct Overlay;

private:
    BitmapFormat format_;
    PageRectConversion proof_;
    std::shared_ptr<const FusedOverlayLink> table_; // the one pass's table
    PageRectConversion fused_;               // valid: the proof's side in one pass
    std::unique_ptr<const Overlay> overlay_; // null: nothing drawn over the proof
};

// The rectangle converted through link with the overlay drawn over it (none when overlay is
// null): a PagePlan made for it and run once.
void convert_overlay_page_rect(GenericImage* page, const GenericImage& source,
                               const cms::vemICC::nsp_VCE::ColorSpace* link, const PageOverlay* overlay, long x1,
                               long y1, long x2, long y2);
// Whether the plan for this link, overlay and image takes one pass.
bool overlay_page_fused(const GenericImage& source, const cms::vemICC::nsp_VCE::ColorSpace* link,
                        const PageOverlay* overlay);

// The analysis of a whole image, for a report: the share of pixels out of gamut, above the ink
// limit and outside the display, and the ΔE00 mean, 95th percentile and maximum (to 0.01, as the
// table holds them).
struct AnalysisSummary {
    long pixels = 0;
    double out_of_gamut = 0; // share, 0 … 1
    double above_ink = 0;    // share, 0 … 1
    double mean = 0, p95 = 0, max = 0;
    bool has_gamut = false, has_ink = false;
    double outside_display = 0; // share, 0 … 1: the display's round trip beyond the gamut threshold
    bool has_display = false;
};
AnalysisSummary summarize_analysis(const GenericImage& image, const cms::vemICC::nsp_VCE::ChainAnalysis& analysis,
                                   const PageOverlay::Settings& settings);
// The ΔE00 between two proofs of a whole image (mean, 95th percentile and maximum; no gamut or ink).
AnalysisSummary summarize_comparison(const GenericImage& image, const cms::vemICC::nsp_VCE::ProofComparison& comparison);

} // namespace vemora
