#include "engine/chain_analysis.h"

#include "engine/color_difference.h"
#include "engine/grid_nodes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vemora::cms::vemICC::nsp_VCE {

namespace {

uint16_t encode(double v)
{
    return static_cast<uint16_t>(std::lround(std::clamp(v * kAnalysisScale, 0.0, 65535.0)));
}

} // namespace

AnalysisValue analyse_color(const ColorSpace::Chain& chain, const VCEColor& input)
{
    AnalysisValue v;
    if (chain.empty())
        return v;
    std::vector<VCEColor> steps;
    VCEColor c = input;
    ColorSpace::get_sequence_color(&steps, &c, chain);
    const bool pcsInput = isPCS(input);
    // The colour the source means: the image's own Lab, or the source profile's PCS value.
    const VCEColor& intended = pcsInput ? input : steps.front();
    if (isPCS(intended) && isPCS(steps.back()))
        v.deltaE = deltaE2000(labOf(intended), labOf(steps.back()));

    // The last use that converts into a device, and the PCS colour it was given.
    for (std::size_t j = steps.size(); j-- > 0;) {
        if (isPCS(steps[j]))
            continue;
        const VCEColor& before = j == 0 ? input : steps[j - 1];
        if (!isPCS(before))
            continue; // the source's own use: no proof device
        const BaseProfile* device = chain[j].first.get();
        VCEColor trip = before;
        device->match(&trip, kIntentRelative);
        device->match(&trip, kIntentRelative);
        if (isPCS(trip))
            v.gamutDeltaE = deltaE2000(labOf(before), labOf(trip));
        v.proofDevice = true;
        break;
    }
    for (std::size_t j = steps.size(); j-- > 0;) {
        if (isPCS(steps[j]) || chain[j].first->getDCSColor() != colorModeCMYK || (j == 0 && !pcsInput))
            continue;
        double sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += std::clamp(steps[j].channel[k], 0, 65535) / 655.35;
        v.totalInk = sum;
        break;
    }
    return v;
}

bool ChainAnalysis::setup(const ColorSpace::Chain& chain, ColorMode input, long bits)
{
    link = ColorSpace();
    if (chain.empty())
        return false;
    for (const auto& e : chain)
        if (e.first.isNull())
            return false;
    const long nIn = getColorModeChannelCount(input);
    if (nIn < 1 || nIn > 4 || bits < 1 || bits > 8)
        return false;
    bits = linkGridBits(chain, input, bits);
    const long n = (1L << bits) + 1;
    const unsigned long long nodes = gridNodeCount(nIn, n);
    if (nodes == 0)
        return false;
    constexpr long kOut = 3;
    std::vector<unsigned char> data(static_cast<std::size_t>(nodes * kOut * 2));
    auto* out = reinterpret_cast<uint16_t*>(data.data());
    const uint32_t start = input == colorModeLab ? kLabSpace : input == colorModeXYZ ? kXYZSpace : kDevcSpace;
    ink = gamut = false;
    for (unsigned long long i = 0; i < nodes; ++i) {
        VCEColor c{};
        c.colorSpace = start;
        gridNode(&c, i, nIn, n);
        const AnalysisValue v = analyse_color(chain, c);
        ink = ink || v.totalInk >= 0;
        gamut = gamut || v.proofDevice;
        out[i * kOut] = encode(v.deltaE);
        out[i * kOut + 1] = encode(v.gamutDeltaE);
        out[i * kOut + 2] = encode(std::max(0.0, v.totalInk));
    }
    // Interpolated as the link is (multilinearly for a Lab input).
    return link.setupFromTable(std::move(data), input, colorModeRGB, nIn, kOut, n);
}

AnalysisValue ChainAnalysis::analyse(const VCEColor& input) const
{
    AnalysisValue v;
    if (!link.isReady())
        return v;
    VCEColor c = input;
    for (int k = 0; k < link.inputChannels(); ++k)
        c.channel[k] = std::clamp(c.channel[k], 0, 65535);
    link.match(&c);
    v.deltaE = c.channel[0] / kAnalysisScale;
    v.gamutDeltaE = gamut ? c.channel[1] / kAnalysisScale : 0;
    v.proofDevice = gamut;
    v.totalInk = ink ? c.channel[2] / kAnalysisScale : -1;
    return v;
}

} // namespace vemora::cms::vemICC::nsp_VCE
