#pragma once
// What a proof does to each colour, sampled like the colour link: for every node of a grid over
// the image's colour space the chain's uses (without the display) are evaluated exactly, and
// three numbers kept in a 16-bit table: the CIEDE2000 difference between the colour the source
// means (its PCS value) and the colour the proof reproduces (the PCS value after the last proof
// profile); the CIEDE2000 difference of a relative colorimetric round trip of the colour through
// the last proof device (its gamut: a colour that comes back moved lies outside); and the total
// ink of the last CMYK step. Built from the engine's public conversions only.
#include "engine/color_space.h"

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
    bool outOfGamut(double threshold = kDefaultGamutThreshold) const { return gamutDeltaE > threshold; }
};

// The chain evaluated exactly for one colour of its input space (channels 0 … 65535, or the
// engine's Lab encoding for a Lab input).
AnalysisValue analyse_color(const ColorSpace::Chain& chain, const VCEColor& input);

class ChainAnalysis {
public:
    ChainAnalysis() = default;
    ChainAnalysis(const ChainAnalysis&) = delete; // the interpolator points into the table
    ChainAnalysis& operator=(const ChainAnalysis&) = delete;

    // False for an empty chain, an input of no channels or a grid too large; bits as for the link
    // (2^bits + 1 nodes an input, raised as linkGridBits raises the link's).
    bool setup(const ColorSpace::Chain& chain, ColorMode input, long bits);
    bool isReady() const { return link.isReady(); }
    // The interpolated analysis of one colour (channels as for analyse_color).
    AnalysisValue analyse(const VCEColor& input) const;
    // Whether the chain has a CMYK step (else every total ink is negative) and a proof device.
    bool hasInk() const { return ink; }
    bool hasGamut() const { return gamut; }

    // The table as a colour link of three 16-bit outputs (ΔE00, round trip ΔE00, total ink, each
    // × kAnalysisScale), so that whole rectangles of an image are analysed by the same
    // conversion that renders them (image_color_convert into a 16-bit, three-channel image).
    const ColorSpace& table() const { return link; }

private:
    ColorSpace link;
    bool ink = false;
    bool gamut = false;
};

// The table's values are the numbers × 100 (ΔE up to 655, ink up to 400 %).
constexpr double kAnalysisScale = 100.0;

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
};

} // namespace vemora::cms::vemICC::nsp_VCE
