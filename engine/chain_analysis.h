#pragma once
// What a proof does to each colour, sampled like the colour link: for every node of a grid over
// the image's colour space the chain's uses (without the display) are evaluated exactly, and
// three numbers kept in a 16-bit table: the CIEDE2000 difference between the colour the source
// means (its PCS value) and the colour the proof reproduces (the PCS value after the last proof
// profile); the CIEDE2000 difference of a relative colorimetric round trip of the colour through
// the last proof device (its gamut: a colour that comes back moved lies outside); the total ink
// of the last CMYK step; and, given the display, the CIEDE2000 difference of the same round trip
// of the proof colour through the display (what the monitor clips, not the press). Built from the
// engine's public conversions only.
#include "engine/color_space.h"

#include <functional>
#include <vector>

namespace vemora::cms::vemICC::nsp_VCE {

// A colour whose round trip moves it further than this (ΔE00) lies outside the device's gamut:
// the outer-gamut tolerance of soft-proofing practice.
constexpr double kDefaultGamutThreshold = 2.5;
// The total ink a press commonly allows, in percent.
constexpr double kDefaultInkLimit = 300;

struct AnalysisValue {
    double deltaE = 0;      // source against proof, ΔE00
    double gamutDeltaE = 0; // the round trip through the last proof device, ΔE00; 0 without one
    double totalInk = -1;   // percent, the sum of the last CMYK step; negative without one
    bool proofDevice = false; // the chain has a proof device to judge the gamut by
    // The proof colour's round trip through the display, ΔE00; 0 without a display.
    double displayDeltaE = 0;
    bool display = false; // a display was given and the chain ends in a PCS colour to judge
    bool outOfGamut(double threshold = kDefaultGamutThreshold) const { return gamutDeltaE > threshold; }
    // The monitor cannot show the proof colour exactly: it clips it by more than the threshold.
    bool outsideDisplay(double threshold = kDefaultGamutThreshold) const { return displayDeltaE > threshold; }
};

// The chain evaluated exactly for one colour of its input space (channels 0 … 65535, or the
// engine's Lab encoding for a Lab input). `display` (none when its profile is null) is the
// display step as the proof's link has it: the proof colour (the PCS value after the last use, or
// the input itself for an empty chain and a Lab input) goes through it and back at its intent
// (relative colorimetric, absolute where the link sends a Lab source's paper white absolutely);
// its black point compensation is left out, as the gamut of the display is what is judged.
AnalysisValue analyse_color(const ColorSpace::Chain& chain, const VCEColor& input,
                            const ColorSpace::Element& display = {});

class ChainAnalysis {
public:
    ChainAnalysis() = default;
    ChainAnalysis(const ChainAnalysis&) = delete; // the interpolator points into the table
    ChainAnalysis& operator=(const ChainAnalysis&) = delete;

    // False for an empty chain (unless a display judges a Lab input), an input of no channels or
    // a grid too large; bits as for the link (2^bits + 1 nodes an input, raised as linkGridBits
    // raises the link's); display as for analyse_color.
    bool setup(const ColorSpace::Chain& chain, ColorMode input, long bits, const ColorSpace::Element& display = {});
    bool isReady() const { return link.isReady(); }
    // The interpolated analysis of one colour (channels as for analyse_color).
    AnalysisValue analyse(const VCEColor& input) const;
    // Whether the chain has a CMYK step (else every total ink is negative) and a proof device.
    bool hasInk() const { return ink; }
    bool hasGamut() const { return gamut; }
    // Whether the display's round trip was judged (else every display ΔE00 is 0).
    bool hasDisplay() const { return displayJudged; }

    // The table as a colour link of kAnalysisOutputs 16-bit outputs (ΔE00, round trip ΔE00, total
    // ink, display round trip ΔE00, each × kAnalysisScale), so that whole rectangles of an image
    // are analysed by the same conversion that renders them (image_color_convert into a 16-bit,
    // four-channel image).
    const ColorSpace& table() const { return link; }

private:
    ColorSpace link;
    bool ink = false;
    bool gamut = false;
    bool displayJudged = false;
};

// The table's values are the numbers × 100 (ΔE up to 655, ink up to 400 %).
constexpr double kAnalysisScale = 100.0;
// The table's outputs, in this order.
enum AnalysisOutput : int { kOutputDeltaE = 0, kOutputGamut = 1, kOutputInk = 2, kOutputDisplay = 3 };
constexpr int kAnalysisOutputs = 4;

// Samples a table of kAnalysisOutputs 16-bit values a node over a grid of n points an input of
// `input` into `link` (interpolated as a link of that input is): `node` gets each node's colour
// and writes its values. False for an empty grid. The chain analysis and the comparison of two
// proofs are both tables of this layout, so the overlays and reports read either.
bool sample_analysis_table(ColorSpace* link, ColorMode input, long n,
                           const std::function<void(const VCEColor&, uint16_t*)>& node);

// What the user chooses: the gamut threshold (ΔE00 of the round trip), the ink limit in
// percent and the colours. The gamut warning alternates its two colours in blocks of
// vemora::kGamutPatternBlock pixels (a flat colour when they are the same): by default a dark and a
// light neutral grey, a texture no flat grey patch of an image can be mistaken for.
struct AnalysisSettings {
    double gamut_threshold = kDefaultGamutThreshold;
    double ink_limit = kDefaultInkLimit;
    uint8_t gamut_color[3] = {80, 80, 80};
    uint8_t gamut_color2[3] = {176, 176, 176};
    uint8_t ink_color[3] = {0, 200, 80};
    // The display gamut warning: its own pattern (blocks of vemora::kDisplayGamutPatternBlock) in
    // a dark and a light blue, so that it is never taken for the proof's gamut warning.
    uint8_t display_gamut_color[3] = {0, 45, 110};
    uint8_t display_gamut_color2[3] = {80, 190, 255};
};

} // namespace vemora::cms::vemICC::nsp_VCE
