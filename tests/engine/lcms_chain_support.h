#pragma once
// The engine's tests against LittleCMS share these: profiles loaded into both engines, CIEDE2000,
// statistics, and soft-proofing chains built twice, once as a proof builds its link and once as
// the matching unoptimised LittleCMS transform.
//
// How a chain reads in LittleCMS terms (one intent and one compensation flag per profile; a
// profile converts out of the PCS when the colour before it is PCS, into it otherwise):
//  - the source (a D50 Lab profile for a Lab source), then every proof profile twice: into it at
//    its IN intent with its compensation, out of it at the next proof's IN intent (the panel's
//    intent consistency), the last one out at relative colorimetric, or absolute in paper mode;
//  - no simulation: the display relative with compensation; black ink: without compensation;
//    paper white: LittleCMS scales absolutely only on the way into the next output profile, so
//    the last proof profile goes into a D50 Lab profile at absolute and from there, relative and
//    uncompensated, to the display.
// LittleCMS itself compensates into version 4 profiles at perceptual and saturation intent and
// never at absolute colorimetric; our side follows the documents' chain rules, which agree.
#include "engine/color_space.h"
#include "icc/profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace lcmschain {

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;

struct Lab {
    double L, a, b;
};

// CIEDE2000, LittleCMS's: a reference no one here wrote (engine/color_difference is held to it
// and to Sharma's published pairs in its own test).
inline double deltaE2000(const Lab& x, const Lab& y)
{
    const cmsCIELab p{x.L, x.a, x.b}, q{y.L, y.a, y.b};
    return cmsCIE2000DeltaE(&p, &q, 1, 1, 1);
}

inline Lab xyzToLab(double X, double Y, double Z)
{
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(X / 0.9642), fy = f(Y), fz = f(Z / 0.8249);
    return Lab{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

inline Lab engineLab(const VCEColor& c)
{
    if (c.colorSpace == kXYZSpace)
        return xyzToLab(c.channel[0] / 65536.0, c.channel[1] / 65536.0, c.channel[2] / 65536.0);
    return Lab{c.channel[0] * 100.0 / 65535, (c.channel[1] - 32768) / 256.0, (c.channel[2] - 32768) / 256.0};
}

inline VCEColor engineFromLab(const Lab& lab)
{
    VCEColor c{};
    c.colorSpace = kLabSpace;
    c.channel[0] = static_cast<int32_t>(std::clamp(std::lround(lab.L * 655.35), 0L, 65535L));
    c.channel[1] = static_cast<int32_t>(std::clamp(std::lround(lab.a * 256 + 32768), 0L, 65535L));
    c.channel[2] = static_cast<int32_t>(std::clamp(std::lround(lab.b * 256 + 32768), 0L, 65535L));
    return c;
}

struct Stats {
    double mean = 0, p95 = 0, max = 0;
};

inline Stats statistics(std::vector<double> d)
{
    Stats s;
    if (d.empty())
        return s;
    std::sort(d.begin(), d.end());
    for (double v : d)
        s.mean += v;
    s.mean /= static_cast<double>(d.size());
    s.p95 = d[static_cast<std::size_t>(0.95 * static_cast<double>(d.size() - 1))];
    s.max = d.back();
    return s;
}

inline Stats summarise(const std::vector<double>& d, const std::string& name)
{
    const Stats s = statistics(d);
    std::printf("%-58s mean %6.3f  p95 %6.3f  max %6.3f  (%zu colours)\n", name.c_str(), s.mean, s.p95, s.max,
                d.size());
    return s;
}

// A D50 Lab profile (version 2) for reading colours back and for the paper step of a chain, and
// a version 4 one as a Lab image's source; both live until the process ends.
inline cmsHPROFILE labProfile()
{
    static const cmsHPROFILE p = cmsCreateLab2Profile(nullptr);
    return p;
}
inline cmsHPROFILE labSourceProfile()
{
    static const cmsHPROFILE p = cmsCreateLab4Profile(nullptr);
    return p;
}

// One profile opened by both engines.
struct Profile {
    Profile() = default;
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    ~Profile()
    {
        if (toLab)
            cmsDeleteTransform(toLab);
        if (lcms)
            cmsCloseProfile(lcms);
    }

    std::string name;
    std::string path;
    cmsHPROFILE lcms = nullptr;
    ICCProfile parsed;
    PointerHolder<BaseProfile> engine;
    int channels = 3;
    bool v4 = false;
    bool display = false;
    cmsUInt32Number deviceFormat = TYPE_RGB_16;
    cmsHTRANSFORM toLab = nullptr; // device to Lab at relative colorimetric, made on first use
};

inline std::string source(const char* rel)
{
    return std::string(VERIGLOW_SOURCE_DIR) + "/" + rel;
}

inline Profile* load(const std::string& name, const std::string& path)
{
    auto* p = new Profile;
    p->name = name;
    p->path = path;
    p->lcms = cmsOpenProfileFromFile(path.c_str(), "r");
    EXPECT_NE(p->lcms, nullptr) << path;
    FSRef ref;
    EXPECT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path));
    dxStream s;
    EXPECT_TRUE(s.open(FileLocation(ref), dxStream::readPermission, false));
    p->parsed.read(s);
    p->engine = getProcessProfile(p->parsed);
    EXPECT_FALSE(p->engine.isNull()) << path;
    const ColorMode dcs = p->parsed.header.getDCSColor();
    p->channels = dcs == colorModeCMYK ? 4 : dcs == colorModeGray ? 1 : 3;
    p->deviceFormat = p->channels == 4 ? TYPE_CMYK_16 : p->channels == 1 ? TYPE_GRAY_16 : TYPE_RGB_16;
    p->v4 = cmsGetEncodedICCversion(p->lcms) >= 0x4000000;
    p->display = cmsGetDeviceClass(p->lcms) == cmsSigDisplayClass;
    return p;
}

// Device colours on a regular grid of `steps` levels a channel (by default 9 for RGB, 6 for
// CMYK, 256 for grey).
inline std::vector<std::vector<uint16_t>> deviceGrid(int channels, int steps = 0)
{
    if (steps == 0)
        steps = channels == 4 ? 6 : channels == 1 ? 256 : 9;
    std::vector<std::vector<uint16_t>> out;
    const int total = static_cast<int>(std::pow(steps, channels));
    for (int i = 0; i < total; ++i) {
        std::vector<uint16_t> v(static_cast<std::size_t>(channels));
        int rest = i;
        for (int k = channels - 1; k >= 0; --k) {
            v[static_cast<std::size_t>(k)] = static_cast<uint16_t>((rest % steps) * 65535 / (steps - 1));
            rest /= steps;
        }
        out.push_back(v);
    }
    return out;
}

// Device colours compared in Lab through the profile's relative colorimetric table.
inline Lab deviceLab(Profile& p, const uint16_t* v)
{
    if (!p.toLab)
        p.toLab = cmsCreateTransform(p.lcms, p.deviceFormat, labProfile(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsCIELab lab;
    cmsDoTransform(p.toLab, v, &lab, 1);
    return Lab{lab.L, lab.a, lab.b};
}

// A proof profile in a chain: the intent into it and whether black is compensated into it.
struct ProofStep {
    Profile* profile;
    Intent in;
    bool bpc;
};

// A soft-proofing chain: source, zero to three proof profiles, simulation. A source out of which
// the chain starts in Lab is null (a Lab image).
struct ChainCase {
    // The source and at most one proof profile (none when printer is null).
    ChainCase(Profile* source_, Intent sourceIntent_, Profile* printer, Intent in, bool bpc, int simulate_)
        : source(source_), sourceIntent(sourceIntent_), simulate(simulate_)
    {
        if (printer)
            proofs.push_back(ProofStep{printer, in, bpc});
    }
    // The source's intent out follows the first proof's intent in, as with intent consistency.
    ChainCase(Profile* source_, std::vector<ProofStep> proofs_, int simulate_)
        : source(source_), sourceIntent(proofs_.empty() ? kIntentRelative : proofs_.front().in),
          proofs(std::move(proofs_)), simulate(simulate_)
    {
    }

    Intent lastIntent() const { return simulate == 2 ? kIntentAbsolute : kIntentRelative; }
    // The intent out of proof profile i: the next one's intent in, the last one's by simulation.
    Intent outOf(std::size_t i) const { return i + 1 < proofs.size() ? proofs[i + 1].in : lastIntent(); }
    Profile* last() const { return proofs.empty() ? source : proofs.back().profile; }

    Profile* source;
    Intent sourceIntent;
    std::vector<ProofStep> proofs;
    int simulate; // 0 none, 1 black ink, 2 paper white and black ink
};

// The proof link, as the documents build it: source out, every proof profile in (with its
// compensation: never at absolute colorimetric, always into a version 4 table at perceptual or
// saturation) and out, the display in at relative colorimetry, compensated from the last profile
// when nothing is simulated.
inline void proofLink(const ChainCase& k, Profile& display, ColorSpace* link)
{
    ColorSpace::Chain chain;
    auto use = [&](Profile* p, Intent i, PointerHolder<BlackPointCompensation> bpc) {
        ColorSpace::Element e;
        e.first = p->engine;
        e.second.intent = i;
        e.second.bpc = bpc;
        chain.push_back(e);
    };
    if (k.source)
        use(k.source, k.proofs.empty() ? k.lastIntent() : k.sourceIntent, PointerHolder<BlackPointCompensation>());
    for (std::size_t i = 0; i < k.proofs.size(); ++i) {
        const ProofStep& p = k.proofs[i];
        PointerHolder<BlackPointCompensation> bpc;
        if (p.in != kIntentAbsolute && (p.bpc || usesPerceptualReferenceBlack(*p.profile->engine, p.in))) {
            bpc.allocate(new BlackPointCompensation, true);
            if (i == 0 && !k.source) {
                double black[3];
                BlackPointCompensation::estimateBlackPoint(black, p.profile->engine.get(), p.in);
                const double zero[3] = {0, 0, 0};
                bpc->init(zero, black);
            } else {
                Profile* previous = i == 0 ? k.source : k.proofs[i - 1].profile;
                bpc->init(previous->engine.get(), i == 0 ? k.sourceIntent : p.in, p.profile->engine.get(), p.in);
            }
        }
        use(p.profile, p.in, bpc);
        use(p.profile, k.outOf(i), PointerHolder<BlackPointCompensation>());
    }
    PointerHolder<BlackPointCompensation> displayBpc;
    if (k.simulate == 0) {
        displayBpc.allocate(new BlackPointCompensation, true);
        displayBpc->init(k.last()->engine.get(), kIntentRelative, display.engine.get(), kIntentRelative);
    }
    use(&display, kIntentRelative, displayBpc);
    // As the proof builds it: a grey source gets the finer one-input grid, a Lab one 33 points.
    const ColorMode input = !k.source                ? colorModeLab
                            : k.source->channels == 4 ? colorModeCMYK
                            : k.source->channels == 1 ? colorModeGray
                                                      : colorModeRGB;
    EXPECT_TRUE(link->setup(chain, input, true, input == colorModeGray ? 7 : input == colorModeLab ? 5 : 4));
}

// The same chain in LittleCMS, evaluated exactly: device formats at both ends, or TYPE_Lab_DBL
// in for a Lab source. With an input format and flags 0 it is instead the transform LittleCMS
// makes by default for that input (optimised: sampled into its own table, with its curves).
inline cmsHTRANSFORM reference(const ChainCase& k, Profile& display, cmsUInt32Number inputFormat = 0,
                               cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)
{
    std::vector<cmsHPROFILE> profiles{k.source ? k.source->lcms : labSourceProfile()};
    const Intent first = k.proofs.empty() ? k.lastIntent() : k.sourceIntent;
    std::vector<cmsUInt32Number> intents{static_cast<cmsUInt32Number>(first)};
    std::vector<cmsBool> bpcs{FALSE};
    for (std::size_t i = 0; i < k.proofs.size(); ++i) {
        const ProofStep& p = k.proofs[i];
        profiles.insert(profiles.end(), {p.profile->lcms, p.profile->lcms});
        intents.insert(intents.end(), {static_cast<cmsUInt32Number>(p.in), static_cast<cmsUInt32Number>(k.outOf(i))});
        bpcs.insert(bpcs.end(), {p.bpc ? TRUE : FALSE, FALSE});
    }
    if (k.lastIntent() == kIntentAbsolute) {
        profiles.push_back(labProfile());
        intents.push_back(INTENT_ABSOLUTE_COLORIMETRIC);
        bpcs.push_back(FALSE);
    }
    profiles.push_back(display.lcms);
    intents.push_back(INTENT_RELATIVE_COLORIMETRIC);
    bpcs.push_back(k.simulate == 0 ? TRUE : FALSE);
    std::vector<cmsFloat64Number> adaptation(profiles.size(), 1.0);
    cmsHTRANSFORM t = cmsCreateExtendedTransform(
        nullptr, static_cast<cmsUInt32Number>(profiles.size()), profiles.data(), bpcs.data(), intents.data(),
        adaptation.data(), nullptr, 0,
        inputFormat ? inputFormat : k.source ? k.source->deviceFormat : TYPE_Lab_DBL, display.deviceFormat, flags);
    EXPECT_NE(t, nullptr);
    return t;
}

} // namespace lcmschain
