/*
 * Checks MatrixProfile against small profiles that ProfileBuilder assembles tag by tag; each is
 * parsed with parseProfile and handed to setProfile. Each test then picks an intent with setIntent
 * and calls match, whose direction follows the colour's space: RGB goes to XYZ, while XYZ or Lab
 * come back to RGB, so matching one colour twice makes a round trip. The cases cover the
 * fixed-point round trip, clipping on the way to the device, and where absolute intent puts device
 * white for each profile class and version, with and without a chad tag. They also cover the codes
 * setProfile prints and throws for missing or mistyped tags, and the ends and midpoint of a gamma
 * curve table.
 */
#include "engine/matrix_profile.h"
#include "icc/profile.h"

#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace {

// Each colorant has a single non-zero component, so the matrix is diagonal and device white maps
// to the three coefficients; the defaults set only the wtpt tag. Tags land at entries 0 to 4 in
// the order added (wtpt, rXYZ, gXYZ, bXYZ, rTRC), which the tests below index. gTRC and bTRC share
// entry 4's data, so replacing entries[4] changes all three curves.
ProfileBuilder diagonal(double wx = 0.9642, double wy = 1.0, double wz = 0.8249)
{
    ProfileBuilder b;
    b.add("wtpt", xyzElement(wx, wy, wz))
        .add("rXYZ", Bytes::element("XYZ ").u32(63189).u32(0).u32(0).b) // 0.9642 and 0.8249 as
        .add("gXYZ", xyzElement(0, 1, 0))                                // s15.16: 63189 and 54060
        .add("bXYZ", Bytes::element("XYZ ").u32(0).u32(0).u32(54060).b)
        .add("rTRC", gammaCurve(1.0))
        .share("gTRC", 4)
        .share("bTRC", 4);
    return b;
}

class MatrixProfileTest : public ::testing::Test {
protected:
};

TEST_F(MatrixProfileTest, DiagonalProfileRoundTripLosesOnlyTruncation)
{
    MatrixProfile m;
    m.setProfile(parseProfile(diagonal().build()));
    m.setIntent(1);
    // Full-scale RGB white at intent 1 comes out as XYZ with X and Z one unit under their s15.16
    // coefficients (63189 → 63188, 54060 → 54059) and Y at 65535.
    VCEColor c = color(kRGBSpace, {65535, 65535, 65535});
    m.match(&c);
    EXPECT_EQ(c.colorSpace, kXYZSpace);
    EXPECT_EQ(c.channel[0], 63188);
    EXPECT_EQ(c.channel[1], 65535);
    EXPECT_EQ(c.channel[2], 54059);
    // Back to device values: the truncations of the fixed-point path lose at most a few units.
    m.match(&c);
    EXPECT_EQ(c.colorSpace, kRGBSpace);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c.channel[i], 65535, 2) << i;
    EXPECT_EQ(m.getDCSColor(), colorModeRGB);
    EXPECT_EQ(m.getPCSColor(), colorModeXYZ);
}

TEST_F(MatrixProfileTest, PcsToDeviceClipsLinearValues)
{
    MatrixProfile m;
    m.setProfile(parseProfile(diagonal().build()));
    m.setIntent(0);
    VCEColor c{};
    c.colorSpace = kXYZSpace;
    // Values outside the device range on the way back are clipped per channel: a negative X gives
    // 0, and an over-range Y gives 65535.
    c.channel[0] = -5000;
    c.channel[1] = 200000;
    c.channel[2] = 0;
    m.match(&c);
    EXPECT_EQ(c.channel[0], 0);
    EXPECT_EQ(c.channel[1], 65535);
    // Lab goes through XYZ first: Lab white is device white.
    VCEColor white{};
    white.colorSpace = kLabSpace;
    // 65535 is the top of L and 32768 the zero point of a and b; the check allows a few units
    // below 65535 for the trip through XYZ.
    white.channel[0] = 65535;
    white.channel[1] = 32768;
    white.channel[2] = 32768;
    m.match(&white);
    EXPECT_GE(white.channel[0], 65530);
    EXPECT_EQ(white.colorSpace, kRGBSpace);
}

TEST_F(MatrixProfileTest, AbsoluteIntentPutsDeviceWhiteOnTheMediaWhite)
{
    // A version 2 display profile's colorimetry is relative to D50 whatever its media white tag
    // says; every other profile's device white lands on its media white.
    struct Case {
        const char* profileClass;
        unsigned long version;
        bool onMediaWhite;
    };
    // The version word's top byte is the major version (0x02100000 >> 24 = 2), which the trace
    // prints.
    for (const Case& k : {Case{"prtr", 0x02100000, true}, Case{"mntr", 0x04200000, true},
                          Case{"mntr", 0x02100000, false}}) {
        SCOPED_TRACE(std::string(k.profileClass) + " " + std::to_string(k.version >> 24));
        ProfileBuilder b = diagonal(0.9, 0.95, 0.7);
        b.profileClass = k.profileClass;
        b.version = k.version;
        MatrixProfile m;
        m.setProfile(parseProfile(b.build()));
        // Intent 3 is the absolute intent this test is named for.
        m.setIntent(3);
        VCEColor c = color(kRGBSpace, {65535, 65535, 65535});
        m.match(&c);
        // Expected values are the tag's XYZ times 65536, within 4 units: for example, 0.9 × 65536
        // ≈ 58982 on the media white against 0.9642 × 65536 ≈ 63191 on D50.
        EXPECT_NEAR(c.channel[0], (k.onMediaWhite ? 0.9 : 0.9642) * 65536, 4);
        EXPECT_NEAR(c.channel[1], (k.onMediaWhite ? 0.95 : 1.0) * 65536, 4);
        EXPECT_NEAR(c.channel[2], (k.onMediaWhite ? 0.7 : 0.8249) * 65536, 4);
        // Without 'chad' the adapted white is the same.
        m.setMediaWhiteByChromaticAdaptation(true);
        // chadFwd and wtptFwd are compared byte for byte, so with no chad tag the adaptation path
        // must give exactly the media-white matrix.
        EXPECT_EQ(0, memcmp(m.chadFwd.m, m.wtptFwd.m, sizeof m.chadFwd.m));
    }
}

TEST_F(MatrixProfileTest, ChadTagGivesTheUnadaptedWhiteAndShortOnesAreIgnored)
{
    // A Bradford-like matrix scaling X by 1.1: the white before adaptation is D50 / 1.1 in X.
    ProfileBuilder b = diagonal();
    // sf32 holds nine s15.16 numbers, row by row, and only X is scaled. With adaptation on,
    // absolute white's X is 0.9642 / 1.1 × 65536 ≈ 57445.
    Bytes chad = Bytes::element("sf32");
    for (double v : {1.1, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0})
        chad.s15(v);
    b.add("chad", chad.b);
    MatrixProfile m;
    m.setProfile(parseProfile(b.build()));
    m.setMediaWhiteByChromaticAdaptation(true);
    m.setIntent(3);
    VCEColor c = color(kRGBSpace, {65535, 65535, 65535});
    m.match(&c);
    EXPECT_NEAR(c.channel[0], 0.9642 / 1.1 * 65536, 4);

    ProfileBuilder shortChad = diagonal();
    // With eight numbers instead of nine, the chad tag is ignored: chadFwd equals wtptFwd even
    // though setMediaWhiteByChromaticAdaptation is never called on n.
    Bytes eight = Bytes::element("sf32");
    for (int i = 0; i < 8; ++i)
        eight.s15(2.0);
    shortChad.add("chad", eight.b);
    MatrixProfile n;
    n.setProfile(parseProfile(shortChad.build()));
    EXPECT_EQ(0, memcmp(n.chadFwd.m, n.wtptFwd.m, sizeof n.chadFwd.m));
}

TEST_F(MatrixProfileTest, MissingOrMistypedTagsFailWithTheirCodes)
{
    struct Case {
        const char* what;
        ProfileBuilder profile;
        std::string lines;
    };
    ProfileBuilder noBlue;
    noBlue.add("wtpt", xyzElement(0.9642, 1, 0.8249))
        .add("rXYZ", xyzElement(0.9642, 0, 0))
        .add("gXYZ", xyzElement(0, 1, 0))
        .add("rTRC", gammaCurve(1.0));
    // In diagonal's order, entries[3] is bXYZ and entries[4] is rTRC.
    ProfileBuilder wrongType = diagonal();
    wrongType.entries[3].element = gammaCurve(1.0); // 'bXYZ' holding a curve
    ProfileBuilder wrongCurve = diagonal();
    wrongCurve.entries[4].element = xyzElement(1, 1, 1); // 'rTRC' holding XYZ
    // gTRC is left out, while bTRC still shares rTRC's data at entry 4.
    ProfileBuilder noGreenCurve;
    noGreenCurve.add("wtpt", xyzElement(0.9642, 1, 0.8249))
        .add("rXYZ", xyzElement(0.9642, 0, 0))
        .add("gXYZ", xyzElement(0, 1, 0))
        .add("bXYZ", xyzElement(0, 0, 0.8249))
        .add("rTRC", gammaCurve(1.0))
        .share("bTRC", 4);
    // Each failure prints its specific code and then 2 on stdout, and the exception leaving
    // setProfile carries 2. Missing colorant prints 3, wrong colorant type 5, rTRC of the wrong
    // type 1 and a missing curve 0.
    const Case cases[] = {
        {"missing bXYZ", noBlue, "BaseProfile exception: 3\nBaseProfile exception: 2\n"},
        {"bXYZ not XYZ", wrongType, "BaseProfile exception: 5\nBaseProfile exception: 2\n"},
        {"rTRC not a curve", wrongCurve, "BaseProfile exception: 1\nBaseProfile exception: 2\n"},
        {"gTRC missing", noGreenCurve, "BaseProfile exception: 0\nBaseProfile exception: 2\n"},
    };
    for (const auto& c : cases) {
        ICCProfile p = parseProfile(c.profile.build());
        MatrixProfile m;
        // Stdout is captured around setProfile so the printed lines can be compared; ADD_FAILURE
        // flags a profile that loads without throwing.
        testing::internal::CaptureStdout();
        try {
            m.setProfile(p);
            ADD_FAILURE() << c.what;
        } catch (const BaseProfile::Exception& e) {
            EXPECT_EQ(e.code, 2) << c.what;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines) << c.what;
    }
}

TEST_F(MatrixProfileTest, DeviceEndsReadTheFirstAndLastTableEntries)
{
    ProfileBuilder b = diagonal();
    // The 2.2 gamma in entry 4 becomes the curve of all three channels through the shared tags.
    b.entries[4].element = gammaCurve(2.2);
    MatrixProfile m;
    m.setProfile(parseProfile(b.build()));
    m.setIntent(1);
    VCEColor black = color(kRGBSpace, {0, 0, 0});
    m.match(&black);
    EXPECT_EQ(black.channel[1], 0);
    // Index 32767 is the forward table's last entry, and it must hold full scale.
    EXPECT_EQ(m.forwardCurve(0).table[32767], 65535u);
    // 32768 is about 0.5 of full scale. With exponent 563/256 ≈ 2.1992 the expected Y is about
    // 0.2178 × 65535 ≈ 14271, within 1 unit.
    VCEColor mid = color(kRGBSpace, {32768, 32768, 32768});
    m.match(&mid);
    // The encoded gamma is u8Fixed8: 563/256.
    EXPECT_NEAR(mid.channel[1], std::pow(32768 / 65535.0, 563 / 256.0) * 65535, 1.0);
}

} // namespace
