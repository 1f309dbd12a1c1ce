// Accuracy of the engine against LittleCMS (its unoptimised 16-bit transforms as the reference):
// single profiles in both directions for every intent, and whole soft-proofing chains built the
// way a proof builds its link. Each case prints mean, 95th percentile and maximum CIEDE2000.
//
// Three habits of LittleCMS are accounted for so that they are not mistaken for faults:
//  - it forces black point compensation into version 4 profiles at perceptual and saturation
//    intent: our side then compensates too (the single-profile cases with LittleCMS's own
//    detected black point, the chains with ours);
//  - it takes a version 2 display profile's white as D50: absolute colorimetry of such profiles
//    is not compared (our absolute path is checked on printer profiles, whose paper white both
//    use);
//  - in a multiprofile transform the intent of a step belongs to the profile converting out of
//    the PCS: a last proof step out at absolute colorimetry gets an identity Lab step after it.
#include "tests/engine/lcms_chain_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;
using namespace lcmschain;

namespace {

// A grey profile written by LittleCMS: its curve, connection space, class, version and media white.
std::string saveGray(const std::string& dir, const char* name, cmsToneCurve* curve, cmsColorSpaceSignature pcs,
                     cmsProfileClassSignature cls, double version, const cmsCIEXYZ* white)
{
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsSetPCS(h, pcs);
    cmsSetDeviceClass(h, cls);
    cmsSetProfileVersion(h, version);
    if (white)
        cmsWriteTag(h, cmsSigMediaWhitePointTag, white);
    const std::string path = dir + "/" + name + ".icc";
    EXPECT_TRUE(cmsSaveProfileToFile(h, path.c_str()));
    cmsCloseProfile(h);
    cmsFreeToneCurve(curve);
    return path;
}

class Accuracy : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cmsSetAdaptationState(1.0);
        lab2 = labProfile();
        srgbV2 = load("sRGB v2 'curv'", source("resources/profiles/Veriglow sRGB.icc"));
        srgbV4 = load("sRGB v4 'para'", "/usr/share/color/icc/colord/sRGB.icc");
        adobe = load("Adobe RGB compatible v2", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
        pressV2 = load("FOGRA39 v2 'mft2' Lab", source("resources/profiles/Veriglow Coated FOGRA39.icc"));
        pressV4 = load("FOGRA39 v4 'mAB '/'mBA ' Lab", source("tests/icc/profiles/fogra39-v4.icc"));
        xyzPress = load("FOGRA29 v2 'mft2' XYZ", source("tests/icc/profiles/fogra29-xyz-v2.icc"));
        xyzPressV4 = load("FOGRA29 v4 XYZ", source("tests/icc/profiles/fogra29-xyz-v4.icc"));
        gray = load("Gray gamma 2.2 v2 (bundled)", source("resources/profiles/Veriglow Gray Gamma 2.2.icc"));
        grayDir = new vgtest::TempDir;
        const std::string dir = grayDir->path().string();
        const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        grayV4 = load("Gray sRGB curve v4 'para'",
                      saveGray(dir, "gray-v4", cmsBuildParametricToneCurve(nullptr, 4, srgb), cmsSigXYZData,
                               cmsSigDisplayClass, 4.3, nullptr));
        grayLab = load("Gray gamma 1.8 v2, Lab connection",
                       saveGray(dir, "gray-lab", cmsBuildGamma(nullptr, 1.8), cmsSigLabData, cmsSigDisplayClass, 2.1,
                                nullptr));
        // A newspaper: grey paper (the media white) and a black of 8 % of it, dot gain as gamma.
        std::vector<cmsUInt16Number> ramp(256);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<cmsUInt16Number>(std::lround(65535 * (0.08 + 0.92 * std::pow(i / 255.0, 1.8))));
        const cmsCIEXYZ paper{0.80, 0.83, 0.66};
        newsprint = load("Gray newsprint v2 'curv' table, paper white",
                         saveGray(dir, "newsprint", cmsBuildTabulatedToneCurve16(nullptr, 256, ramp.data()),
                                  cmsSigXYZData, cmsSigOutputClass, 2.1, &paper));
    }
    static void TearDownTestSuite()
    {
        for (Profile* p :
             {srgbV2, srgbV4, adobe, pressV2, pressV4, xyzPress, xyzPressV4, gray, grayV4, grayLab, newsprint})
            delete p;
        delete grayDir;
    }

    // LittleCMS's forced compensation of a version 4 profile at perceptual or saturation
    // intent, rebuilt with our compensation from its detected black points.
    static PointerHolder<BlackPointCompensation> forcedBpc(const Profile& p, Intent intent, bool output)
    {
        if (!p.v4 || (intent != 0 && intent != 2))
            return PointerHolder<BlackPointCompensation>();
        cmsCIEXYZ black;
        if (output)
            cmsDetectDestinationBlackPoint(&black, p.lcms, intent, 0);
        else
            cmsDetectBlackPoint(&black, p.lcms, intent, 0);
        const double zero[3] = {0, 0, 0}, b[3] = {black.X, black.Y, black.Z};
        PointerHolder<BlackPointCompensation> bpc(new BlackPointCompensation);
        output ? bpc->init(zero, b) : bpc->init(b, zero);
        return bpc;
    }

    // Device to PCS: our profile evaluated exactly, LittleCMS into Lab.
    static Stats toPCS(Profile& p, Intent intent)
    {
        cmsHTRANSFORM t = cmsCreateTransform(p.lcms, p.deviceFormat, lab2, TYPE_Lab_DBL, intent,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        EXPECT_NE(t, nullptr);
        const auto bpc = forcedBpc(p, intent, false);
        std::vector<double> d;
        for (const auto& v : deviceGrid(p.channels)) {
            cmsCIELab ref;
            cmsDoTransform(t, v.data(), &ref, 1);
            VCEColor c{};
            c.colorSpace = p.channels == 4 ? kCMYKSpace : p.channels == 1 ? kGraySpace : kRGBSpace;
            for (int k = 0; k < p.channels; ++k)
                c.channel[k] = v[static_cast<std::size_t>(k)];
            p.engine->setIntent(intent);
            p.engine->match(&c);
            if (!bpc.isNull()) {
                if (c.colorSpace == kLabSpace)
                    VCELab_to_VCEXYZ(c, &c);
                bpc->apply(&c);
            }
            d.push_back(deltaE2000(Lab{ref.L, ref.a, ref.b}, engineLab(c)));
        }
        cmsDeleteTransform(t);
        return summarise(d, p.name + " device to PCS, intent " + std::to_string(intent));
    }

    // The colours the device can make, as Lab for the intent: the inputs of PCS to device
    // (outside the gamut each engine clips its own way, which says nothing about accuracy).
    static std::vector<Lab> gamutGrid(const Profile& p, Intent intent)
    {
        cmsHTRANSFORM t = cmsCreateTransform(p.lcms, p.deviceFormat, lab2, TYPE_Lab_DBL, intent,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        std::vector<Lab> out;
        for (const auto& v : deviceGrid(p.channels)) {
            cmsCIELab lab;
            cmsDoTransform(t, v.data(), &lab, 1);
            out.push_back(Lab{lab.L, lab.a, lab.b});
        }
        cmsDeleteTransform(t);
        return out;
    }

    // PCS to device: Lab in, device values out, both judged in Lab.
    static Stats toDevice(Profile& p, Intent intent)
    {
        cmsHTRANSFORM t = cmsCreateTransform(lab2, TYPE_Lab_DBL, p.lcms, p.deviceFormat, intent,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        EXPECT_NE(t, nullptr);
        const auto bpc = forcedBpc(p, intent, true);
        std::vector<double> d;
        for (const Lab& lab : gamutGrid(p, intent)) {
            cmsCIELab in{lab.L, lab.a, lab.b};
            uint16_t ref[4] = {};
            cmsDoTransform(t, &in, ref, 1);
            VCEColor c = engineFromLab(lab);
            if (!bpc.isNull()) {
                VCELab_to_VCEXYZ(c, &c);
                bpc->apply(&c);
            }
            p.engine->setIntent(intent);
            p.engine->match(&c);
            uint16_t ours[4] = {};
            for (int k = 0; k < p.channels; ++k)
                ours[k] = static_cast<uint16_t>(c.channel[k]);
            d.push_back(deltaE2000(deviceLab(p, ref), deviceLab(p, ours)));
        }
        cmsDeleteTransform(t);
        return summarise(d, p.name + " PCS to device, intent " + std::to_string(intent));
    }

    // The link against LittleCMS over a device lattice, compared as displayed colours.
    static Stats proofChain(const ChainCase& k, Profile& display)
    {
        ColorSpace link;
        proofLink(k, display, &link);
        cmsHTRANSFORM t = reference(k, display);
        std::vector<double> d;
        for (const auto& v : deviceGrid(k.source->channels)) {
            uint16_t ref[3];
            cmsDoTransform(t, v.data(), ref, 1);
            VCEColor c{};
            for (int i = 0; i < k.source->channels; ++i)
                c.channel[i] = v[static_cast<std::size_t>(i)];
            link.match(&c);
            const uint16_t ours[3] = {static_cast<uint16_t>(c.channel[0]), static_cast<uint16_t>(c.channel[1]),
                                      static_cast<uint16_t>(c.channel[2])};
            d.push_back(deltaE2000(deviceLab(display, ref), deviceLab(display, ours)));
        }
        cmsDeleteTransform(t);
        char name[160];
        std::snprintf(name, sizeof name, "proof %s > %s in %lu%s, sim %d", k.source->name.c_str(),
                      k.proofs.empty() ? "(none)" : k.proofs[0].profile->name.c_str(),
                      k.proofs.empty() ? k.sourceIntent : k.proofs[0].in,
                      !k.proofs.empty() && k.proofs[0].bpc ? " bpc" : "", k.simulate);
        return summarise(d, name);
    }

    static inline cmsHPROFILE lab2 = nullptr;
    static inline Profile *srgbV2, *srgbV4, *adobe, *pressV2, *pressV4, *xyzPress, *xyzPressV4;
    static inline Profile *gray, *grayV4, *grayLab, *newsprint;
    static inline vgtest::TempDir* grayDir = nullptr;
};

// Bounds are what was measured, with a little room. What remains comes from the integer arithmetic
// (truncating s15.16 products, 16-bit values throughout), from tables sampled at 4096 entries
// for every LUT curve, and from interpolation: device- and XYZ-input tables are interpolated
// tetrahedrally as LittleCMS does, Lab-input ones multilinearly (LittleCMS too), but in integers
// and at positions that differ from LittleCMS's by a fraction of a unit. The version 4 cases at
// perceptual and saturation intent also carry the difference between LittleCMS's black point
// compensation formula and ours. (Interpolated multilinearly, the XYZ grids of the FOGRA29
// profiles were 2.3 mean and 7.5 at most from device back to PCS; tetrahedrally 0.12 and 0.81.)
TEST_F(Accuracy, MatrixProfilesBothWays)
{
    // Matrix/TRC profiles are near exact: 32768-entry tone tables and s15.16 matrices. So are
    // grey profiles (the 'kTRC' onto the neutral axis and back; LittleCMS inverts the curve
    // through a reversed 4096-entry table, we through 32768 entries), with either connection
    // space, a version 4 'para' curve, and a sampled curve with a paper white.
    for (Profile* p : {srgbV2, srgbV4, adobe, gray, grayV4, grayLab, newsprint})
        for (Intent i : {0ul, 1ul, 2ul, 3ul}) {
            if (i == 3 && p->display && !p->v4)
                continue; // a version 2 display white is D50 to LittleCMS
            const Stats a = toPCS(*p, i);
            EXPECT_LT(a.max, 0.07) << p->name;
            const Stats b = toDevice(*p, i);
            EXPECT_LT(b.p95, 0.05) << p->name;
            EXPECT_LT(b.max, 0.3) << p->name;
        }
}

TEST_F(Accuracy, TableProfilesBothWays)
{
    struct Bound {
        Profile* profile;
        double pcsMean, pcsMax, deviceMean, deviceMax;
    };
    const Bound bounds[] = {
        {pressV2, 0.06, 0.35, 0.17, 0.42}, // 'mft2' with a fine grid: close
        {pressV4, 1.0, 2.9, 0.17, 0.36},   // coarse 'mAB '/'mBA ', forced compensation
        {xyzPress, 0.1, 0.5, 0.16, 0.95},  // coarse XYZ grid
        {xyzPressV4, 0.55, 1.0, 0.16, 0.95},
    };
    for (const Bound& b : bounds)
        for (Intent i : {0ul, 1ul, 2ul, 3ul}) {
            const Stats a = toPCS(*b.profile, i);
            EXPECT_LT(a.mean, b.pcsMean) << b.profile->name << " intent " << i;
            EXPECT_LT(a.max, b.pcsMax) << b.profile->name << " intent " << i;
            const Stats d = toDevice(*b.profile, i);
            EXPECT_LT(d.mean, b.deviceMean) << b.profile->name << " intent " << i;
            EXPECT_LT(d.max, b.deviceMax) << b.profile->name << " intent " << i;
        }
}

TEST_F(Accuracy, SoftProofChains)
{
    struct Case {
        ChainCase chain;
        double mean, max;
    };
    const Case cases[] = {
        // Measured 2026-12-14 (mean, maximum): 0.006 0.139, 0.006 0.078, 0.006 0.139, 0.005 0.086,
        // 0.005 0.086, 0.007 0.141, 0.006 0.125, 0.008 0.104, 0.144 0.634, 0.349 3.052 (the last
        // two CMYK links on 17 points); before the PCS conversions in doubles up to 0.02 and 0.23
        // for the RGB chains, 0.185 0.71 and 0.351 3.05 for the last two.
        {{srgbV2, 0, pressV2, 1, false, 0}, 0.008, 0.16}, {{srgbV2, 0, pressV2, 1, true, 0}, 0.008, 0.09},
        {{srgbV2, 0, pressV2, 0, false, 0}, 0.008, 0.16}, {{srgbV2, 0, pressV2, 1, false, 1}, 0.007, 0.1},
        {{srgbV2, 0, pressV2, 1, false, 2}, 0.007, 0.1},  {{srgbV4, 1, pressV4, 1, true, 0}, 0.009, 0.16},
        {{srgbV4, 1, pressV4, 0, false, 0}, 0.008, 0.14}, {{adobe, 0, xyzPress, 1, false, 2}, 0.01, 0.12},
        {{pressV2, 1, pressV4, 1, true, 0}, 0.16, 0.70},  {{pressV4, 0, xyzPressV4, 1, false, 2}, 0.39, 3.36},
    };
    for (const auto& k : cases) {
        const Stats s = proofChain(k.chain, *srgbV2);
        EXPECT_LT(s.mean, k.mean);
        EXPECT_LT(s.max, k.max);
    }
}

} // namespace

namespace {

// Grey in soft-proofing chains, judged as displayed colours like the RGB chains: a grey image
// straight onto the display; an RGB image proofed on a grey device (newspaper black and white);
// a grey image proofed on a press.
TEST_F(Accuracy, GraySoftProofChains)
{
    struct Case {
        ChainCase chain;
        double mean, max;
    };
    // Chains of grey profiles and matrix profiles only are near exact; through the press the
    // greys meet what the RGB chains meet (the press tables' interpolation, at version 4 the
    // coarse grid and the forced compensation).
    const Case cases[] = {
        {{gray, 1, nullptr, 1, false, 0}, 0.03, 0.2},         {{grayV4, 1, nullptr, 1, false, 0}, 0.03, 0.2},
        {{grayLab, 1, nullptr, 1, false, 0}, 0.03, 0.2},      {{newsprint, 1, nullptr, 1, false, 0}, 0.03, 0.2},
        {{srgbV2, 0, newsprint, 1, false, 0}, 0.03, 0.2},     {{srgbV2, 0, newsprint, 1, true, 0}, 0.03, 0.2},
        {{srgbV2, 0, newsprint, 1, false, 1}, 0.03, 0.2},     {{srgbV2, 0, newsprint, 1, false, 2}, 0.03, 0.2},
        {{adobe, 0, gray, 1, false, 0}, 0.03, 0.2},           {{gray, 1, pressV2, 1, false, 0}, 0.25, 0.8},
        {{gray, 1, pressV2, 0, true, 0}, 0.4, 1.1},           {{grayV4, 1, pressV4, 1, true, 0}, 0.3, 0.7},
        {{gray, 1, pressV2, 1, false, 2}, 0.25, 0.5},
        // Perceptual into a version 4 grey profile: compensation is forced, from its own black.
        {{srgbV2, 0, grayV4, 0, false, 0}, 0.03, 0.2},
    };
    for (const auto& k : cases) {
        const Stats s = proofChain(k.chain, *srgbV2);
        EXPECT_LT(s.mean, k.mean);
        EXPECT_LT(s.max, k.max);
    }
}

} // namespace

namespace {

// Every output profile the machine has, with the test's own version 4 press and newspaper.
std::vector<std::string> installedPrinters()
{
    std::vector<std::string> out{source("resources/profiles/Veriglow Coated FOGRA39.icc"),
                                 source("tests/icc/profiles/fogra39-v4.icc")};
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it("/usr/share/color/icc", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        cmsHPROFILE h = cmsOpenProfileFromFile(it->path().c_str(), "r");
        if (!h)
            continue;
        if (cmsGetDeviceClass(h) == cmsSigOutputClass)
            out.push_back(it->path().string());
        cmsCloseProfile(h);
    }
    return out;
}

// Paper white: white through every printer, at perceptual, relative and absolute colorimetric,
// in the three simulation modes, lands on the display code where LittleCMS's exact chain puts it.
TEST_F(Accuracy, WhiteLandsWhereTheExactChainPutsIt)
{
    const std::vector<std::string> printers = installedPrinters();
    ASSERT_GE(printers.size(), 3u);
    int checked = 0;
    for (const std::string& path : printers) {
        std::unique_ptr<Profile> printer(load(path, path));
        if (printer->engine.isNull())
            continue;
        for (Intent in : {0ul, 1ul, 3ul})
            for (int simulate : {0, 1, 2}) {
                const ChainCase k{srgbV2, 0, printer.get(), in, in != 3, simulate};
                ColorSpace link;
                proofLink(k, *srgbV2, &link);
                cmsHTRANSFORM t = reference(k, *srgbV2);
                const uint16_t white[3] = {65535, 65535, 65535};
                uint16_t ref[3];
                cmsDoTransform(t, white, ref, 1);
                cmsDeleteTransform(t);
                VCEColor c{};
                for (int i = 0; i < 3; ++i)
                    c.channel[i] = 65535;
                link.match(&c);
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ((c.channel[i] + 128) / 257, (ref[i] + 128) / 257)
                        << path << " intent " << in << " simulation " << simulate << " channel " << i;
                ++checked;
            }
    }
    std::printf("paper white checked through %zu printers, %d chains\n", printers.size(), checked);
}

// Without proof profiles a matrix/TRC source meets a matrix/TRC display: the tone curves leave
// the grid, so steep curves near black (a linear segment, linear light) and colours outside the
// display's gamut come out as exact evaluation gives them, to one code; to two in the first
// codes above black, where a gamma display's curve turns a unit of 16-bit linear light into
// about two codes (L* below 0.1).
TEST_F(Accuracy, MatrixChainsFollowSteepShadowsAndClipPerPixel)
{
    const cmsCIExyY d50 = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE prophoto = {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE made = cmsCreateRGBProfile(&d50, &prophoto, curves);
    cmsFreeToneCurve(linear);
    ASSERT_NE(made, nullptr);
    const std::string linearPath = (grayDir->path() / "prophoto-linear.icc").string();
    ASSERT_TRUE(cmsSaveProfileToFile(made, linearPath.c_str()));
    cmsCloseProfile(made);

    struct Pair {
        std::string source;
        Profile* display;
    };
    const Pair pairs[] = {{"/usr/share/color/argyll/ref/Rec2020.icm", adobe},
                          {"/usr/share/color/icc/ghostscript/scrgb.icc", adobe},
                          {linearPath, srgbV2},
                          {"/usr/share/color/icc/colord/ProPhotoRGB.icc", srgbV2},
                          {"/usr/share/color/icc/colord/AdobeRGB1998.icc", srgbV4}};
    for (const Pair& pair : pairs) {
        if (!std::filesystem::exists(pair.source)) {
            std::printf("%s is not installed\n", pair.source.c_str());
            continue;
        }
        std::unique_ptr<Profile> src(load(pair.source, pair.source));
        for (int simulate : {0, 2}) {
            const ChainCase k{src.get(), 1, nullptr, 1, false, simulate};
            ColorSpace link;
            proofLink(k, *pair.display, &link);
            cmsHTRANSFORM t = reference(k, *pair.display);
            int worst = 0;
            std::string at;
            // Dense in the shadows, coarse over the whole cube.
            std::vector<int> levels;
            for (int v = 0; v < 48; v += 3)
                levels.push_back(v);
            for (int v = 48; v < 256; v += 23)
                levels.push_back(v);
            levels.push_back(255);
            for (int r : levels)
                for (int g : levels)
                    for (int b : levels) {
                        const uint16_t in[3] = {static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257),
                                                static_cast<uint16_t>(b * 257)};
                        uint16_t ref[3];
                        cmsDoTransform(t, in, ref, 1);
                        VCEColor c{};
                        for (int i = 0; i < 3; ++i)
                            c.channel[i] = in[i];
                        link.match(&c);
                        for (int i = 0; i < 3; ++i) {
                            const int exact = (ref[i] + 128) / 257;
                            int d = std::abs((c.channel[i] + 128) / 257 - exact);
                            if (exact < 4 && d == 2)
                                d = 1;
                            if (d > worst) {
                                worst = d;
                                at = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
                            }
                        }
                    }
            cmsDeleteTransform(t);
            std::printf("%-50s sim %d: largest difference %d code(s) at %s\n", pair.source.c_str(), simulate, worst,
                        at.c_str());
            EXPECT_LE(worst, 1) << pair.source << " at " << at;
        }
    }
}

} // namespace

namespace {

// Black points as the two sides of a compensation: against LittleCMS's detection for every
// installed press at perceptual, relative and saturation (as a destination both fit the shadows
// of a round trip of greys, ISO 18619).
TEST_F(Accuracy, BlackPointsOfPressesAsSourceAndDestination)
{
    for (const std::string& path : installedPrinters()) {
        std::unique_ptr<Profile> press(load(path, path));
        if (press->engine.isNull() || press->channels != 4)
            continue;
        for (Intent in : {0ul, 1ul, 2ul}) {
            double ours[3];
            cmsCIEXYZ theirs;
            BlackPointCompensation::estimateBlackPoint(ours, press->engine.get(), in, BlackPointCompensation::Role::source);
            cmsDetectBlackPoint(&theirs, press->lcms, in, 0);
            EXPECT_NEAR(ours[1], theirs.Y, 0.0002) << path << " as source, intent " << in;
            BlackPointCompensation::estimateBlackPoint(ours, press->engine.get(), in);
            cmsDetectDestinationBlackPoint(&theirs, press->lcms, in, 0);
            EXPECT_NEAR(ours[1], theirs.Y, 0.0002) << path << " as destination, intent " << in;
        }
    }
}

} // namespace

namespace {

// The PCS conversions a link's chain walk uses where a colour passes between Lab and XYZ
// profiles, against LittleCMS's own: within the rounding of their encodings.
TEST(PcsConversions, LabAndXYZAsLittleCMSConvertsThem)
{
    for (double L = 0; L <= 100; L += 2.5)
        for (double a = -128; a <= 127; a += 15)
            for (double b = -128; b <= 127; b += 15) {
                const Lab lab{L, a, b};
                VCEColor c = engineFromLab(lab);
                const cmsCIELab in{c.channel[0] * 100.0 / 65535, (c.channel[1] - 32768) / 256.0,
                                   (c.channel[2] - 32768) / 256.0};
                cmsCIEXYZ want;
                cmsLab2XYZ(cmsD50_XYZ(), &want, &in);
                exactLabToXYZ(&c);
                ASSERT_EQ(c.colorSpace, kXYZSpace);
                EXPECT_NEAR(c.channel[0], want.X * 65536, 0.51) << L << " " << a << " " << b;
                EXPECT_NEAR(c.channel[1], want.Y * 65536, 0.51) << L << " " << a << " " << b;
                EXPECT_NEAR(c.channel[2], want.Z * 65536, 0.51) << L << " " << a << " " << b;
                if (want.X < 0 || want.Z < 0)
                    continue; // no Lab encoding holds what these come back as
                const cmsCIEXYZ at{c.channel[0] / 65536.0, c.channel[1] / 65536.0, c.channel[2] / 65536.0};
                cmsCIELab back;
                cmsXYZ2Lab(cmsD50_XYZ(), &back, &at);
                exactXYZToLab(&c);
                ASSERT_EQ(c.colorSpace, kLabSpace);
                EXPECT_NEAR(c.channel[0], std::clamp(back.L * 655.35, 0.0, 65535.0), 0.51);
                EXPECT_NEAR(c.channel[1], std::clamp(back.a * 256 + 32768, 0.0, 65535.0), 0.51);
                EXPECT_NEAR(c.channel[2], std::clamp(back.b * 256 + 32768, 0.0, 65535.0), 0.51);
            }
}

// A press's Lab onto a matrix display: neutral greys stay neutral and land where LittleCMS puts
// them, into the shadows (through the integer Lab to XYZ conversion red came out 81 units low
// at L* 3, a visible tint on every dark grey of a CMYK proof).
TEST_F(Accuracy, LabGreysOntoAMatrixDisplayStayNeutral)
{
    for (Profile* display : {srgbV2, adobe}) {
        cmsHTRANSFORM t = cmsCreateTransform(labProfile(), TYPE_Lab_DBL, display->lcms, TYPE_RGB_16,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        ASSERT_NE(t, nullptr);
        ColorSpace::Element e;
        e.first = display->engine;
        e.second.intent = kIntentRelative;
        for (double L : {1.0, 3.0, 5.0, 10.0, 20.0, 40.0, 60.0, 90.0}) {
            const cmsCIELab in{L, 0, 0};
            uint16_t want[3];
            cmsDoTransform(t, &in, want, 1);
            VCEColor c = engineFromLab(Lab{L, 0, 0});
            std::vector<VCEColor> steps;
            ColorSpace::get_sequence_color(&steps, &c, {e});
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(c.channel[k], want[k], 16) << display->name << " L* " << L << " channel " << k;
        }
        cmsDeleteTransform(t);
    }
}

} // namespace
