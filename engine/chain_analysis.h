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
    // False for an empty chain, an input of no channels or a grid too large; bits as for the link
    // (2^bits + 1 nodes an input).
    bool setup(const ColorSpace::Chain& chain, ColorMode input, long bits);
    bool isReady() const { return !table.empty(); }
    // The interpolated analysis of one colour (channels as for analyse_color).
    AnalysisValue analyse(const VCEColor& input) const;
    // Whether the chain has a CMYK step (else every total ink is negative).
    bool hasInk() const { return ink; }
    bool hasGamut() const { return gamut; }

    CLUTInterpolator interpolator;
    std::vector<unsigned char> table;
    ColorMode inputMode = colorModeUndefined;
    int32_t inputChannels = 0;

private:
    bool ink = false;
    bool gamut = false;
};

} // namespace vemora::cms::vemICC::nsp_VCE
