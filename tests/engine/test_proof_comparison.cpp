// Two proofs held against each other: the ΔE00 between the colours two chains reproduce, exact
// for one colour and sampled into a table like the link. A chain against itself differs nowhere;
// two presses are held against LittleCMS's transforms of the same two chains (each to D50 Lab):
// the table's error from LittleCMS exact is no larger (mean, 95th percentile) than that of
// LittleCMS's own optimised 8-bit transforms, as the accuracy matrix holds the link.
#include "engine/proof_comparison.h"

#include "tests/engine/lcms_chain_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace lcmschain;

namespace {

class ProofComparisonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cmsSetAdaptationState(1.0);
        srgb = load("sRGB", source("resources/profiles/Veriglow sRGB.icc"));
        fogra = load("FOGRA39", source("resources/profiles/Veriglow Coated FOGRA39.icc"));
        gsDefault = load("gs default_cmyk", "/usr/share/color/icc/ghostscript/default_cmyk.icc");
        gsPs = load("gs ps_cmyk v4", "/usr/share/color/icc/ghostscript/ps_cmyk.icc");
    }
    static void TearDownTestSuite()
    {
        for (Profile* p : {srgb, fogra, gsDefault, gsPs})
            delete p;
    }

    static Profile *srgb, *fogra, *gsDefault, *gsPs;
};
Profile *ProofComparisonTest::srgb, *ProofComparisonTest::fogra, *ProofComparisonTest::gsDefault,
    *ProofComparisonTest::gsPs;

ColorSpace::Element use(Profile* p, Intent i)
{
    ColorSpace::Element e;
    e.first = p->engine;
    e.second.intent = i;
    return e;
}

// The uses of a proof without the display: the source out at the press's IN intent, into the
// press and out of it at relative colorimetric (no simulation).
ColorSpace::Chain pressChain(Profile* source, Profile* press, Intent in)
{
    if (!press)
        return {use(source, kIntentRelative)};
    return {use(source, in), use(press, in), use(press, kIntentRelative)};
}

// The same chain in LittleCMS, unoptimised (exact) from 16-bit input or optimised from 8-bit, to
// D50 Lab.
cmsHTRANSFORM lcmsChain(Profile* source, Profile* press, Intent in, bool exact)
{
    std::vector<cmsHPROFILE> profiles{source->lcms, press->lcms, press->lcms, labProfile()};
    std::vector<cmsUInt32Number> intents{cmsUInt32Number(in), cmsUInt32Number(in), INTENT_RELATIVE_COLORIMETRIC,
                                         INTENT_RELATIVE_COLORIMETRIC};
    std::vector<cmsBool> bpc(4, FALSE);
    std::vector<cmsFloat64Number> adaptation(4, 1.0);
    cmsHTRANSFORM t = cmsCreateExtendedTransform(nullptr, 4, profiles.data(), bpc.data(), intents.data(),
                                                 adaptation.data(), nullptr, 0, exact ? TYPE_RGB_16 : TYPE_RGB_8,
                                                 exact ? TYPE_Lab_DBL : TYPE_Lab_16,
                                                 exact ? cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE : 0);
    EXPECT_NE(t, nullptr);
    return t;
}

VCEColor rgb8(int r, int g, int b)
{
    VCEColor c{};
    c.colorSpace = kDevcSpace;
    c.channel[0] = r * 257;
    c.channel[1] = g * 257;
    c.channel[2] = b * 257;
    return c;
}

std::vector<int> levels(int step)
{
    std::vector<int> v;
    for (int x = 0; x < 255; x += step)
        v.push_back(x);
    v.push_back(255);
    return v;
}

} // namespace

TEST_F(ProofComparisonTest, AChainAgainstItselfDiffersNowhere)
{
    // The source alone, one press, and a press at perceptual: exact and every table node and
    // interpolated colour zero.
    for (const ColorSpace::Chain& chain : {pressChain(srgb, nullptr, kIntentRelative),
                                           pressChain(srgb, fogra, kIntentRelative),
                                           pressChain(srgb, gsDefault, kIntentPerceptual)}) {
        ProofComparison table;
        ASSERT_TRUE(table.setup(chain, chain, colorModeRGB, 4));
        const auto* v = reinterpret_cast<const uint16_t*>(table.table().table().data());
        for (std::size_t i = 0; i < table.table().table().size() / 2; ++i)
            ASSERT_EQ(v[i], 0) << "node value " << i;
        for (int r : levels(17))
            for (int g : levels(17))
                for (int b : levels(17)) {
                    EXPECT_EQ(compare_color(chain, chain, rgb8(r, g, b)), 0);
                    EXPECT_EQ(table.deltaE(rgb8(r, g, b)), 0);
                }
    }
}

TEST_F(ProofComparisonTest, TwoPressesAgreeWithLittleCms)
{
    struct Case {
        Profile** a;
        Intent inA;
        Profile** b;
        Intent inB;
    };
    const Case cases[] = {
        {&fogra, kIntentRelative, &gsDefault, kIntentRelative},
        {&fogra, kIntentRelative, &gsPs, kIntentRelative},
        {&gsDefault, kIntentSaturation, &gsPs, kIntentRelative},
    };
    for (const Case& k : cases) {
        const ColorSpace::Chain a = pressChain(srgb, *k.a, k.inA), b = pressChain(srgb, *k.b, k.inB);
        ProofComparison table;
        ASSERT_TRUE(table.setup(a, b, colorModeRGB, 4)); // the link's bits: raised for RGB
        cmsHTRANSFORM exactA = lcmsChain(srgb, *k.a, k.inA, true), exactB = lcmsChain(srgb, *k.b, k.inB, true);
        cmsHTRANSFORM fastA = lcmsChain(srgb, *k.a, k.inA, false), fastB = lcmsChain(srgb, *k.b, k.inB, false);
        std::vector<double> ours, exactOurs, lcms8;
        double largest = 0;
        for (int r : levels(15))
            for (int g : levels(15))
                for (int bl : levels(15)) {
                    const uint16_t in16[3] = {uint16_t(r * 257), uint16_t(g * 257), uint16_t(bl * 257)};
                    const uint8_t in8[3] = {uint8_t(r), uint8_t(g), uint8_t(bl)};
                    cmsCIELab la, lb;
                    cmsDoTransform(exactA, in16, &la, 1);
                    cmsDoTransform(exactB, in16, &lb, 1);
                    const double reference = cmsCIE2000DeltaE(&la, &lb, 1, 1, 1);
                    uint16_t fa[3], fb[3];
                    cmsDoTransform(fastA, in8, fa, 1);
                    cmsDoTransform(fastB, in8, fb, 1);
                    cmsCIELab qa, qb;
                    cmsLabEncoded2Float(&qa, fa);
                    cmsLabEncoded2Float(&qb, fb);
                    const double fast = cmsCIE2000DeltaE(&qa, &qb, 1, 1, 1);
                    const VCEColor c = rgb8(r, g, bl);
                    ours.push_back(std::abs(table.deltaE(c) - reference));
                    exactOurs.push_back(std::abs(compare_color(a, b, c) - reference));
                    lcms8.push_back(std::abs(fast - reference));
                    largest = std::max(largest, reference);
                }
        for (cmsHTRANSFORM t : {exactA, exactB, fastA, fastB})
            cmsDeleteTransform(t);
        const std::string name = (*k.a)->name + ":" + "PRSA"[k.inA] + " vs " + (*k.b)->name + ":" + "PRSA"[k.inB];
        std::printf("%s: largest difference between the proofs %.2f\n", name.c_str(), largest);
        const Stats exact = summarise(exactOurs, name + " exact, |ours - LittleCMS|");
        const Stats s = summarise(ours, name + " table, |ours - LittleCMS|");
        const Stats l8 = summarise(lcms8, name + " LittleCMS 8-bit optimised");
        // The two proofs differ by several ΔE00 here: the test compares something.
        EXPECT_GT(largest, 5);
        EXPECT_LT(exact.max, 0.5) << name;
        EXPECT_LE(s.mean, l8.mean) << name;
        EXPECT_LE(s.p95, l8.p95) << name;
        EXPECT_LE(s.max, 3.0) << name;
    }
}
