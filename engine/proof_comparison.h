#pragma once
// Two proofs of one image held against each other, sampled like the colour link: for every node
// of a grid over the image's colour space both chains' uses (without the display) are evaluated
// exactly and the CIEDE2000 difference between the colours the two proofs reproduce (the PCS
// value after each chain's last proof step) kept in a 16-bit table. The table has the chain
// analysis's layout (kAnalysisOutputs outputs, the difference first, × kAnalysisScale), so that the overlays
// and the reports read it as they read the colour-difference map.
#include "engine/chain_analysis.h"
#include "engine/color_difference.h"
#include "engine/color_space.h"

namespace vemora::cms::vemICC::nsp_VCE {

// The grid of an RGB comparison: the difference of two proofs bends more between the nodes than
// either proof does, and at 65 points an axis its interpolation is as close to the exact
// difference as LittleCMS's optimised 8-bit transforms of the two chains (at the link's 33 it is
// not).
constexpr long kComparisonRgbGridBits = 6;

// The colour a chain's uses reproduce for one input colour (channels 0 … 65535, or the engine's
// Lab encoding for a Lab input): the PCS value after its last proof step, the source's own PCS
// value for a chain without proof profiles, the input itself for an empty chain from Lab. False
// when the chain gives no PCS colour.
bool proof_pcs(const ColorSpace::Chain& chain, const VCEColor& input, LabValue* lab);

// The ΔE00 between the two proofs of one input colour, evaluated exactly; 0 when either chain
// gives no PCS colour.
double compare_color(const ColorSpace::Chain& a, const ColorSpace::Chain& b, const VCEColor& input);

class ProofComparison {
public:
    ProofComparison() = default;
    ProofComparison(const ProofComparison&) = delete; // the interpolator points into the table
    ProofComparison& operator=(const ProofComparison&) = delete;

    // False for an input of no channels or a grid too large; bits as for the link (2^bits + 1
    // nodes an input), raised to kComparisonRgbGridBits for an RGB input.
    bool setup(const ColorSpace::Chain& a, const ColorSpace::Chain& b, ColorMode input, long bits);
    bool isReady() const { return link.isReady(); }
    // The interpolated ΔE00 between the two proofs of one colour (channels as for compare_color).
    double deltaE(const VCEColor& input) const;
    // The table as a colour link of kAnalysisOutputs 16-bit outputs: the ΔE00 × kAnalysisScale,
    // then zeros (where the chain analysis keeps its round trips and its ink).
    const ColorSpace& table() const { return link; }

private:
    ColorSpace link;
};

} // namespace vemora::cms::vemICC::nsp_VCE
