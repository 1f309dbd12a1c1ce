// Profiles made from chromaticities and a transfer function (icc/made_profile.h) against the
// profiles LittleCMS makes of the same description (cmsCreateRGBProfile, cmsCreateGrayProfile):
// over a device lattice, LittleCMS on our bytes and our engine on our bytes both land where
// LittleCMS's own profile puts the colour, within the matrix profiles' accuracy bounds.
#include "icc/made_profile.h"
#include "tests/engine/lcms_chain_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <fstream>
#include <string>
#include <vector>

using namespace vemora;
using namespace vemora::cms;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;
using namespace lcmschain;

namespace {

// Builds LittleCMS's own curve for each transfer. Parametric type 4 takes {gamma, a, b, c, d} and
// gives (aX + b)^gamma at X ≥ d and cX below, so for sRGB at X = 0.04045 the linear part gives
// 0.04045 / 12.92 ≈ 0.0031. Transfer::linear ignores the gamma argument, and Transfer::gamma falls
// out of the switch to a plain power curve.
cmsToneCurve* lcmsCurve(Transfer t, double gamma)
{
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    const cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
    switch (t) {
    case Transfer::srgb:
        return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    case Transfer::bt709:
        return cmsBuildParametricToneCurve(nullptr, 4, bt709);
    case Transfer::linear:
        return cmsBuildGamma(nullptr, 1.0);
    case Transfer::gamma:
        break;
    }
    return cmsBuildGamma(nullptr, gamma);
}

cmsCIExyY xyY(Chromaticity c)
{
    // Only x and y come from the description; Y = 1 puts the white and primaries at unit
    // luminance.
    return cmsCIExyY{c.x, c.y, 1.0};
}

// Writes the made bytes unchanged into the temporary directory as name.icc and returns the path,
// so load reads them as a file like any other profile.
std::string save(const vgtest::TempDir& dir, const std::string& name, const std::vector<unsigned char>& bytes)
{
    const std::string path = dir.path().string() + "/" + name + ".icc";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Takes ownership of h. It is saved beside ours as name-lcms.icc, so the two files never collide,
// and closed before the path is returned; a failed save is reported, but the path is still
// returned.
std::string saveLcms(const vgtest::TempDir& dir, const std::string& name, cmsHPROFILE h)
{
    const std::string path = dir.path().string() + "/" + name + "-lcms.icc";
    EXPECT_TRUE(cmsSaveProfileToFile(h, path.c_str()));
    cmsCloseProfile(h);
    return path;
}

// Our profile and LittleCMS's over the lattice at relative colorimetric intent: LittleCMS on
// both, and our engine on ours against LittleCMS on its own.
void compare(Profile& ours, Profile& reference)
{
    // NOOPTIMIZE and NOCACHE make LittleCMS evaluate each profile's curves and matrix for every
    // colour rather than through a precomputed approximation, so the ΔE measures the profiles and
    // not the transform's optimisation.
    cmsHTRANSFORM lcmsOurs = cmsCreateTransform(ours.lcms, ours.deviceFormat, labProfile(), TYPE_Lab_DBL,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsHTRANSFORM lcmsRef = cmsCreateTransform(reference.lcms, reference.deviceFormat, labProfile(), TYPE_Lab_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(lcmsOurs, nullptr);
    ASSERT_NE(lcmsRef, nullptr);
    std::vector<double> bytes, engine;
    // The lattice is taken for ours.channels and the same vector feeds both transforms, so the
    // reference must have the same channel count.
    for (const auto& v : deviceGrid(ours.channels)) {
        cmsCIELab a, ref;
        cmsDoTransform(lcmsOurs, v.data(), &a, 1);
        cmsDoTransform(lcmsRef, v.data(), &ref, 1);
        bytes.push_back(deltaE2000(Lab{a.L, a.a, a.b}, Lab{ref.L, ref.a, ref.b}));
        VCEColor c{};
        // The engine receives the same full-scale device values, in the same order, that LittleCMS
        // gets; gray fills only channel 0.
        c.colorSpace = ours.channels == 1 ? kGraySpace : kRGBSpace;
        for (int k = 0; k < ours.channels; ++k)
            c.channel[k] = v[static_cast<std::size_t>(k)];
        // Relative colorimetric, like both LittleCMS transforms, so the engine's Lab is relative
        // to the same white as the reference's.
        ours.engine->setIntent(kIntentRelative);
        ours.engine->match(&c);
        engine.push_back(deltaE2000(engineLab(c), Lab{ref.L, ref.a, ref.b}));
    }
    cmsDeleteTransform(lcmsOurs);
    cmsDeleteTransform(lcmsRef);
    const Stats b = summarise(bytes, ours.name + ": LittleCMS on ours");
    const Stats e = summarise(engine, ours.name + ": our engine on ours");
    // Bounds on the largest ΔE00 over the lattice: 0.02 when LittleCMS reads our bytes, 0.07 for
    // our own engine.
    EXPECT_LT(b.max, 0.02) << ours.name;
    EXPECT_LT(e.max, 0.07) << ours.name;
}

// One RGB profile to make. primaries picks the chromaticities through nclx_description; transfer
// and gamma then replace the curve that code point chose, and gamma matters only for
// Transfer::gamma.
struct RgbCase {
    const char* name;
    int primaries; // nclx code point, for the chromaticities
    Transfer transfer;
    double gamma;
};

} // namespace

TEST(MadeProfile, RgbProfilesMatchLittleCms)
{
    // PNG gAMA 0.6 stores the encoding exponent, so the curve's exponent is 1/0.6 ≈ 1.667; the
    // cases whose transfer is not a gamma leave gamma at 0.
    const RgbCase cases[] = {
        {"sRGB", 1, Transfer::srgb, 0},
        {"BT.709 camera curve", 1, Transfer::bt709, 0},
        {"BT.2020", 9, Transfer::bt709, 0},
        {"Display P3", 12, Transfer::srgb, 0},
        {"DCI-P3 white, gamma 2.6", 11, Transfer::gamma, 2.6},
        {"System M, illuminant C, gamma 2.8", 4, Transfer::gamma, 2.8},
        {"SMPTE 170M linear", 6, Transfer::linear, 0},
        {"PNG gAMA 0.6", 1, Transfer::gamma, 1 / 0.6},
    };
    vgtest::TempDir dir;
    for (const RgbCase& k : cases) {
        RgbDescription d;
        std::string refusal;
        // Transfer code 13 only has to let nclx_description succeed, and the NclxCodePoints cases
        // show that it does; the next two lines replace its curve.
        ASSERT_TRUE(nclx_description(k.primaries, 13, &d, &refusal)) << refusal;
        d.transfer = k.transfer;
        d.gamma = k.gamma;
        const std::vector<unsigned char> bytes = make_rgb_profile(d, k.name);
        ASSERT_FALSE(bytes.empty()) << k.name;
        std::unique_ptr<Profile> ours(load(k.name, save(dir, k.name, bytes)));
        // The made RGB profile must load as a version 4 display profile.
        ASSERT_TRUE(ours->v4 && ours->display) << k.name;

        const cmsCIExyY white = xyY(d.white);
        const cmsCIExyYTRIPLE primaries{xyY(d.red), xyY(d.green), xyY(d.blue)};
        // One curve serves all three channels, so it is freed once, after the reference profile
        // has been built from it and saved.
        cmsToneCurve* curve = lcmsCurve(d.transfer, d.gamma);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        const std::string refPath =
            saveLcms(dir, k.name, cmsCreateRGBProfile(&white, &primaries, curves));
        cmsFreeToneCurve(curve);
        std::unique_ptr<Profile> reference(load(std::string(k.name) + " (LittleCMS)", refPath));
        compare(*ours, *reference);
    }
}

TEST(MadeProfile, GrayProfilesMatchLittleCms)
{
    const struct {
        const char* name;
        Transfer transfer;
        double gamma;
    } cases[] = {{"grey sRGB curve", Transfer::srgb, 0}, {"grey gamma 2.2", Transfer::gamma, 2.2},
                 {"grey BT.709 curve", Transfer::bt709, 0}};
    vgtest::TempDir dir;
    // Every gray case uses a D65 white, since a gray profile takes only a white and a curve.
    const Chromaticity d65{0.3127, 0.3290};
    for (const auto& k : cases) {
        const std::vector<unsigned char> bytes = make_gray_profile(d65, k.transfer, k.gamma, k.name);
        ASSERT_FALSE(bytes.empty()) << k.name;
        std::unique_ptr<Profile> ours(load(k.name, save(dir, k.name, bytes)));
        const cmsCIExyY white = xyY(d65);
        cmsToneCurve* curve = lcmsCurve(k.transfer, k.gamma);
        const std::string refPath = saveLcms(dir, k.name, cmsCreateGrayProfile(&white, curve));
        cmsFreeToneCurve(curve);
        std::unique_ptr<Profile> reference(load(std::string(k.name) + " (LittleCMS)", refPath));
        compare(*ours, *reference);
    }
}

TEST(MadeProfile, DescriptionsThatMakeNoProfile)
{
    RgbDescription flat = srgb_description();
    // With green on that line the three primaries are collinear, so their XYZ columns cannot form
    // an invertible matrix.
    flat.green = {0.395, 0.195}; // on the line from red to blue
    RgbDescription zeroY = srgb_description();
    // A chromaticity with y = 0 cannot become XYZ, because X and Z are x/y and (1 − x − y)/y times
    // Y.
    zeroY.blue = {0.15, 0.0};
    RgbDescription outside = srgb_description();
    // Here x + y = 1.3 exceeds 1, so z is negative and this white is no real chromaticity.
    outside.white = {0.8, 0.5};
    RgbDescription noGamma = srgb_description();
    noGamma.transfer = Transfer::gamma;
    // Gamma 0 and gamma 1e9 are both exponents the maker must refuse.
    noGamma.gamma = 0;
    RgbDescription steep = noGamma;
    steep.gamma = 1e9;
    for (const RgbDescription& d : {flat, zeroY, outside, noGamma, steep})
        EXPECT_TRUE(make_rgb_profile(d, "x").empty());
    // The gray maker likewise refuses a white with y = 0.
    EXPECT_TRUE(make_gray_profile({0.3, 0.0}, Transfer::srgb, 0, "x").empty());
}

TEST(MadeProfile, NclxCodePoints)
{
    const struct {
        int primaries, transfer;
        bool made;
        Transfer curve;
        const char* refusal;
    } cases[] = {
        {1, 13, true, Transfer::srgb, ""},
        {2, 2, true, Transfer::srgb, ""},
        {9, 14, true, Transfer::bt709, ""},
        {9, 15, true, Transfer::bt709, ""},
        {12, 13, true, Transfer::srgb, ""},
        {1, 8, true, Transfer::linear, ""},
        {1, 4, true, Transfer::gamma, ""},
        {9, 16, false, Transfer::srgb, "the nclx transfer function PQ (high dynamic range)"},
        {9, 18, false, Transfer::srgb, "the nclx transfer function HLG (high dynamic range)"},
        {1, 17, false, Transfer::srgb, "the nclx transfer function 17"},
        {10, 13, false, Transfer::srgb, "the nclx colour primaries 10"},
        {0, 13, false, Transfer::srgb, "the nclx colour primaries 0"},
    };
    for (const auto& k : cases) {
        RgbDescription d;
        std::string refusal;
        // A refused code point returns false and names what was refused in refusal; an accepted
        // one leaves refusal empty, which is what the "" in each made case checks.
        EXPECT_EQ(nclx_description(k.primaries, k.transfer, &d, &refusal), k.made) << k.primaries << "/" << k.transfer;
        EXPECT_EQ(refusal, k.refusal);
        if (k.made) {
            EXPECT_EQ(d.transfer, k.curve);
        }
    }
    RgbDescription d;
    std::string refusal;
    // Primaries 9 with transfer code 1 is made too. Red x and green y are checked against the
    // BT.2020 chromaticities, the name the RGB test gives code 9.
    ASSERT_TRUE(nclx_description(9, 1, &d, &refusal));
    EXPECT_DOUBLE_EQ(d.red.x, 0.708);
    EXPECT_DOUBLE_EQ(d.green.y, 0.797);
}
