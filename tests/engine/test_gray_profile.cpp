// Grey profiles: the 'kTRC' curve onto the neutral axis of the PCS and back, absolute
// colorimetry by the media white, and one-input links.
#include "engine/color_space.h"
#include "engine/gray_profile.h"
#include "icc/profile.h"

#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace {

ProfileBuilder grey(const char* pcs, const ByteVec& curve, double wx = 0.9642, double wy = 1.0, double wz = 0.8249)
{
    ProfileBuilder b;
    b.profileClass = "prtr";
    b.colorSpace = "GRAY";
    b.pcs = pcs;
    b.add("wtpt", xyzElement(wx, wy, wz)).add("kTRC", curve);
    return b;
}

PointerHolder<BaseProfile> engineOf(const ProfileBuilder& b)
{
    return getProcessProfile(parseProfile(b.build()));
}

class GrayProfileTest : public ::testing::Test {
protected:
};

TEST_F(GrayProfileTest, DeviceValuesLieOnTheNeutralAxis)
{
    // Gamma 1 into XYZ: Y is the device value, X and Z those of D50 white scaled alike. Into a
    // Lab connection space L* is the device value, answered as the XYZ of that L* (mid grey:
    // L* 50 is Y 0.1842).
    struct Case {
        const char* pcs;
        int device;
        uint32_t space;
        int c0, c1, c2;
    };
    const Case cases[] = {
        {"XYZ ", 65535, kXYZSpace, 63189, 65535, 54060}, {"XYZ ", 0, kXYZSpace, 0, 0, 0},
        {"XYZ ", 32768, kXYZSpace, 31595, 32767, 27030}, {"Lab ", 65535, kXYZSpace, 63189, 65535, 54060},
        {"Lab ", 0, kXYZSpace, 0, 0, 0},                 {"Lab ", 32768, kXYZSpace, 11637, 12069, 9956},
    };
    for (const Case& k : cases) {
        PointerHolder<BaseProfile> p = engineOf(grey(k.pcs, gammaCurve(1.0)));
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p->getDCSColor(), colorModeGray);
        EXPECT_EQ(p->getAChannel(), 1);
        p->setIntent(1);
        VCEColor c = color(kGraySpace, {k.device});
        p->match(&c);
        EXPECT_EQ(c.colorSpace, k.space) << k.pcs << k.device;
        EXPECT_NEAR(c.channel[0], k.c0, 2) << k.pcs << k.device;
        EXPECT_NEAR(c.channel[1], k.c1, 2) << k.pcs << k.device;
        EXPECT_NEAR(c.channel[2], k.c2, 2) << k.pcs << k.device;
    }
}

TEST_F(GrayProfileTest, PcsToDeviceReadsOnlyLightness)
{
    // Gamma 2.2: Y (or L* / 100) = v^2.2, and back from XYZ and from Lab. A chromatic colour of
    // the same Y (or L*) gives the same device value as the neutral one.
    for (const char* pcs : {"XYZ ", "Lab "}) {
        PointerHolder<BaseProfile> p = engineOf(grey(pcs, gammaCurve(2.2)));
        ASSERT_FALSE(p.isNull());
        p->setIntent(1);
        const bool lab = pcs[0] == 'L';
        for (int v : {0, 4096, 20000, 32768, 50000, 65535}) {
            VCEColor c = color(kGraySpace, {v});
            p->match(&c);
            ASSERT_EQ(c.colorSpace, kXYZSpace);
            const double t = std::pow(v / 65535.0, 2.2), f = (100 * t + 16) / 116;
            const double y = !lab ? t : 100 * t > 8 ? f * f * f : 100 * t * 27 / 24389;
            EXPECT_NEAR(c.channel[1] / 65536.0, y, 2e-4) << pcs << v;
            for (bool viaLab : {false, true}) {
                VCEColor back = c, tinted = c;
                tinted.channel[0] += 3000;
                tinted.channel[2] += 2000;
                if (viaLab) {
                    VCEXYZ_to_VCELab(back, &back);
                    VCEXYZ_to_VCELab(tinted, &tinted);
                }
                p->match(&back);
                p->match(&tinted);
                EXPECT_EQ(back.colorSpace, kGraySpace);
                EXPECT_NEAR(back.channel[0], v, v <= 4096 ? 60 : lab ? 30 : 12) << pcs << v << " via Lab " << viaLab;
                EXPECT_NEAR(tinted.channel[0], back.channel[0], viaLab ? 2 : 0) << pcs << v << " via Lab " << viaLab;
            }
        }
    }
}

TEST_F(GrayProfileTest, AbsoluteColorimetryScalesByTheMediaWhite)
{
    // A newspaper: paper darker and yellower than D50. Absolute white is the paper; relative
    // white is D50; and absolute paper white goes back to device white.
    PointerHolder<BaseProfile> p = engineOf(grey("XYZ ", gammaCurve(1.0), 0.80, 0.83, 0.62));
    ASSERT_FALSE(p.isNull());
    p->setIntent(3);
    VCEColor c = color(kGraySpace, {65535});
    p->match(&c);
    EXPECT_NEAR(c.channel[0] / 65536.0, 0.80, 1e-3);
    EXPECT_NEAR(c.channel[1] / 65536.0, 0.83, 1e-3);
    EXPECT_NEAR(c.channel[2] / 65536.0, 0.62, 1e-3);
    p->match(&c);
    EXPECT_NEAR(c.channel[0], 65535, 8);
    p->setIntent(1);
    c = color(kGraySpace, {65535});
    p->match(&c);
    EXPECT_NEAR(c.channel[1], 65535, 1);
}

TEST_F(GrayProfileTest, ProfilesTheGreyModelCannotServe)
{
    // No 'kTRC': not usable. A 'kTRC' that is no curve: a set-up error.
    ProfileBuilder noCurve;
    noCurve.colorSpace = "GRAY";
    noCurve.add("wtpt", xyzElement(0.9642, 1.0, 0.8249));
    EXPECT_TRUE(engineOf(noCurve).isNull());
    EXPECT_THROW(engineOf(grey("XYZ ", xyzElement(1, 1, 1))), BaseProfile::Exception);
    // A 'kTRC' in an RGB profile is no grey profile.
    ProfileBuilder rgb = grey("XYZ ", gammaCurve(1.0));
    rgb.colorSpace = "RGB ";
    EXPECT_TRUE(engineOf(rgb).isNull());
}

TEST_F(GrayProfileTest, OneInputLinkInterpolatesLikeTheGeneralMember)
{
    // Grey to grey through the same profile twice: one input, one output (the general member);
    // and grey to Lab: one input, three outputs (the unrolled member), equal to the general one.
    PointerHolder<BaseProfile> p = engineOf(grey("XYZ ", gammaCurve(2.2)));
    ColorSpace::Chain chain(1);
    chain[0].first = p;
    chain[0].second.intent = 1;
    ColorSpace link;
    ASSERT_TRUE(link.setup(chain, colorModeGray, true, 7));
    EXPECT_EQ(link.inputChannels(), 1);
    EXPECT_EQ(link.outputChannels(), 3);
    EXPECT_EQ(link.outputMode(), colorModeLab);
    EXPECT_EQ(link.interpolator().modeCode, cms::CLUTInterpolator::mode13c2b);
    for (int v = 0; v <= 65535; v += 257) {
        VCEColor a = color(kGraySpace, {v + 1}), b = a;
        link.interpolator().interpo13c2b(&a, a);
        link.interpolator().interpoN(&b, b);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a.channel[k], b.channel[k]) << v;
    }
    VCEColor white = color(kGraySpace, {65535});
    link.match(&white);
    EXPECT_NEAR(white.channel[0], 65535, 2);
    EXPECT_NEAR(white.channel[1], 32768, 2);

    ColorSpace::Chain twice(2, chain[0]);
    ColorSpace same;
    ASSERT_TRUE(same.setup(twice, colorModeGray, true, 7));
    EXPECT_EQ(same.outputChannels(), 1);
    for (int v : {0, 1000, 30000, 65535}) {
        VCEColor c = color(kGraySpace, {v});
        same.match(&c);
        EXPECT_NEAR(c.channel[0], v, v < 2000 ? 200 : 40) << v;
    }
}

} // namespace
