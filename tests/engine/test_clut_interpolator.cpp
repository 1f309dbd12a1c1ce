/*
 * Tests CLUTInterpolator over grids filled by a function of node and output. Setup must derive the
 * axis strides, node count, per-axis top index, mode code and vertex count from the point counts.
 * interpolate must then dispatch either to an unrolled member picked by the mode code, to the
 * general interpoN, or to the tetrahedral member when that method is chosen and one exists. The
 * results are checked against two references. One is a 64-bit fixed-point multilinear fold with
 * floor division. The other is a tetrahedral walk done in doubles. Some cases also check clamping
 * and which record fields a member leaves untouched.
 */
#include "engine/clut_interpolator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace vemora;
using vemora::cms::CLUTInterpolator;
using vemora::cms::vemICC::nsp_VCE::VCEColor;

namespace {

// A grid whose value o at node k is f(k, o), 16-bit.
struct Grid {
    // The outputs of node k sit together at values[k * outputs + o], with the first input axis
    // varying slowest.
    std::vector<uint16_t> values;
    CLUTInterpolator interp;
    // Multilinear unless told: most cases here hold the unrolled multilinear members.
    Grid(std::vector<long> points, int outputs, uint16_t (*f)(uint32_t node, int o),
         CLUTInterpolator::Method method = CLUTInterpolator::Method::multilinear)
    {
        // The node count is the product of the point counts, e.g. 17 × 9 × 5 = 765.
        uint32_t nodes = 1;
        for (long p : points)
            nodes *= static_cast<uint32_t>(p);
        values.resize(nodes * outputs);
        for (uint32_t k = 0; k < nodes; ++k)
            for (int o = 0; o < outputs; ++o)
                values[k * outputs + o] = f(k, o);
        // The arguments are the table, the input count, the outputs per node, 2 bytes per value
        // and the point count of each axis.
        EXPECT_TRUE(interp.setup(reinterpret_cast<const unsigned char*>(values.data()), static_cast<long>(points.size()),
                                 outputs, 2, points.data()));
        // The method is set after setup, so setup itself is the same for every method.
        interp.method = method;
    }
};

// Fills the leading channels in order; the rest stay zero from the value-initialised record.
VCEColor input(std::initializer_list<int> ch)
{
    VCEColor c{};
    c.colorSpace = 0x52474220;
    int i = 0;
    for (int v : ch)
        c.channel[i++] = v;
    return c;
}

// Reference: the same steps written the plain way, with floor division in 64 bits.
int64_t refStep(int64_t u, int64_t w, int64_t f)
{
    // Floors the quotient toward minus infinity, so a negative step rounds down the same way a
    // positive one truncates. Example: u = 100, w = 50, f = 32768 gives num = -1638400, which is
    // exactly -25, so the result is 75.
    const int64_t num = f * (w - u);
    return u + (num >= 0 ? num / 65536 : -((-num + 65535) / 65536));
}

TEST(GridSetup, StridesNodeCountAndModeCode)
{
    Grid g({17, 9, 5}, 3, [](uint32_t, int) -> uint16_t { return 0; });
    // Strides exist for every axis but the last: 9 × 5 = 45 and 5. nodeCount is 17 × 45.
    EXPECT_EQ(g.interp.pointer.strides, (std::vector<uint32_t>{45, 5}));
    EXPECT_EQ(g.interp.pointer.nodeCount, 17u * 45u);
    EXPECT_EQ(g.interp.gather.maxIndex, (std::vector<uint32_t>{16, 8, 4}));
    // 3 × 32 + 3 × 2 + 1 = 103, and the 2^3 corners of a cell give 8 vertices.
    EXPECT_EQ(g.interp.modeCode, 103);
    EXPECT_EQ(g.interp.vertexCount, 8);
    Grid one({33}, 2, [](uint32_t, int) -> uint16_t { return 0; });
    EXPECT_EQ(one.interp.pointer.nodeCount, 33u);
    CLUTInterpolator bad;
    const long pts[2] = {1, 5};
    // An axis of one point is refused, and so are sixteen inputs.
    EXPECT_FALSE(bad.setup(nullptr, 2, 3, 2, pts)) << "an axis of one point cannot interpolate";
    EXPECT_FALSE(bad.setup(nullptr, 16, 3, 2, pts));
}

TEST(Interpolation, CornersAndTopEdgeOfATwoPointGrid)
{
    // Node k holds k × 1000 on every output, so the far corner, node 7, holds 7000.
    Grid g({2, 2, 2}, 3, [](uint32_t k, int) -> uint16_t { return static_cast<uint16_t>(k * 1000); });
    VCEColor out = input({0, 0, 0});
    g.interp.interpo33c2b(&out, input({0, 0, 0}));
    EXPECT_EQ(out.channel[0], 0);
    g.interp.interpo33c2b(&out, input({65536, 65536, 65536}));
    EXPECT_EQ(out.channel[0], 7000) << "65536 lands exactly on the last node";
    // Each of the three steps truncates once: at most three units below the last node.
    g.interp.interpo33c2b(&out, input({65535, 65535, 65535}));
    // An input of 65535 with one interval leaves a fraction of 65535/65536, and each of the three
    // steps drops a unit: 7000 - 3 = 6997.
    EXPECT_EQ(out.channel[0], 6997);
    EXPECT_LE(out.channel[0], 7000);
    // Node (1,0,0) has index 4: the first input varies slowest.
    g.interp.interpo33c2b(&out, input({65536, 0, 0}));
    // Every output of a node holds the same value, so channel 1 alone shows the node index times
    // 1000.
    EXPECT_EQ(out.channel[1], 4000);
    g.interp.interpo33c2b(&out, input({0, 0, 65536}));
    EXPECT_EQ(out.channel[2], 1000);
}

TEST(Interpolation, SeventeenPointAxisAndDecreasingValues)
{
    Grid g({17, 17, 17}, 3, [](uint32_t k, int o) -> uint16_t {
        // 17 × 17 = 289, so k / 289 is the index on the first axis, and k % 17 is the index on the
        // last.
        const uint32_t i0 = k / 289;
        return static_cast<uint16_t>(o == 0 ? i0 * 100 : 5000 - (k % 17) * 50);
    });
    VCEColor out{};
    g.interp.interpo33c2b(&out, input({4096, 0, 0}));
    // 16 intervals × 4096 = 65536, so the input sits on node 1 with a zero fraction.
    EXPECT_EQ(out.channel[0], 100) << "4096 lies exactly on node 1";
    // Between nodes 0 and 1 of the last axis, values fall from 5000 to 4950: halfway is 4975.
    g.interp.interpo33c2b(&out, input({0, 0, 2048}));
    EXPECT_EQ(out.channel[1], 4975);
    // The modular step on falling values: u = 100, w = 50, f = 1/2 gives 75.
    Grid two({2}, 1, [](uint32_t k, int) -> uint16_t { return k ? 50 : 100; });
    VCEColor o1{};
    // interpoN is called directly to exercise the general member on a one-input grid.
    two.interp.interpoN(&o1, input({32768}));
    EXPECT_EQ(o1.channel[0], 75);
}

TEST(Interpolation, UnrolledMembersKeepTheRestOfTheRecord)
{
    Grid g({5, 5, 5}, 3, [](uint32_t k, int o) -> uint16_t { return static_cast<uint16_t>(k * 97 + o); });
    VCEColor out = input({1, 2, 3, 4});
    out.colorSpace = 0x44455643;
    out.channel[3] = 777;
    // The unrolled member writes only the output channels, so the colour space and the fourth
    // channel set above must survive.
    g.interp.interpolate(&out, input({30000, 40000, 50000}));
    EXPECT_EQ(out.colorSpace, 0x44455643u);
    EXPECT_EQ(out.channel[3], 777);
}

// Every unrolled member agrees with interpoN and with a plain reference over random inputs.
TEST(Interpolation, UnrolledMembersMatchTheGeneralMemberAndTheReference)
{
    std::mt19937 rng(7);
    for (int n : {3, 4})
        for (int outs : {3, 4}) {
            // Three-input grids get 17 points and four-input grids get 9. The second axis is made
            // 6, so the axes differ and stride mistakes show up.
            std::vector<long> pts(n, n == 3 ? 17 : 9);
            pts[1] = 6;
            // It is static so the lambda needs no capture and still converts to the plain function
            // pointer that Grid takes.
            static std::mt19937 valueRng(3);
            Grid g(pts, outs, [](uint32_t, int) -> uint16_t { return static_cast<uint16_t>(valueRng()); });
            // For example, four inputs and three outputs give 128 + 6 + 1 = 135.
            ASSERT_EQ(g.interp.modeCode, n * 32 + outs * 2 + 1);
            for (int trial = 0; trial < 2000; ++trial) {
                VCEColor in{};
                for (int k = 0; k < n; ++k)
                    in.channel[k] = static_cast<int>(rng() % 65537);
                VCEColor fast{}, general{};
                g.interp.interpolate(&fast, in);
                g.interp.interpoN(&general, in);
                // Reference.
                int64_t ref[4] = {};
                const int corners = 1 << n;
                for (int o = 0; o < outs; ++o) {
                    std::vector<int64_t> level(corners);
                    std::vector<uint32_t> lo(n), hi(n), f(n);
                    for (int k = 0; k < n; ++k) {
                        // The high 16 bits of (points - 1) × input are the lower node and the low
                        // 16 bits are the fraction. hi is clamped, so an input of 65536 stays on
                        // the last node.
                        const uint32_t p = static_cast<uint32_t>(pts[k] - 1) * static_cast<uint32_t>(in.channel[k]);
                        lo[k] = p >> 16;
                        hi[k] = lo[k] + 1 > static_cast<uint32_t>(pts[k] - 1) ? lo[k] : lo[k] + 1;
                        f[k] = p & 0xFFFF;
                    }
                    for (int j = 0; j < corners; ++j) {
                        uint32_t node = 0;
                        for (int k = 0; k < n; ++k)
                            node = node * static_cast<uint32_t>(pts[k]) + (((j >> (n - 1 - k)) & 1) ? hi[k] : lo[k]);
                        level[j] = g.values[node * outs + o];
                    }
                    // Folds the last axis first, halving the corner list each pass until one value
                    // is left.
                    for (int k = n - 1; k >= 0; --k) {
                        const int half = 1 << k;
                        for (int t = 0; t < half; ++t)
                            level[t] = refStep(level[2 * t], level[2 * t + 1], f[k]);
                    }
                    ref[o] = level[0];
                }
                for (int o = 0; o < outs; ++o) {
                    ASSERT_EQ(fast.channel[o], general.channel[o]) << n << "x" << outs << " trial " << trial;
                    ASSERT_EQ(fast.channel[o], ref[o]) << n << "x" << outs << " trial " << trial;
                }
            }
        }
}

TEST(Interpolation, GeneralMemberOverFiveInputsAndOneByteGrids)
{
    // 3^5 = 243 nodes, and 2^5 = 32 cell corners.
    Grid g({3, 3, 3, 3, 3}, 1, [](uint32_t k, int) -> uint16_t { return static_cast<uint16_t>(k * 200); });
    EXPECT_EQ(g.interp.vertexCount, 32);
    VCEColor out = input({0, 0, 0, 0, 0});
    out.colorSpace = 0x4C616220;
    g.interp.interpolate(&out, input({65536, 0, 32768, 0, 65536}));
    // node (2,0,1,0,2) = 2*81 + 1*9 + 2 = 173
    EXPECT_EQ(out.channel[0], 173 * 200);
    EXPECT_EQ(out.colorSpace, 0u) << "the general member copies its scratch record whole";

    // Eight one-byte nodes with one output each; nodes 0 and 1 hold 0 and 255.
    std::vector<uint8_t> bytes = {0, 255, 10, 20, 30, 40, 50, 60};
    CLUTInterpolator b;
    const long pts[3] = {2, 2, 2};
    ASSERT_TRUE(b.setup(bytes.data(), 3, 1, 1, pts));
    VCEColor o{};
    b.interpoN(&o, input({0, 0, 32768}));
    // The third input is halfway from node 0 to node 1: 32768 × 255 / 65536 = 127.5, which
    // truncates to 127.
    EXPECT_EQ(o.channel[0], 127);
}

TEST(Interpolation, InputsOutsideTheRangeStayOnTheGrid)
{
    Grid g({2, 2, 2}, 3, [](uint32_t k, int) -> uint16_t { return static_cast<uint16_t>(k * 1000); });
    VCEColor out{};
    g.interp.interpolate(&out, input({-5, 1 << 30, 70000}));
    // -5 clamps to index 0, and both 2^30 and 70000 clamp to the top index. That makes node 0·4 +
    // 1·2 + 1 = 3, which holds 3000.
    EXPECT_EQ(out.channel[0], 3000) << "clamped to node (0,1,1)";
}

// Tetrahedral interpolation against the same walk in doubles: sort the fractions, step from the
// cell's low corner one axis at a time; four inputs interpolate linearly in the first between two
// such results. Each rounding costs at most half a unit, so ours stays within 1.
TEST(Tetrahedral, MatchesTheWalkInDoubles)
{
    std::mt19937 rng(11);
    for (int n : {3, 4})
        for (int outs : {3, 4}) {
            std::vector<long> pts(n, n == 3 ? 17 : 9);
            pts[1] = 6;
            static std::mt19937 valueRng(5);
            Grid g(pts, outs, [](uint32_t, int) -> uint16_t { return static_cast<uint16_t>(valueRng()); },
                   CLUTInterpolator::Method::tetrahedral);
            ASSERT_TRUE(g.interp.tetrahedral());
            for (int trial = 0; trial < 3000; ++trial) {
                VCEColor in{};
                for (int k = 0; k < n; ++k)
                    in.channel[k] = static_cast<int>(rng() % 65537);
                VCEColor ours{};
                g.interp.interpolate(&ours, in);
                std::vector<uint32_t> lo(n), hi(n);
                std::vector<double> f(n);
                for (int k = 0; k < n; ++k) {
                    // The product is formed in 64 bits here, so it cannot wrap.
                    const uint64_t p = static_cast<uint64_t>(pts[k] - 1) * static_cast<uint64_t>(in.channel[k]);
                    lo[k] = static_cast<uint32_t>(p >> 16);
                    hi[k] = std::min<uint32_t>(lo[k] + 1, static_cast<uint32_t>(pts[k] - 1));
                    f[k] = static_cast<double>(p & 0xFFFF) / 65536.0;
                }
                auto at = [&](const std::vector<uint32_t>& node, int o) {
                    uint32_t idx = 0;
                    for (int k = 0; k < n; ++k)
                        idx = idx * static_cast<uint32_t>(pts[k]) + node[k];
                    return static_cast<double>(g.values[idx * outs + o]);
                };
                // With four inputs, axis 0 is interpolated linearly between two tetrahedral walks
                // over axes 1 to 3.
                const int first = n - 3; // the axes walked tetrahedrally
                std::vector<int> order = {first, first + 1, first + 2};
                // The largest fraction is walked first. stable_sort keeps ties in axis order.
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return f[a] > f[b]; });
                for (int o = 0; o < outs; ++o) {
                    double side[2];
                    for (int h = 0; h < (n == 4 ? 2 : 1); ++h) {
                        std::vector<uint32_t> node = lo;
                        if (n == 4)
                            node[0] = h ? hi[0] : lo[0];
                        // Starts at the low corner; each step raises one axis to hi and adds that
                        // change weighted by its fraction.
                        double v = at(node, o);
                        for (int k : order) {
                            const double before = at(node, o);
                            node[k] = hi[k];
                            v += (at(node, o) - before) * f[k];
                        }
                        side[h] = v;
                    }
                    const double ref = n == 4 ? side[0] + (side[1] - side[0]) * f[0] : side[0];
                    ASSERT_NEAR(ours.channel[o], ref, 1.0) << n << "x" << outs << " trial " << trial;
                }
            }
        }
}

// The reason for the method: along a cell's main diagonal (the neutral axis of an RGB or Lab
// grid) only the two diagonal corners count, so a coarse table keeps greys grey whatever its
// other corners hold. Multilinear interpolation mixes all eight in.
TEST(Tetrahedral, GreysUseOnlyTheDiagonalCorners)
{
    auto f = [](uint32_t k, int o) -> uint16_t {
        if (k == 0)
            return 0;
        if (k == 7)
            return 60000;
        // The off-diagonal corners differ by node and output, so any weight they get shows in the
        // result.
        return static_cast<uint16_t>(10000 + 7919 * k * (o + 1)); // colourful off-diagonal corners
    };
    Grid tetra({2, 2, 2}, 3, f, CLUTInterpolator::Method::tetrahedral);
    Grid multi({2, 2, 2}, 3, f);
    bool multiDrifts = false;
    for (int v : {1000, 16384, 32768, 50000, 65535}) {
        VCEColor t{}, m{};
        tetra.interp.interpolate(&t, input({v, v, v}));
        multi.interp.interpolate(&m, input({v, v, v}));
        // The diagonal runs from 0 to 60000, so a grey at v = 32768 should give 30000.
        const int expected = static_cast<int>(std::lround(60000.0 * v / 65536.0));
        for (int o = 0; o < 3; ++o) {
            EXPECT_NEAR(t.channel[o], expected, 1) << "grey " << v;
            multiDrifts = multiDrifts || std::abs(m.channel[o] - expected) > 100;
        }
    }
    // This guards the case itself: unless multilinear strays by more than 100 somewhere, the
    // comparison would prove nothing.
    EXPECT_TRUE(multiDrifts) << "the case would not tell the methods apart";
}

// The method applies where a tetrahedral member exists; other shapes keep the general member.
TEST(Tetrahedral, OtherShapesKeepTheGeneralMember)
{
    Grid five({3, 3, 3, 3, 3}, 1, [](uint32_t k, int) -> uint16_t { return static_cast<uint16_t>(k * 200); },
              CLUTInterpolator::Method::tetrahedral);
    // Five inputs have no tetrahedral member. The result below is therefore the same 173 × 200 as
    // the general member gives.
    EXPECT_FALSE(five.interp.tetrahedral());
    VCEColor out{};
    five.interp.interpolate(&out, input({65536, 0, 32768, 0, 65536}));
    EXPECT_EQ(out.channel[0], 173 * 200);
    Grid edge({2, 2, 2}, 3, [](uint32_t k, int) -> uint16_t { return static_cast<uint16_t>(k * 1000); },
              CLUTInterpolator::Method::tetrahedral);
    // Clamping holds under the tetrahedral method too.
    edge.interp.interpolate(&out, input({-5, 1 << 30, 70000}));
    EXPECT_EQ(out.channel[0], 3000) << "clamped to node (0,1,1)";
}

} // namespace
