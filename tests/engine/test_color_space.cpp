/*
 * Checks how the engine turns ICC profiles into process profiles and links chains of them into
 * sampled tables. A fixture reads an sRGB and a CMYK profile from the resource folder once per
 * suite, and use() pairs a profile's process profile with an intent to form one chain element.
 * Tests set up ColorSpace links from such chains and check mode, channel count, table size and
 * grid, sampled nodes and their interpolation, the colour after each step, link ids, and that
 * proofs built on several threads match those built on one. A last test checks that black point
 * compensation limits Y.
 */
#include "engine/chain_analysis.h"
#include "engine/clut_profile.h"
#include "engine/color_space.h"
#include "engine/gray_profile.h"
#include "engine/matrix_profile.h"
#include "icc/profile.h"

#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>

using namespace enginetest;

namespace {

std::string resource(const char* name)
{
    // VERIGLOW_SOURCE_DIR must be defined at build time; the profiles are read from the source
    // tree.
    return std::string(VERIGLOW_SOURCE_DIR) + "/resources/profiles/" + name;
}

ICCProfile readFile(const std::string& path)
{
    FSRef ref;
    // A failed lookup is recorded without stopping the read, and the message shows the path.
    EXPECT_TRUE(nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path)) << path;
    dxStream s;
    EXPECT_TRUE(s.open(FileLocation(ref), dxStream::readPermission, false));
    ICCProfile p;
    p.read(s);
    return p;
}

class ColorSpaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Profiles live on the heap in static members so every test in the suite shares one read;
        // TearDownTestSuite frees them.
        srgbFile = new ICCProfile(readFile(resource("Veriglow sRGB.icc")));
        cmykFile = new ICCProfile(readFile(resource("Veriglow Coated FOGRA39.icc")));
    }
    static void TearDownTestSuite()
    {
        delete srgbFile;
        delete cmykFile;
    }
    static ColorSpace::Element use(const ICCProfile& p, Intent intent)
    {
        ColorSpace::Element e;
        // first holds the engine's process profile for the file, second the settings for that
        // step; only the intent is set here.
        e.first = getProcessProfile(p);
        e.second.intent = intent;
        return e;
    }
    static inline ICCProfile* srgbFile = nullptr;
    static inline ICCProfile* cmykFile = nullptr;
};

TEST_F(ColorSpaceTest, ProfileKindsAndChannelCounts)
{
    // sRGB is served by the matrix model and the press profile by the table model.
    EXPECT_NE(dynamic_cast<MatrixProfile*>(getProcessProfile(*srgbFile).get()), nullptr);
    EXPECT_NE(dynamic_cast<CLUTProfile*>(getProcessProfile(*cmykFile).get()), nullptr);
    ProfileBuilder gray;
    gray.colorSpace = "GRAY";
    gray.add("kTRC", gammaCurve(2.2));
    EXPECT_NE(dynamic_cast<GrayProfile*>(getProcessProfile(parseProfile(gray.build())).get()), nullptr)
        << "grey profiles convert through their 'kTRC'";
    ProfileBuilder none;
    none.add("wtpt", xyzElement(0.9642, 1.0, 0.8249));
    EXPECT_TRUE(getProcessProfile(parseProfile(none.build())).isNull()) << "no curves, no tables: not usable";
    EXPECT_EQ(getColorModeChannelCount(colorModeGray), 1);
    EXPECT_EQ(getColorModeChannelCount(colorModeCMYK), 4);
    EXPECT_EQ(getColorModeChannelCount(static_cast<ColorMode>(134)), 6);
    EXPECT_EQ(getColorModeChannelCount(static_cast<ColorMode>(255)), 0);
}

TEST_F(ColorSpaceTest, ChainsConnectOrAreRefused)
{
    ColorSpace link;
    ColorSpace::Chain empty;
    // An empty chain gives nothing to link and is refused.
    EXPECT_FALSE(link.setup(empty, colorModeRGB, true, 4));
    ColorSpace::Chain cmykOnly{use(*cmykFile, 1)};
    EXPECT_FALSE(link.setup(cmykOnly, colorModeRGB, true, 4)) << "RGB meets neither side of a CMYK profile";
    EXPECT_FALSE(link.isReady());
    VCEColor c = color(kRGBSpace, {1, 2, 3});
    link.match(&c);
    EXPECT_EQ(c.channel[0], 1) << "a link without a table leaves colours alone";

    ColorSpace::Chain toPress{use(*srgbFile, 1), use(*cmykFile, 1)};
    ASSERT_TRUE(link.setup(toPress, colorModeRGB, true, 4));
    EXPECT_EQ(link.outputChannels(), 4);
    EXPECT_EQ(link.outputMode(), colorModeCMYK);
    // 33³ = 35937 nodes, four outputs each, two bytes an output.
    EXPECT_EQ(link.table().size(), 35937u * 4 * 2) << "an RGB source through a table profile: 33 points an input";

    // Lab through the same printer twice ends in its PCS, reported as Lab with toLab.
    ColorSpace::Chain labTwice{use(*cmykFile, 1), use(*cmykFile, 1)};
    // Five is asked for, but a Lab source through a table profile gets kLabGridPoints whatever is
    // asked.
    ASSERT_TRUE(link.setup(labTwice, colorModeLab, true, 5));
    EXPECT_EQ(link.outputMode(), colorModeLab);
    EXPECT_EQ(link.gridPoints()[0], kLabGridPoints) << "a Lab source through a table profile";
}

TEST_F(ColorSpaceTest, SampledNodesSitOnTheGridPositions)
{
    // sRGB there and back is nearly the identity: each node holds about its own position.
    ColorSpace::Chain roundTrip{use(*srgbFile, 1), use(*srgbFile, 1)};
    ColorSpace link;
    ASSERT_TRUE(link.setup(roundTrip, colorModeRGB, true, 4));
    EXPECT_EQ(link.outputMode(), colorModeRGB);
    // A matrix-only RGB chain at quality 4 samples 17 points an axis; entries are 16-bit, three
    // outputs a node, with the first input varying slowest.
    const auto* t = reinterpret_cast<const uint16_t*>(link.table().data());
    // For example node(8, 0, 0, 0) is entry 8 × 289 × 3 = 6936; node 8 of 0..16 is half way, so
    // about 32768.
    auto node = [&](int i0, int i1, int i2, int o) { return t[((i0 * 17 + i1) * 17 + i2) * 3 + o]; };
    EXPECT_NEAR(node(16, 16, 16, 0), 65535, 40);
    EXPECT_NEAR(node(8, 0, 0, 0), 32768, 80);
    EXPECT_NEAR(node(8, 0, 0, 1), 0, 80);
    // And match interpolates it: any colour comes back close to itself.
    for (int v : {0, 5000, 30000, 65535}) {
        // Colours between nodes: v = 30000 sends {30000, 35535, 15000}, and 200 allows for
        // interpolation on a 17-point grid.
        VCEColor c = color(kRGBSpace, {v, 65535 - v, v / 2});
        link.match(&c);
        EXPECT_NEAR(c.channel[0], v, 200);
        EXPECT_NEAR(c.channel[1], 65535 - v, 200);
        EXPECT_EQ(c.colorSpace, kRGBSpace) << "the unrolled members keep the space code";
    }
}

TEST_F(ColorSpaceTest, GridFollowsTheChain)
{
    // Finer only for RGB and Lab sources whose chain has a table profile; never coarser than asked.
    const ColorSpace::Chain matrixOnly{use(*srgbFile, 1), use(*srgbFile, 1)};
    const ColorSpace::Chain proof{use(*srgbFile, 1), use(*cmykFile, 1), use(*cmykFile, 1), use(*srgbFile, 1)};
    const ColorSpace::Chain cmykSource{use(*cmykFile, 1), use(*srgbFile, 1)};
    const ColorSpace::Chain labSource{use(*cmykFile, 1), use(*cmykFile, 1), use(*srgbFile, 1)};
    struct Case {
        const ColorSpace::Chain* chain;
        ColorMode input;
        // asked is the quality passed to setup, points the grid it must choose on each axis.
        long asked, points;
    } cases[] = {
        {&matrixOnly, colorModeRGB, 4, 17}, {&proof, colorModeRGB, 4, 33},      {&proof, colorModeRGB, 5, 33},
        {&cmykSource, colorModeCMYK, 4, 17}, {&labSource, colorModeLab, 5, 41}, {&labSource, colorModeLab, 4, 41},
    };
    for (const Case& k : cases) {
        // Each run sets up from its own copy of the chain.
        ColorSpace::Chain chain = *k.chain;
        ColorSpace link;
        ASSERT_TRUE(link.setup(chain, k.input, true, k.asked));
        EXPECT_EQ(link.gridPoints()[0], k.points) << "input " << k.input << ", " << chain.size() << " steps";
        // linkGridPoints must predict the same grid without setting a link up.
        EXPECT_EQ(linkGridPoints(chain, k.input, k.asked), k.points);
    }
}

TEST_F(ColorSpaceTest, SequenceColoursKeepEveryStep)
{
    ColorSpace::Chain proof{use(*srgbFile, 1), use(*cmykFile, 1), use(*cmykFile, 1)};
    std::vector<VCEColor> steps;
    VCEColor c = color(kRGBSpace, {65535, 0, 0});
    // Records the colour after each of the three elements in steps while c is carried through the
    // chain.
    ColorSpace::get_sequence_color(&steps, &c, proof);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].colorSpace, kXYZSpace);
    EXPECT_EQ(steps[1].colorSpace, kDevcSpace);
    EXPECT_EQ(steps[2].colorSpace, kLabSpace);
    // The colour passed in ends as the last step, byte for byte.
    EXPECT_EQ(0, memcmp(&steps[2], &c, sizeof c));
    // Press red: magenta and yellow high, cyan low.
    EXPECT_LT(steps[1].channel[0], 10000);
    EXPECT_GT(steps[1].channel[1], 50000);
    EXPECT_GT(steps[1].channel[2], 50000);
}

// What a proof at one intent computes through the shared press profile: both black points, the
// link RGB → press (compensated) → press → sRGB, and the chain analysis of that chain.
struct ProofAtIntent {
    // The press profile's black point as the source and as the destination of a link, at the
    // proof's intent.
    double sourceBlack[3], pressBlack[3];
    std::vector<unsigned char> link, analysis;
    // Exact comparison of doubles and bytes alike: builds must be identical, not just close.
    bool operator==(const ProofAtIntent& o) const
    {
        return std::equal(sourceBlack, sourceBlack + 3, o.sourceBlack) && std::equal(pressBlack, pressBlack + 3, o.pressBlack) &&
               link == o.link && analysis == o.analysis;
    }
};

ProofAtIntent proofAt(const PointerHolder<BaseProfile>& srgb, const PointerHolder<BaseProfile>& press, Intent intent)
{
    ProofAtIntent r;
    BlackPointCompensation::estimateBlackPoint(r.sourceBlack, press.get(), intent, BlackPointCompensation::Role::source);
    BlackPointCompensation::estimateBlackPoint(r.pressBlack, press.get(), intent, BlackPointCompensation::Role::destination);
    // sRGB to press at the given intent with compensation, then press to press and press to sRGB
    // both relative, so the intent acts only on the first two elements.
    ColorSpace::Chain chain(4);
    chain[0].first = srgb;
    chain[1].first = press;
    chain[2].first = press;
    chain[3].first = srgb;
    chain[0].second.intent = intent;
    chain[1].second.intent = intent;
    chain[1].second.bpc = PointerHolder<BlackPointCompensation>(new BlackPointCompensation);
    // The compensation is built from the same shared profile objects the chain uses.
    chain[1].second.bpc->init(srgb.get(), intent, press.get(), intent);
    chain[2].second.intent = kIntentRelative;
    chain[3].second.intent = kIntentRelative;
    ColorSpace link;
    EXPECT_TRUE(link.setup(chain, colorModeRGB, true, 4));
    r.link = link.table();
    ChainAnalysis analysis;
    EXPECT_TRUE(analysis.setup(chain, colorModeRGB, 2));
    r.analysis = analysis.table().table();
    return r;
}

// The document manager shares one engine profile between proofs, and proofs are built on
// several threads: building at different intents at once through the same profile objects gives
// what one thread gives, and leaves the profiles' own intent alone.
TEST_F(ColorSpaceTest, ProofsAtDifferentIntentsShareProfilesAcrossThreads)
{
    // Each holder points to one profile object that every call and thread below shares.
    const PointerHolder<BaseProfile> srgb = getProcessProfile(*srgbFile), press = getProcessProfile(*cmykFile);
    // An intent stored on the profile itself, checked at the end to show no build changed it;
    // every build passes its intent through the chain instead.
    press->setIntent(kIntentSaturation);
    const std::array<Intent, 4> intents{kIntentPerceptual, kIntentRelative, kIntentSaturation, kIntentAbsolute};
    std::array<ProofAtIntent, 4> alone, together;
    for (std::size_t i = 0; i < intents.size(); ++i)
        alone[i] = proofAt(srgb, press, intents[i]);
    EXPECT_FALSE(alone[0] == alone[1]) << "the intents must give different proofs for the test to mean anything";
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < intents.size(); ++i)
        threads.emplace_back([&, i] { together[i] = proofAt(srgb, press, intents[i]); });
    for (std::thread& t : threads)
        t.join();
    // Exact equality with the one-thread results shows whether threads disturbed each other
    // through the shared profiles.
    for (std::size_t i = 0; i < intents.size(); ++i)
        EXPECT_TRUE(together[i] == alone[i]) << "intent " << intents[i];
    EXPECT_EQ(press->getIntent(), kIntentSaturation);
}

// Ids: a new one for every link set up, none for a link that is not; a copy is the same link,
// another method another link.
TEST_F(ColorSpaceTest, EveryLinkSetUpHasItsOwnId)
{
    ColorSpace::Chain chain{use(*srgbFile, 1), use(*cmykFile, 1)};
    ColorSpace none;
    // A link never set up has id 0.
    EXPECT_EQ(none.id(), 0u);
    ColorSpace::Chain empty;
    EXPECT_FALSE(none.setup(empty, colorModeRGB, true, 4));
    EXPECT_EQ(none.id(), 0u) << "a refused chain sets up nothing";
    std::set<uint64_t> ids;
    for (int k = 0; k < 3; ++k) {
        ColorSpace link;
        ASSERT_TRUE(link.setup(chain, colorModeRGB, true, 4));
        EXPECT_NE(link.id(), 0u);
        ids.insert(link.id());
        const ColorSpace copy = link;
        EXPECT_EQ(copy.id(), link.id());
        EXPECT_EQ(copy.interpolator().data, copy.table().data()) << "a copy reads its own table";
        // withMethod gives a link with another interpolation method, so it must get a new id.
        const ColorSpace other = link.withMethod(cms::CLUTInterpolator::Method::multilinear);
        EXPECT_NE(other.id(), link.id());
        ids.insert(other.id());
    }
    // Three set-ups and three withMethod links make six distinct ids; the copies add none to the
    // set.
    EXPECT_EQ(ids.size(), 6u);
    ColorSpace sampled;
    // The shape given needs 8 × 3 × 2 = 48 bytes (2³ nodes, three outputs, two bytes each), not
    // 10.
    EXPECT_FALSE(sampled.setupFromTable(std::vector<unsigned char>(10), colorModeRGB, colorModeRGB, 3, 3, 2))
        << "a table of another size than its shape";
    EXPECT_EQ(sampled.id(), 0u);
    ASSERT_TRUE(sampled.setupFromTable(std::vector<unsigned char>(8 * 3 * 2), colorModeRGB, colorModeRGB, 3, 3, 2));
    // Links built from a table also get an id not given to any link above.
    EXPECT_EQ(ids.count(sampled.id()), 0u);
}

TEST(BlackPointClip, CompensationHoldsYBelowThreePointFive)
{
    BlackPointCompensation bpc;
    // Diagonal factor 4, in units where 65536 is 1.
    bpc.factor.m[0] = bpc.factor.m[4] = bpc.factor.m[8] = 4 * 65536;
    VCEColor c = color(kXYZSpace, {65536, 65536, -65536});
    bpc.apply(&c);
    // Y of 1.0 would become 4.0 (262144) but is held at 3.5 × 65536 = 229376.
    EXPECT_EQ(c.channel[1], 229376);
    EXPECT_EQ(c.channel[2], -32768);
}

} // namespace
