#pragma once
// The sampled colour link of a chain of profiles: the whole chain is evaluated once at every
// node of a regular grid over the input space and kept as a 16-bit table, so each colour
// afterwards costs one multilinear interpolation, whatever the chain.
#include "engine/base_profile.h"
#include "engine/black_point.h"
#include "engine/clut_interpolator.h"
#include "foundation/holders.h"

#include <functional>
#include <utility>
#include <vector>

namespace vemora::cms::vemICC {
class ICCProfile;
}

namespace vemora::cms::vemICC::nsp_VCE {

// A new engine profile for a parsed profile: table-based when it has AToB/BToA tags,
// matrix/TRC when it has colorant or TRC tags, grey when it is a grey profile with a 'kTRC',
// else empty (not usable). Set-up errors propagate.
PointerHolder<BaseProfile> getProcessProfile(const ICCProfile& p);

// Channels of a colour space: gray 1, RGB 3, CMYK 4, the three-component spaces 3, n-colour
// spaces n; 0 for codes without a channel count.
long getColorModeChannelCount(ColorMode mode);

class ColorSpace;

// 2^5 + 1 = 33 points an input: an RGB source's link through a table profile. Measured against
// exact evaluation over soft-proofing chains, 17 points left three times LittleCMS's optimised
// transform's error (the curvature of the tables between the nodes); 33 bring it below. Build
// time grows by the node count (35 937 against 4 913), still well ahead of LittleCMS's own.
constexpr long kTableRgbGridBits = 5;

// A CMYK source keeps 17 points (2^4 + 1, LittleCMS's own for four inputs): with its chain
// evaluated within 0.02–0.05 ΔE00 of LittleCMS's exact transform it is level with LittleCMS's
// optimised one, and 20 points, a fifth closer, would cost the overlays' one pass (their cells
// need a power-of-two grid shared with the link).
//
// 41 points an input for a Lab source: at 33 its link was 0.19 ΔE00 from exact on average and
// a little above LittleCMS's optimised transform in the 95th percentile of long chains; 41 bring
// it to 0.15, below in every class, at 1.9 times the nodes (68 921).
constexpr long kLabGridPoints = 41;

// A built link is never changed: a new chain makes a new link. Its id names its content, so that
// caches recognise a link without comparing addresses.
class ColorSpace {
public:
    struct ConvertParameter {
        Intent intent = 0;
        PointerHolder<BlackPointCompensation> bpc;
    };
    using Element = std::pair<PointerHolder<BaseProfile>, ConvertParameter>;
    using Chain = std::vector<Element>;

    ColorSpace() = default;
    // A copy is the same link (the same id) over its own copy of the table.
    ColorSpace(const ColorSpace& other);
    ColorSpace& operator=(const ColorSpace& other);
    ColorSpace(ColorSpace&&) = default;
    ColorSpace& operator=(ColorSpace&&) = default;

    // False, the link unchanged, for an empty or unconnected chain. bits: 2^bits + 1 grid
    // points per input (4 gives 17, 5 gives 33), raised where the chain needs a finer grid
    // (linkGridPoints). The profiles are only read: one profile may serve several links being
    // built at once.
    bool setup(Chain& chain, ColorMode input, bool toLab, long bits);
    // A link over a table sampled elsewhere: `points` nodes an input, first input slowest,
    // `outputs` 16-bit values a node (as setup stores them). False, the link unchanged, for a
    // table of another size or a shape the interpolator cannot take.
    bool setupFromTable(std::vector<unsigned char> sampled, ColorMode input, ColorMode output, long inputs,
                        long outputs, long points);
    // The same table interpolated by another method (where its shape has one): another link,
    // with its own id.
    ColorSpace withMethod(cms::CLUTInterpolator::Method method) const;

    bool matchInput(ColorMode* mode, const Chain::const_iterator& element) const;
    // Channels 0 … inputChannels - 1 (0 … 65535) to channels 0 … outputChannels - 1; a link
    // without a table leaves the colour as it is. Each input becomes its grid position first, as
    // in the LUT converter: the nodes were sampled at k·65535/(n − 1), so black and white fall on
    // the first and last nodes exactly and come out as the chain gave them.
    void match(VCEColor* c) const
    {
        if (table_.empty())
            return;
        shapeInput(c);
        if (matrixLink_) {
            applyMatrix(c);
            return;
        }
        for (int k = 0; k < inputChannels_; ++k)
            c->channel[k] = cms::gridPosition(c->channel[k]);
        interpolator_.interpolate(c, *c);
        shapeOutput(c);
    }
    // The affine map of linear light that replaces the table between a matrix/TRC source and
    // display, with the display's curves after it: s15.16 coefficients, a result kept to 1/16
    // of a unit and held to 0 … 65535, the curve interpolated at that fraction (a display curve
    // rises by several codes over its first unit of linear light).
    void applyMatrix(VCEColor* c) const
    {
        const int64_t in[3] = {c->channel[0], inputChannels_ > 1 ? c->channel[1] : 0, inputChannels_ > 2 ? c->channel[2] : 0};
        for (int i = 0; i < 3; ++i) {
            int64_t v = (linkOffset_[i] + linkMatrix_[3 * i] * in[0] + linkMatrix_[3 * i + 1] * in[1] +
                         linkMatrix_[3 * i + 2] * in[2]) >> 12;
            v = v < 0 ? 0 : v > 65535 * 16 ? 65535 * 16 : v;
            const uint16_t* curve = outputShaper_.data() + static_cast<std::size_t>(i) * 65536;
            const int64_t k = v >> 4, f = v & 15;
            const int64_t a = curve[k], b = curve[k < 65535 ? k + 1 : k];
            c->channel[i] = static_cast<int32_t>(a + (((b - a) * f + 8) >> 4));
        }
    }
    // The shaper curves around the table, where the chain has them: a matrix/TRC source's tone
    // curves before it (the table then takes linear light) and a matrix/TRC display's inverse
    // curves after it (the table then gives linear light). A tone curve is steep near black,
    // which a grid of 17 points cannot follow; taken out of the grid it is applied exactly.
    // Each is a full table of 65536 entries per channel.
    void shapeInput(VCEColor* c) const
    {
        if (!inputShaper_.empty())
            for (int k = 0; k < inputChannels_; ++k)
                c->channel[k] = inputShaper_[static_cast<std::size_t>(k) * 65536 + (static_cast<uint32_t>(c->channel[k]) & 0xFFFF)];
    }
    void shapeOutput(VCEColor* c) const
    {
        if (!outputShaper_.empty())
            for (int k = 0; k < outputChannels_; ++k)
                c->channel[k] = outputShaper_[static_cast<std::size_t>(k) * 65536 + (static_cast<uint32_t>(c->channel[k]) & 0xFFFF)];
    }
    bool hasShapers() const { return !inputShaper_.empty() || !outputShaper_.empty(); }
    // The chain evaluated exactly for one colour, the colour after every step kept.
    static void get_sequence_color(std::vector<VCEColor>* steps, VCEColor* c, Chain chain);

    bool isReady() const { return !table_.empty(); }
    // Unique in the process for every link set up (0 before): equal ids, equal conversions.
    uint64_t id() const { return id_; }

    const cms::CLUTInterpolator& interpolator() const { return interpolator_; }
    const std::vector<unsigned char>& table() const { return table_; }
    const std::vector<uint16_t>& inputShaper() const { return inputShaper_; }
    const std::vector<uint16_t>& outputShaper() const { return outputShaper_; }
    bool matrixLink() const { return matrixLink_; }
    const int64_t* linkMatrix() const { return linkMatrix_; }
    const int64_t* linkOffset() const { return linkOffset_; }
    const Chain& chain() const { return chain_; }
    ColorMode inputMode() const { return inputMode_; }
    ColorMode outputMode() const { return outputMode_; }
    const std::vector<int32_t>& gridPoints() const { return gridPoints_; }
    int32_t inputChannels() const { return inputChannels_; }
    int32_t outputChannels() const { return outputChannels_; }

private:
    // Tests that change a link in place: its method, and where its table lies (against
    // unreadable pages).
    friend struct ColorSpaceTableAccess;

    bool deriveMatrix(const std::function<void(VCEColor*, bool)>& run, long nIn, uint32_t start);
    // The interpolator over table_, `points` nodes an input.
    bool setupInterpolator(ColorMode input, long inputs, long outputs, long points);

    cms::CLUTInterpolator interpolator_;
    std::vector<unsigned char> table_;
    std::vector<uint16_t> inputShaper_, outputShaper_;
    bool matrixLink_ = false;
    int64_t linkMatrix_[9] = {};
    int64_t linkOffset_[3] = {};
    Chain chain_;
    ColorMode inputMode_ = colorModeUndefined;
    ColorMode outputMode_ = colorModeUndefined;
    std::vector<int32_t> gridPoints_;
    int32_t inputChannels_ = 0;
    int32_t outputChannels_ = 0;
    uint64_t id_ = 0;
};

// The grid a chain's link is sampled on: `bits` as asked, at least kTableRgbGridBits for an
// RGB source when a table profile (AToB/BToA tags) is in the chain (a chain of matrix/TRC and
// grey profiles keeps its curves out of the grid instead, and its grid as asked). Tables
// sampled over the same chain use the same, so that they share the link's nodes.
long linkGridBits(const ColorSpace::Chain& chain, ColorMode input, long bits);
// The link's points an input: 2^linkGridBits + 1; through a table profile at least
// kLabGridPoints for a Lab source.
// (The chain analysis keeps 2^bits + 1, the grid its overlay cells need.)
long linkGridPoints(const ColorSpace::Chain& chain, ColorMode input, long bits);

} // namespace vemora::cms::vemICC::nsp_VCE
