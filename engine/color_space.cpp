#include "engine/color_space.h"

#include "engine/clut_profile.h"
#include "engine/gray_profile.h"
#include "engine/grid_nodes.h"
#include "engine/matrix_profile.h"
#include "icc/profile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include <cstring>

namespace vemora::cms::vemICC::nsp_VCE {

PointerHolder<BaseProfile> getProcessProfile(const ICCProfile& p)
{
    const long base = getProfileBase(p.directory);
    BaseProfile* made = base == 1                 ? static_cast<BaseProfile*>(new CLUTProfile)
                        : base == 2               ? static_cast<BaseProfile*>(new MatrixProfile)
                        : isGrayTRCProfile(p)     ? static_cast<BaseProfile*>(new GrayProfile)
                                                  : nullptr;
    if (!made)
        return PointerHolder<BaseProfile>();
    PointerHolder<BaseProfile> holder(made);
    made->setProfile(p);
    made->setMajorVersion(int(p.header.version.get() >> 24));
    return holder;
}

long getColorModeChannelCount(ColorMode mode)
{
    switch (mode) {
    case colorModeGray:
        return 1;
    case colorModeCMYK:
        return 4;
    case colorModeRGB:
    case colorModeLab:
    case colorModeXYZ:
    case colorModeYxy:
    case colorModeLuv:
    case colorModeYCbCr:
    case colorModeHSV:
    case colorModeHLS:
    case colorModeCMY:
        return 3;
    default:
        return mode >= 129 && mode <= 144 ? mode - 128 : 0;
    }
}

namespace {

bool isPCSMode(ColorMode m)
{
    return m == colorModeLab || m == colorModeXYZ;
}

// Compensation works on XYZ: Lab is converted first.
void compensate(VCEColor* c, const ColorSpace::Element& e)
{
    if (!e.second.bpc.isNull()) {
        if (c->colorSpace == kLabSpace)
            exactLabToXYZ(c);
        e.second.bpc->apply(c);
    }
}

// A PCS colour enters the next profile in that profile's own PCS encoding, converted here in
// doubles: the profiles' own integer conversions bias dark colours (a press's Lab through a
// display's matrix comes out tinted). XYZ above the PCS white stays XYZ (a version 2 Lab table
// takes it past L* 100), as does XYZ into a table at absolute colorimetry (scaled in XYZ first).
void connect(VCEColor* c, const ColorSpace::Element& e)
{
    const ColorMode pcs = e.first->getPCSColor();
    if (c->colorSpace == kLabSpace && pcs == colorModeXYZ)
        exactLabToXYZ(c);
    else if (c->colorSpace == kXYZSpace && pcs == colorModeLab && c->channel[1] <= 65536 &&
             e.second.intent != kIntentAbsolute)
        exactXYZToLab(c);
}

void applyStep(VCEColor* c, const ColorSpace::Element& e)
{
    compensate(c, e);
    connect(c, e);
    e.first->match(c, e.second.intent);
}

const MatrixProfile* asMatrix(const ColorSpace::Element& e)
{
    return dynamic_cast<const MatrixProfile*>(e.first.get());
}

const GrayProfile* asGray(const ColorSpace::Element& e)
{
    return dynamic_cast<const GrayProfile*>(e.first.get());
}

uint64_t nextLinkId()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The tone curves leave the table only when the whole chain is matrix/TRC profiles: the table
// then holds an affine map of linear light, which interpolation reproduces exactly. Around a
// table profile, a grid over linear light would put one cell across all the shadows (measured
// against exact evaluation, a display shaper alone makes such chains worse, not better).
bool canShape(const ColorSpace::Chain& chain, ColorMode input)
{
    if (chain.size() < 2 || !chain.front().second.bpc.isNull())
        return false;
    const bool source = input == colorModeRGB   ? asMatrix(chain.front()) != nullptr
                        : input == colorModeGray ? asGray(chain.front()) != nullptr
                                                 : false;
    return source && std::all_of(chain.begin() + 1, chain.end(),
                                 [](const ColorSpace::Element& e) { return asMatrix(e) != nullptr; });
}

void fillShaper(std::vector<uint16_t>* shaper, int channel, const TRCurve& curve)
{
    uint16_t* out = shaper->data() + static_cast<std::size_t>(channel) * 65536;
    for (uint32_t v = 0; v < 65536; ++v)
        out[v] = static_cast<uint16_t>(std::min<uint32_t>(curve.eval(v), 65535));
}

} // namespace

namespace {

bool hasTableProfile(const ColorSpace::Chain& chain)
{
    return std::any_of(chain.begin(), chain.end(), [](const ColorSpace::Element& e) {
        return dynamic_cast<const CLUTProfile*>(e.first.get()) != nullptr;
    });
}

} // namespace

long linkGridBits(const ColorSpace::Chain& chain, ColorMode input, long bits)
{
    return input == colorModeRGB && hasTableProfile(chain) ? std::max(bits, kTableRgbGridBits) : bits;
}

long linkGridPoints(const ColorSpace::Chain& chain, ColorMode input, long bits)
{
    const long n = (1L << linkGridBits(chain, input, bits)) + 1;
    if (!hasTableProfile(chain))
        return n;
    return input == colorModeLab ? std::max(n, kLabGridPoints) : n;
}

bool ColorSpace::matchInput(ColorMode* mode, const Chain::const_iterator& element) const
{
    const ColorMode dcs = element->first->getDCSColor();
    const ColorMode pcs = element->first->getPCSColor();
    const ColorMode m = *mode;
    if (pcs == m || (isPCSMode(m) && isPCSMode(pcs))) {
        *mode = dcs;
        return true;
    }
    if (dcs == m || (isPCSMode(m) && isPCSMode(dcs))) {
        *mode = pcs;
        return true;
    }
    return false;
}

bool ColorSpace::setup(Chain& in, ColorMode input, bool toLab, long bits)
{
    if (in.empty())
        return false;
    for (const auto& e : in)
        if (e.first.isNull())
            return false;
    ColorMode mode = input;
    for (auto it = in.cbegin(); it != in.cend(); ++it)
        if (!matchInput(&mode, it))
            return false;
    const long nIn = getColorModeChannelCount(input);
    const long nOut = getColorModeChannelCount(mode);
    // A table of more than a few million nodes is no colour link this system builds.
    if (nIn < 1 || nIn > 8 || nOut < 1 || nOut > 15 || bits < 1 || bits > 8)
        return false;
    const long n = linkGridPoints(in, input, bits);
    const unsigned long long nodes = gridNodeCount(nIn, n);
    if (nodes == 0)
        return false;

    if (&in != &chain_)
        chain_ = in;
    const Chain& chain = chain_;
    table_.assign(static_cast<std::size_t>(nodes * static_cast<unsigned long long>(nOut) * 2), 0);
    setupInterpolator(input, nIn, nOut, n);

    const bool shaped = mode == colorModeRGB && canShape(chain, input);
    const MatrixProfile* const source = shaped ? asMatrix(chain.front()) : nullptr;
    const GrayProfile* const graySource = shaped ? asGray(chain.front()) : nullptr;
    const MatrixProfile* const display = shaped ? asMatrix(chain.back()) : nullptr;
    inputShaper_.clear();
    outputShaper_.clear();
    if (source) {
        inputShaper_.resize(3 * 65536);
        for (int k = 0; k < 3; ++k)
            fillShaper(&inputShaper_, k, source->forwardCurve(k));
    } else if (graySource) {
        inputShaper_.resize(65536);
        fillShaper(&inputShaper_, 0, graySource->linearCurve());
    }
    if (display) {
        outputShaper_.resize(3 * 65536);
        for (int k = 0; k < 3; ++k)
            fillShaper(&outputShaper_, k, display->inverseCurve(k));
    }

    const uint32_t start = input == colorModeLab ? kLabSpace : input == colorModeXYZ ? kXYZSpace : kDevcSpace;
    // The chain at one colour; with shapers, from linear source values to linear display ones.
    auto run = [&](VCEColor* c, bool clip) {
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const Element& e = chain[k];
            if (k == 0 && source) {
                source->matchFromLinear(c, e.second.intent);
            } else if (k == 0 && graySource) {
                graySource->matchFromLinear(c, e.second.intent);
            } else if (k + 1 == chain.size() && display) {
                compensate(c, e);
                connect(c, e);
                display->matchToLinear(c, e.second.intent, clip);
            } else {
                applyStep(c, e);
            }
        }
    };
    auto* out = reinterpret_cast<uint16_t*>(table_.data());
    for (unsigned long long i = 0; i < nodes; ++i) {
        VCEColor c{};
        c.colorSpace = start;
        gridNode(&c, i, nIn, n);
        run(&c, true);
        if (c.colorSpace == kXYZSpace) {
            if (toLab) {
                exactXYZToLab(&c);
            } else {
                for (int k = 0; k < 3; ++k)
                    c.channel[k] = c.channel[k] < 0 ? 0 : c.channel[k] >= 131072 ? 65535 : c.channel[k] >> 1;
            }
        }
        for (long o = 0; o < nOut; ++o)
            out[i * static_cast<unsigned long long>(nOut) + static_cast<unsigned long long>(o)] =
                static_cast<uint16_t>(c.channel[o]);
    }
    matrixLink_ = shaped && chain.size() == 2 && deriveMatrix(run, nIn, start);
    inputMode_ = input;
    outputMode_ = mode == colorModeXYZ && toLab ? colorModeLab : mode;
    id_ = nextLinkId();
    return true;
}

bool ColorSpace::setupInterpolator(ColorMode input, long inputs, long outputs, long points)
{
    inputChannels_ = static_cast<int32_t>(inputs);
    outputChannels_ = static_cast<int32_t>(outputs);
    gridPoints_.assign(static_cast<std::size_t>(inputs), static_cast<int32_t>(points));
    const std::vector<long> grid(static_cast<std::size_t>(inputs), points);
    const bool made = interpolator_.setup(table_.data(), inputs, outputs, 2, grid.data());
    // A Lab image's link, like a Lab-input profile table, interpolates multilinearly.
    if (input == colorModeLab)
        interpolator_.method = cms::CLUTInterpolator::Method::multilinear;
    return made;
}

bool ColorSpace::setupFromTable(std::vector<unsigned char> sampled, ColorMode input, ColorMode output, long inputs,
                                long outputs, long points)
{
    if (inputs < 1 || outputs < 1 || outputs > 15 || points < 2 || points > 256)
        return false;
    unsigned long long size = static_cast<unsigned long long>(outputs) * 2;
    for (long k = 0; k < inputs && size <= sampled.size(); ++k)
        size *= static_cast<unsigned long long>(points);
    if (size != sampled.size())
        return false;
    ColorSpace made;
    made.table_ = std::move(sampled);
    if (!made.setupInterpolator(input, inputs, outputs, points))
        return false;
    made.inputMode_ = input;
    made.outputMode_ = output;
    made.id_ = nextLinkId();
    *this = std::move(made);
    return true;
}

ColorSpace ColorSpace::withMethod(cms::CLUTInterpolator::Method method) const
{
    ColorSpace other(*this);
    other.interpolator_.method = method;
    other.id_ = nextLinkId();
    return other;
}

ColorSpace::ColorSpace(const ColorSpace& o)
    : interpolator_(o.interpolator_), table_(o.table_), inputShaper_(o.inputShaper_), outputShaper_(o.outputShaper_),
      matrixLink_(o.matrixLink_), chain_(o.chain_), inputMode_(o.inputMode_), outputMode_(o.outputMode_),
      gridPoints_(o.gridPoints_), inputChannels_(o.inputChannels_), outputChannels_(o.outputChannels_), id_(o.id_)
{
    std::copy(o.linkMatrix_, o.linkMatrix_ + 9, linkMatrix_);
    std::copy(o.linkOffset_, o.linkOffset_ + 3, linkOffset_);
    interpolator_.data = table_.data();
}

ColorSpace& ColorSpace::operator=(const ColorSpace& o)
{
    if (this != &o)
        *this = ColorSpace(o);
    return *this;
}

bool ColorSpace::deriveMatrix(const std::function<void(VCEColor*, bool)>& run, long nIn, uint32_t start)
{
    // A source and a display, both matrix/TRC, make an affine map of linear light (compensation
    // and absolute scaling included): its columns come from the unit inputs. It is kept only when
    // it reproduces the chain at other colours too, and then replaces the table, so that colours
    // outside the display's gamut clip per pixel, as exact evaluation clips them, rather than
    // across a cell.
    auto at = [&](const int32_t* v, int64_t* o) {
        VCEColor c{};
        c.colorSpace = start;
        for (long k = 0; k < nIn; ++k)
            c.channel[k] = v[k];
        run(&c, false);
        for (int k = 0; k < 3; ++k)
            o[k] = c.channel[k];
    };
    const int32_t zero[3] = {0, 0, 0};
    int64_t origin[3];
    at(zero, origin);
    double m[9];
    for (long j = 0; j < nIn; ++j) {
        int32_t unit[3] = {0, 0, 0};
        unit[j] = 65535;
        int64_t o[3];
        at(unit, o);
        for (int i = 0; i < 3; ++i)
            m[3 * i + j] = static_cast<double>(o[i] - origin[i]) / 65535.0;
    }
    for (int i = 0; i < 3; ++i) {
        for (long j = 0; j < 3; ++j)
            linkMatrix_[3 * i + j] = j < nIn ? static_cast<int64_t>(std::llround(m[3 * i + j] * 65536.0)) : 0;
        linkOffset_[i] = origin[i] * 65536 + 2048;
    }
    static const int32_t probes[][3] = {{65535, 65535, 65535}, {20000, 40000, 60000}, {50000, 3000, 12000}, {1000, 1000, 1000}};
    for (const auto& p : probes) {
        int64_t want[3];
        at(p, want);
        int64_t got[3];
        for (int i = 0; i < 3; ++i) {
            int64_t acc = linkOffset_[i];
            for (long j = 0; j < nIn; ++j)
                acc += linkMatrix_[3 * i + j] * p[j];
            got[i] = acc >> 16;
            // The integer chain rounds at every step: a few units either way are no curvature.
            if (std::llabs(got[i] - want[i]) > 32)
                return false;
        }
    }
    return true;
}

void ColorSpace::get_sequence_color(std::vector<VCEColor>* steps, VCEColor* c, Chain chain)
{
    steps->clear();
    steps->reserve(chain.size());
    for (const auto& e : chain) {
        applyStep(c, e);
        steps->push_back(*c);
    }
}

} // namespace vemora::cms::vemICC::nsp_VCE
