/*
 * Exercises the tone curve tables. PointTable's ordered insert and segment lookup come first, then
 * TRCurve tables filled from a gamma, from samples and from parametric curves, each builder
 * writing the forward table and, when given one, the inverse. A TRCurve is sized by prepare(bits)
 * to 2^bits entries of 16-bit output and read through eval with a 16-bit input. The last test
 * folds every sampled table into one hash, so any changed entry shows.
 */
#include "engine/tone_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using namespace vemora;
using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

// Zero-filled table of 2^bits entries, as the parameter-count test checks for 12 bits.
TRCurve curve(int bits)
{
    TRCurve c;
    c.prepare(bits);
    return c;
}

TEST(PointTableRules, InsertKeepsOrderAndDropsEqualX)
{
    // insert returns the index the point took, or -1 when its x is already present, and then the
    // first point stays (hi.y is 1, not 3). getRange clamps: an x before the first point gets the
    // first segment, and one past the last gets the last.
    PointTable<dxPoint> t;
    EXPECT_EQ(t.insert(dxPoint(0.5, 1)), 0);
    EXPECT_EQ(t.insert(dxPoint(0.2, 2)), 0);
    EXPECT_EQ(t.insert(dxPoint(0.5, 3)), -1);
    EXPECT_EQ(t.insert(dxPoint(0.9, 4)), 2);
    dxPoint lo, hi;
    t.getRange(0.0, lo, hi);
    EXPECT_EQ(lo.x, 0.2);
    EXPECT_EQ(hi.x, 0.5);
    t.getRange(0.95, lo, hi);
    EXPECT_EQ(lo.x, 0.5);
    EXPECT_EQ(hi.x, 0.9);
    t.getRange(0.5, lo, hi);
    EXPECT_EQ(lo.x, 0.2) << "x on a point: the segment ending there";
    EXPECT_EQ(hi.y, 1);
    // Linear_Interpo(t, a, b) gives a + t(b − a) here: 2 + 0.25 × 4 = 3.
    EXPECT_EQ(Linear_Interpo(0.25, 2, 6), 3);
}

TEST(ToneCurves, GammaTablesAndTheirInverse)
{
    TRCurve f = curve(12), inv = curve(12);
    // With gamma 1 each entry is i × 65535 / 4095 rounded (16 at i = 1), and the inverse is the
    // same table.
    getTRCurveByGamma(&f, &inv, 1.0);
    for (int i : {0, 1, 2047, 4095})
        EXPECT_EQ(f.table[i], static_cast<uint32_t>(std::lround(i * 65535.0 / 4095))) << i;
    EXPECT_EQ(f.table, inv.table);
    TRCurve g = curve(15), gi = curve(15);
    getTRCurveByGamma(&g, &gi, 2.2);
    // At 15 bits, index 16384 is 0.50002; raised to 2.2 that is about 0.2177 of full scale, and
    // the inverse uses 1/2.2 at the same index.
    EXPECT_EQ(g.table[16384], static_cast<uint32_t>(std::pow(16384 / 32767.0, 2.2) * 65535 + 0.5));
    EXPECT_EQ(gi.table[16384], static_cast<uint32_t>(std::pow(16384 / 32767.0, 1 / 2.2) * 65535 + 0.5));
    EXPECT_EQ(g.eval(65535), 65535u);
    // A hostile exponent must not reach an undefined conversion.
    getTRCurveByGamma(&g, nullptr, -3.0);
    EXPECT_EQ(g.table[0], 65535u);
    getTRCurveByGamma(&g, nullptr, std::nan(""));
    EXPECT_EQ(g.table[5], 0u);
}

TEST(ToneCurves, TwoPointIdentityAndDecreasingTables)
{
    TRCurve f = curve(12), inv = curve(12);
    // Two samples over 0 to 1 give a straight line, so entry 1000 is 1000 × 65535 / 4095 ≈ 16004,
    // and forward and inverse agree.
    getTRCurveBySamples(&f, &inv, {0.0, 1.0}, 0.0, 1.0);
    EXPECT_EQ(f.table[1000], static_cast<uint32_t>(1000 * 65535.0 / 4095 + 0.5));
    EXPECT_EQ(f.table, inv.table);
    // A falling curve is cut at its first point, where it already reached 1.0.
    getTRCurveBySamples(&f, &inv, {1.0, 0.0}, 0.0, 1.0);
    for (int i : {0, 2000, 4095}) {
        EXPECT_EQ(f.table[i], 65535u);
        EXPECT_EQ(inv.table[i], 0u);
    }
    // Without an inverse the forward table follows the samples as they are.
    getTRCurveBySamples(&f, nullptr, {1.0, 0.0}, 0.0, 1.0);
    EXPECT_EQ(f.table[4095], 0u);
}

TEST(ToneCurves, CurveReachingOneEarlyHasAShortInverse)
{
    TRCurve f, inv;
    // The 16 forward entries sit at x = i/15, and type 1 with these parameters gives 2x. Entry 4
    // is therefore 8/15, and entries 8 to 15, where 2x passes 1, are clipped to 65535.
    f.prepare(4); // 16 samples
    inv.prepare(12);
    ASSERT_TRUE(getTRCurveByParameterCurve(&f, &inv, 1, {1.0, 2.0, 0.0}));
    EXPECT_EQ(f.table[4], static_cast<uint32_t>(8.0 / 15 * 65535 + 0.5));
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(f.table[i], 65535u) << i;
    // The first entry at 1.0 is entry 8, at x = 8/15, and 8/15 × 65535 = 34952, so the 12-bit
    // inverse tops out there.
    EXPECT_EQ(inv.table[4095], 34952u) << "the inverse ends where 1.0 was first reached";
}

TEST(ToneCurves, OffsetAtZeroMapsLowValuesToZero)
{
    TRCurve f = curve(12), inv = curve(12);
    // Type 2 with these parameters starts at 0.1 (6554 in entry 0), so no input gives a lower
    // output. Inverse entries 0 to 408 (408/4095 ≈ 0.0996) are 0, while entry 420 (≈ 0.1026) lies
    // past the offset.
    ASSERT_TRUE(getTRCurveByParameterCurve(&f, &inv, 2, {1.0, 1.0, 0.0, 0.1}));
    EXPECT_EQ(f.table[0], static_cast<uint32_t>(0.1 * 65535 + 0.5));
    for (int i = 0; i < 409; ++i)
        ASSERT_EQ(inv.table[i], 0u) << i;
    EXPECT_GT(inv.table[420], 0u);
}

TEST(ToneCurves, SrgbParametricCurveMatchesItsFormula)
{
    const std::vector<double> p = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    TRCurve f = curve(15), inv = curve(15);
    ASSERT_TRUE(getTRCurveByParameterCurve(&f, &inv, 3, p));
    auto srgb = [](double x) { return x < 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
    // 1325 / 32767 ≈ 0.04044 sits just below the 0.04045 break, so the top of the linear segment
    // is checked as well as the power segment.
    for (int k : {0, 100, 1325, 16000, 32767})
        EXPECT_NEAR(f.table[k], srgb(k / 32767.0) * 65535, 1.0) << k;
    // The inverse undoes the forward curve up to one step of its 15-bit index times the
    // inverse's slope: steep in the shadows, gentle in the light tones.
    for (int v = 2000; v < 65536; v += 997) {
        // Forward then inverse, at values from 2000 upward in steps of 997.
        const uint32_t there = f.eval(static_cast<uint32_t>(v));
        EXPECT_NEAR(static_cast<double>(inv.eval(there)), v, v < 16384 ? 30.0 : 6.0) << v;
    }
}

TEST(ToneCurves, WrongParameterCountLeavesTheTables)
{
    TRCurve f = curve(12), inv = curve(12);
    // Type 3 takes the five parameters the sRGB test passes, so two are too few, and types 5 and
    // -1 are refused. Each failure must leave both tables at their prepared zeros.
    EXPECT_FALSE(getTRCurveByParameterCurve(&f, &inv, 3, {2.2, 1.0}));
    EXPECT_FALSE(getTRCurveByParameterCurve(&f, &inv, 5, {2.2}));
    EXPECT_FALSE(getTRCurveByParameterCurve(&f, &inv, -1, {2.2}));
    EXPECT_EQ(f.table, std::vector<uint32_t>(4096, 0));
    EXPECT_EQ(inv.table, std::vector<uint32_t>(4096, 0));
}

// Sampled curves, forward and inverse, of rising, falling, flat and noisy samples over all or
// part of the input: the tables, folded into one number, are the ones the earlier way of
// finding each entry's segment (a binary search per entry) made.
TEST(ToneCurves, SampledTablesStayTheSame)
{
    // FNV-1a over every table entry, using the 64-bit offset basis and prime.
    uint64_t fold = 1469598103934665603ull;
    auto add = [&](const TRCurve& c) {
        for (uint32_t v : c.table)
            fold = (fold ^ v) * 1099511628211ull;
    };
    uint32_t seed = 12345;
    // A linear congruential generator. Its top 24 bits over 2^24 give a value in [0, 1), so the
    // noise is the same on every run.
    auto noise = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    // n = 2 is the fewest samples, and 4096 matches the 12-bit table's length.
    for (const std::size_t n : {2u, 3u, 17u, 256u, 4096u})
        for (int shape = 0; shape < 4; ++shape) {
            std::vector<double> values(n);
            for (std::size_t i = 0; i < n; ++i) {
                const double x = static_cast<double>(i) / static_cast<double>(n - 1);
                // The four shapes: rising gamma 2.2, falling, rising then flat at 0.5, and
                // identity with up to ±0.025 noise clamped to [0, 1].
                values[i] = shape == 0   ? std::pow(x, 2.2)
                            : shape == 1 ? 1.0 - x
                            : shape == 2 ? (x < 0.5 ? x : 0.5)
                                         : std::min(1.0, std::max(0.0, x + (noise() - 0.5) * 0.05));
            }
            // Each shape runs over the full input range and over 0.1 to 0.8, at both table sizes,
            // forward and inverse.
            for (const auto& range : {std::make_pair(0.0, 1.0), std::make_pair(0.1, 0.8)})
                for (const int bits : {12, 15}) {
                    TRCurve f = curve(bits), inv = curve(bits);
                    getTRCurveBySamples(&f, &inv, values, range.first, range.second);
                    add(f);
                    add(inv);
                }
        }
    // Changing one entry of any of these 160 tables (5 sizes × 4 shapes × 2 ranges × 2 sizes × 2
    // directions) changes this value.
    EXPECT_EQ(fold, 751211043625331367ull);
}

} // namespace
