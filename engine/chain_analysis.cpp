/*
 * Evaluates a chain of profile uses for one colour, measures how far the proof moves it, and
 * samples that evaluation over a grid into a 16-bit table. Later lookups interpolate the table
 * instead of re-running the chain. setup feeds analyse_color to sample_analysis_table node by node
 * and records in ink, gamut and displayJudged whether each measure ever applied. analyse reads the
 * table back and uses those flags to restore the "none" values that the table stores as 0.
 */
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

// The round trip of a PCS colour through the display and back, ΔE00.
double displayRoundTrip(const VCEColor& proof, const ColorSpace::Element& display)
{
    // The copy keeps the proof colour for the comparison. The first match sends it into the
    // display and the second brings it back at the same intent. A result that is not PCS gives 0.
    VCEColor trip = proof;
    display.first->match(&trip, display.second.intent);
    display.first->match(&trip, display.second.intent);
    return isPCS(trip) ? deltaE2000(labOf(proof), labOf(trip)) : 0;
}

} // namespace

AnalysisValue analyse_color(const ColorSpace::Chain& chain, const VCEColor& input, const ColorSpace::Element& display)
{
    AnalysisValue v;
    const bool pcsInput = isPCS(input);
    const bool judgeDisplay = !display.first.isNull();
    if (chain.empty()) {
        if (judgeDisplay && pcsInput) {
            v.displayDeltaE = displayRoundTrip(input, display);
            v.display = true;
        }
        return v;
    }
    std::vector<VCEColor> steps;
    VCEColor c = input;
    // Each entry of steps is taken as the colour after the use of the same index, so steps[j]
    // pairs with chain[j] in both loops below.
    ColorSpace::get_sequence_color(&steps, &c, chain);
    // The proof colour: what the chain sends to the display.
    if (judgeDisplay && !steps.empty() && isPCS(steps.back())) {
        v.displayDeltaE = displayRoundTrip(steps.back(), display);
        v.display = true;
    }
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
        // The round trip is at relative colorimetric whatever the chain's intent, so only the
        // device's gamut is measured. Only the first device-producing use found from the end is
        // judged.
        const BaseProfile* device = chain[j].first.get();
        VCEColor trip = before;
        device->match(&trip, kIntentRelative);
        device->match(&trip, kIntentRelative);
        if (isPCS(trip))
            v.gamutDeltaE = deltaE2000(labOf(before), labOf(trip));
        v.proofDevice = true;
        break;
    }
    // Takes the last step that yields CMYK. A first use applied to a device input is the source's
    // own, so it is skipped.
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

bool ChainAnalysis::setup(const ColorSpace::Chain& chain, ColorMode input, long bits,
                          const ColorSpace::Element& display)
{
    // Dropping the old table first means a failed setup leaves isReady false.
    link = ColorSpace();
    const bool pcsInput = input == colorModeLab || input == colorModeXYZ;
    if (chain.empty() && (display.first.isNull() || !pcsInput))
        return false;
    for (const auto& e : chain)
        if (e.first.isNull())
            return false;
    const long nIn = getColorModeChannelCount(input);
    if (nIn < 1 || nIn > 4 || bits < 1 || bits > 8)
        return false;
    bits = linkGridBits(chain.empty() ? ColorSpace::Chain{display} : chain, input, bits);
    ink = gamut = displayJudged = false;
    // The grid has (1 << bits) + 1 points an axis, so 4 bits give 17. The lambda runs once per
    // node, and each flag turns true as soon as any node had that measure.
    return sample_analysis_table(&link, input, (1L << bits) + 1, [&](const VCEColor& c, uint16_t* out) {
        const AnalysisValue v = analyse_color(chain, c, display);
        ink = ink || v.totalInk >= 0;
        gamut = gamut || v.proofDevice;
        displayJudged = displayJudged || v.display;
        out[kOutputDeltaE] = encode(v.deltaE);
        out[kOutputGamut] = encode(v.gamutDeltaE);
        out[kOutputInk] = encode(std::max(0.0, v.totalInk));
        out[kOutputDisplay] = encode(v.displayDeltaE);
    });
}

bool sample_analysis_table(ColorSpace* link, ColorMode input, long n,
                           const std::function<void(const VCEColor&, uint16_t*)>& node)
{
    const long nIn = getColorModeChannelCount(input);
    const unsigned long long nodes = gridNodeCount(nIn, n);
    if (nodes == 0)
        return false;
    constexpr long kOut = kAnalysisOutputs;
    std::vector<unsigned char> data(static_cast<std::size_t>(nodes * kOut * 2));
    auto* out = reinterpret_cast<uint16_t*>(data.data());
    // Lab and XYZ grids are tagged as PCS so that analyse_color treats their nodes as PCS colours.
    // Every other mode is a device colour.
    const uint32_t start = input == colorModeLab ? kLabSpace : input == colorModeXYZ ? kXYZSpace : kDevcSpace;
    for (unsigned long long i = 0; i < nodes; ++i) {
        VCEColor c{};
        c.colorSpace = start;
        gridNode(&c, i, nIn, n);
        node(c, out + i * kOut);
    }
    // Interpolated as the link is (multilinearly for a Lab input).
    return link->setupFromTable(std::move(data), input, colorModeCMYK, nIn, kOut, n);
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
    // Dividing by kAnalysisScale turns a stored 235 back into 2.35. Measures the chain never had
    // are reported as their defaults rather than the stored 0.
    v.deltaE = c.channel[kOutputDeltaE] / kAnalysisScale;
    v.gamutDeltaE = gamut ? c.channel[kOutputGamut] / kAnalysisScale : 0;
    v.proofDevice = gamut;
    v.totalInk = ink ? c.channel[kOutputInk] / kAnalysisScale : -1;
    v.displayDeltaE = displayJudged ? c.channel[kOutputDisplay] / kAnalysisScale : 0;
    v.display = displayJudged;
    return v;
}

} // namespace vemora::cms::vemICC::nsp_VCE
