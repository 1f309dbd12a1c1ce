#include "engine/proof_comparison.h"

#include "engine/color_difference.h"
#include "engine/grid_nodes.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vemora::cms::vemICC::nsp_VCE {

bool proof_pcs(const ColorSpace::Chain& chain, const VCEColor& input, LabValue* lab)
{
    if (chain.empty()) {
        if (!isPCS(input))
            return false;
        *lab = labOf(input);
        return true;
    }
    for (const auto& e : chain)
        if (e.first.isNull())
            return false;
    std::vector<VCEColor> steps;
    VCEColor c = input;
    ColorSpace::get_sequence_color(&steps, &c, chain);
    // A proof profile's last use converts its device values back to the PCS: the last PCS step
    // is what the proof reproduces (the source's own for a chain of the source alone).
    for (std::size_t j = steps.size(); j-- > 0;)
        if (isPCS(steps[j])) {
            *lab = labOf(steps[j]);
            return true;
        }
    if (!isPCS(input))
        return false;
    *lab = labOf(input);
    return true;
}

double compare_color(const ColorSpace::Chain& a, const ColorSpace::Chain& b, const VCEColor& input)
{
    LabValue x, y;
    if (!proof_pcs(a, input, &x) || !proof_pcs(b, input, &y))
        return 0;
    return deltaE2000(x, y);
}

bool ProofComparison::setup(const ColorSpace::Chain& a, const ColorSpace::Chain& b, ColorMode input, long bits)
{
    link = ColorSpace();
    const long nIn = getColorModeChannelCount(input);
    if (nIn < 1 || nIn > 4 || bits < 1 || bits > 8)
        return false;
    if (input == colorModeRGB)
        bits = std::max(bits, kComparisonRgbGridBits);
    // The difference first; the outputs where the analysis keeps its round trips and ink stay 0.
    return sample_analysis_table(&link, input, (1L << bits) + 1, [&](const VCEColor& c, uint16_t* out) {
        out[kOutputDeltaE] =
            static_cast<uint16_t>(std::lround(std::clamp(compare_color(a, b, c) * kAnalysisScale, 0.0, 65535.0)));
    });
}

double ProofComparison::deltaE(const VCEColor& input) const
{
    if (!link.isReady())
        return 0;
    VCEColor c = input;
    for (int k = 0; k < link.inputChannels(); ++k)
        c.channel[k] = std::clamp(c.channel[k], 0, 65535);
    link.match(&c);
    return c.channel[0] / kAnalysisScale;
}

} // namespace vemora::cms::vemICC::nsp_VCE
