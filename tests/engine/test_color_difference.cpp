// CIEDE2000 against the published test pairs of Sharma, Wu and Dalal ("The CIEDE2000
// Color-Difference Formula: Implementation Notes, Supplementary Test Data, and Mathematical
// Observations", Color Res. Appl. 30(1), 2005, table 1), carried here, and against LittleCMS's
// cmsCIE2000DeltaE on the same pairs and on a lattice of Lab pairs; the engine's Lab and XYZ
// encodings read back as CIELab.
#include "engine/color_difference.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

// One test case: two CIELab colours and the CIEDE2000 difference between them, given to four
// decimals.
struct Pair {
    LabValue x, y;
    double dE;
};

// Rows seven and eight are the same pair swapped. In rows nine to twelve the two hues lie almost
// exactly half a turn apart, so moving the second colour's b by only 0.0001 moves the expected
// difference from 7.1792 to 7.2195.
const Pair kSharma[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

// LittleCMS's CIEDE2000 for the same pair, with the lightness, chroma and hue weights all 1, as
// the expected values in the table assume.
double lcms(const LabValue& x, const LabValue& y)
{
    const cmsCIELab a = {x.L, x.a, x.b}, b = {y.L, y.a, y.b};
    return cmsCIE2000DeltaE(&a, &b, 1, 1, 1);
}

} // namespace

TEST(ColorDifference, SharmasPairsBothWaysRoundAndAsLittleCMSGivesThem)
{
    // Largest gap to LittleCMS over all rows, checked once after the loop so that every row is
    // still compared against the table.
    double worstLcms = 0;
    for (const Pair& p : kSharma) {
        // Names the pair in any failure message, since the table rows carry no labels.
        SCOPED_TRACE(std::to_string(p.x.L) + " " + std::to_string(p.x.a) + " " + std::to_string(p.x.b) + " / " +
                     std::to_string(p.y.L) + " " + std::to_string(p.y.a) + " " + std::to_string(p.y.b));
        // 5e-5 is half a unit in the fourth decimal the table is given to; the next line checks
        // that argument order does not matter.
        EXPECT_NEAR(deltaE2000(p.x, p.y), p.dE, 5e-5);
        EXPECT_NEAR(deltaE2000(p.y, p.x), p.dE, 5e-5);
        worstLcms = std::max(worstLcms, std::fabs(deltaE2000(p.x, p.y) - lcms(p.x, p.y)));
    }
    // Printed for information; only the bound below decides the test.
    std::printf("largest difference to LittleCMS on the published pairs: %.2e\n", worstLcms);
    // Both sides compute the same formula in doubles, so the bound is far tighter than the table's
    // rounding.
    EXPECT_LT(worstLcms, 1e-6);
}

// A lattice over Lab, each point against neighbours at small and large distances.
TEST(ColorDifference, AgreesWithLittleCMSOverALatticeOfPairs)
{
    double worst = 0;
    long n = 0;
    // Offsets for the second colour, from under one unit to about 27 units away for (10, -20, 15).
    const double steps[][3] = {{0.5, 0.3, -0.2}, {2, -1.5, 1}, {-4, 6, 3}, {10, -20, 15}};
    // L takes 9 values and a and b 11 each, so with four offsets the loop compares 9 × 11 × 11 × 4
    // = 4356 pairs; 12.5 is exact in binary, so L reaches 100.
    for (double L = 0; L <= 100; L += 12.5)
        for (double a = -100; a <= 100; a += 20)
            for (double b = -100; b <= 100; b += 20)
                for (const auto& d : steps) {
                    // Only L is clamped to 0..100; a and b may pass ±100, e.g. a = -100 with
                    // offset -20 gives -120.
                    const LabValue x{L, a, b}, y{std::clamp(L + d[0], 0.0, 100.0), a + d[1], b + d[2]};
                    worst = std::max(worst, std::fabs(deltaE2000(x, y) - lcms(x, y)));
                    ++n;
                }
    std::printf("%ld pairs, largest difference to LittleCMS %.2e\n", n, worst);
    EXPECT_LT(worst, 1e-6);
}

TEST(ColorDifference, TheEnginesLabAndXyzReadAsCIELab)
{
    VCEColor lab{};
    lab.colorSpace = kLabSpace;
    // L* is read as channel × 100 / 65535, so full scale is exactly 100.
    lab.channel[0] = 65535;
    // a and b read as channel / 256 - 128: 32832 gives 0.25 and 30208 gives -10.
    lab.channel[1] = 128 * 256 + 64; // a = 0.25
    lab.channel[2] = 118 * 256;      // b = -10
    const LabValue v = labOf(lab);
    EXPECT_DOUBLE_EQ(v.L, 100);
    EXPECT_DOUBLE_EQ(v.a, 0.25);
    EXPECT_DOUBLE_EQ(v.b, -10);

    // The D50 white is L* 100, a* = b* = 0; Y 0.18 is L* 49.5.
    VCEColor xyz{};
    xyz.colorSpace = kXYZSpace;
    // XYZ channels carry 1.0 as 65536, so Y = 1 is exactly 65536 and X and Z are D50 white scaled
    // and rounded.
    xyz.channel[0] = int32_t(std::lround(0.9642 * 65536));
    xyz.channel[1] = 65536;
    xyz.channel[2] = int32_t(std::lround(0.8249 * 65536));
    const LabValue w = labOf(xyz);
    EXPECT_NEAR(w.L, 100, 1e-3);
    // a* and b* get a looser bound than L* to allow for rounding X and Z to whole channel units.
    EXPECT_NEAR(w.a, 0, 2e-3);
    EXPECT_NEAR(w.b, 0, 2e-3);
    // Scales each D50 white component by 0.18, keeping the white's chromaticity at Y 0.18.
    for (int k = 0; k < 3; ++k)
        xyz.channel[k] = int32_t(std::lround(0.18 * 65536 * (k == 0 ? 0.9642 : k == 2 ? 0.8249 : 1)));
    const cmsCIEXYZ grey = {0.18 * 0.9642, 0.18, 0.18 * 0.8249};
    cmsCIELab want;
    // LittleCMS converts the same grey against D50 white to give the expected L*; only L* is
    // compared.
    cmsXYZ2Lab(cmsD50_XYZ(), &want, &grey);
    EXPECT_NEAR(labOf(xyz).L, want.L, 1e-3);
}
