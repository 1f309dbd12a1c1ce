/*
 * Tests ProfileSetting's node list and how Proof::update_link turns a setting into a profile
 * sequence and a display link. The first group works on bare ProfilePacks and covers how intents
 * pass from node to node, replacing and dropping nodes, the embedded and Lab nodes, and shared
 * profiles. The ProofLink group uses FakeProfile engines, which only switch a color's space, so
 * each test can check the link's chain directly: its steps, their intents, where black point
 * compensation is set and the grid size. The last tests cover when compensation applies for each
 * profile version and what black point a version 4 profile gives.
 */
#include "documents/profile_setting.h"
#include "documents/proof.h"
#include "engine/matrix_profile.h"
#include "icc/profile.h"

#include <gtest/gtest.h>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemora::cms::vemICC::nsp_VCE;
using namespace vemoraVeriglow;

namespace {

// Builds a ProfilePack from a name, a default intent and an engine profile. The profile holder is
// empty by default, so the node-list tests need no engine.
ProfilePack pack(const char* name, Intent intent, PointerHolder<BaseProfile> p = {})
{
    ProfilePack k;
    k.description = UniString::fromUTF8(name);
    k.default_intent = intent;
    k.profile = p;
    return k;
}

// Adding a node sets the previous node's intent_out to the new node's intent. With defaults 0, 1,
// 0, 2, node 0 leads out at 1 and node 2 at 2, and the last node's out is 2.
TEST(ProfileSettingOps, ConsistencyFollowsTheNextNodesIntentIn)
{
    ProfileSetting s;
    s.add_profile(pack("src", 0));
    s.add_profile(pack("p1", 1));
    s.add_profile(pack("p2", 0));
    s.add_profile(pack("p3", 2));
    EXPECT_EQ(s.nodes[2].intent_out, 2u) << "node 2 now leads into a saturation node";
    EXPECT_EQ(s.nodes[0].intent_out, 1u);
    EXPECT_EQ(s.nodes[3].intent_out, 2u);
    // With intent_consistency off, update_consistency_intent must leave node 2's out at 2 even
    // though node 3's intent_in is now 3.
    s.intent_consistency = false;
    s.nodes[3].intent_in = 3;
    s.update_consistency_intent();
    EXPECT_EQ(s.nodes[2].intent_out, 2u);
}

// An index equal to the node count appends and a lower one replaces only the pack. Index 5 on two
// nodes changes nothing, as do none at 0 (the source stays) and none at 2. None at 1 cuts the list
// back to one node.
TEST(ProfileSettingOps, SetProfileAppendsOrReplacesAndNoneDropsTheTail)
{
    ProfileSetting s;
    s.add_profile(pack("src", 0));
    s.set_profile(pack("p1", 2), 1);
    ASSERT_EQ(s.get_node_count(), 2);
    s.nodes[1].intent_in = 3;
    s.set_profile(pack("other", 0), 1);
    EXPECT_EQ(s.nodes[1].pack.description.toUTF8(), "other");
    EXPECT_EQ(s.nodes[1].intent_in, 3u) << "intents stay";
    s.set_profile(pack("far", 0), 5);
    EXPECT_EQ(s.get_node_count(), 2);
    s.set_none_profile(0);
    s.set_none_profile(2);
    EXPECT_EQ(s.get_node_count(), 2);
    s.set_none_profile(1);
    EXPECT_EQ(s.get_node_count(), 1);
}

// set_embed_profile turns on both embedded flags and takes the out intent from the pack's default.
// A later node's intent then becomes the embedded node's out intent, 1 here.
TEST(ProfileSettingOps, EmbeddedAndLabNodes)
{
    ProfileSetting s;
    EXPECT_FALSE(s.is_first_lab());
    s.set_embed_profile(pack("embedded", 2));
    EXPECT_TRUE(s.has_embedded && s.use_embedded);
    EXPECT_EQ(s.embedded_node.intent_out, 2u);
    s.add_profile(pack("embedded", 2));
    s.add_profile(pack("press", 1));
    EXPECT_EQ(s.embedded_node.intent_out, 1u);

    ProfileSetting lab;
    lab.native_rgb_allowed = true;
    // Switching to a first Lab node also sets the Lab color mode and turns native RGB off.
    lab.set_first_lab();
    EXPECT_TRUE(lab.is_first_lab());
    EXPECT_EQ(lab.color_mode, colorModeLab);
    EXPECT_FALSE(lab.native_rgb_allowed);
}

// A copied setting holds the same engine object. Once the copy is gone the use count is back to
// two: `engine` and s's node.
TEST(ProfileSettingOps, CopiesShareProfiles)
{
    PointerHolder<BaseProfile> engine(new MatrixProfile);
    ProfileSetting s;
    s.add_profile(pack("src", 0, engine));
    {
        ProfileSetting copy = s;
        EXPECT_EQ(copy.nodes[0].pack.profile.get(), engine.get());
    }
    EXPECT_EQ(s.nodes[0].pack.profile.getUseCount(), 2);
}

// A stand-in engine profile: RGB device, XYZ PCS; records the intents it was asked for.
class FakeProfile : public BaseProfile {
public:
    // Reports the given device space and an XYZ PCS.
    explicit FakeProfile(ColorMode dcs) { dcsColor = dcs, pcsColor = colorModeXYZ; }
    void setProfile(const ICCProfile&) override {}
    // Only the color's space changes: a PCS color comes back in the device space (CMYK or RGB) and
    // a device color comes back as XYZ. The channels stay as they are.
    void match(VCEColor* c, Intent) const override
    {
        c->colorSpace = isPCS(*c) ? (dcsColor == colorModeCMYK ? kCMYKSpace : kRGBSpace) : kXYZSpace;
    }
    long getInputAccept() const override { return 3; }
    long getOutputAccept() const override { return 3; }
    long getAChannel() const override { return 3; }
    long getBChannel() const override { return 3; }
    void setMediaWhiteByChromaticAdaptation(bool) override {}
};

// Each test fills proof.setting and calls update_link. rgb and cmyk serve as node profiles, and
// the display pack has its own RGB engine.
class ProofLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        rgb.allocate(new FakeProfile(colorModeRGB), true);
        cmyk.allocate(new FakeProfile(colorModeCMYK), true);
        proof.display.second = pack("display", 0, PointerHolder<BaseProfile>(new FakeProfile(colorModeRGB)));
    }
    PointerHolder<BaseProfile> rgb, cmyk;
    Proof proof;
};

// With no nodes but the Lab one, the sequence stays empty and the link holds only the display
// step. Setting simulate to 2 changes that step's intent to 3, and the grid has 33 points along
// its first axis.
TEST_F(ProofLink, LabImageAloneGoesStraightToTheDisplay)
{
    proof.setting.set_first_lab();
    proof.update_link();
    EXPECT_TRUE(proof.sequence.empty());
    ASSERT_EQ(proof.link->chain().size(), 1u);
    EXPECT_EQ(proof.link->chain()[0].first.get(), proof.display.second.profile.get());
    EXPECT_EQ(proof.link->chain()[0].second.intent, 1u);
    proof.setting.simulate = 2;
    proof.update_link();
    EXPECT_EQ(proof.link->chain()[0].second.intent, 3u);
    EXPECT_EQ(proof.link->gridPoints()[0], 33);
}

// An embedded source with no other node: the sequence keeps intent 0, but the link's first step
// runs at 1 and its second carries compensation. The link has 17 grid points along its first axis.
TEST_F(ProofLink, EmbeddedSourceAloneIsRewrittenToRelativeWithCompensation)
{
    proof.setting.set_embed_profile(pack("embedded", 0, rgb));
    proof.setting.add_profile(pack("embedded", 0, rgb));
    proof.update_link();
    ASSERT_EQ(proof.sequence.size(), 1u);
    EXPECT_EQ(proof.sequence[0].second.intent, 0u) << "the sequence keeps the user's intent";
    ASSERT_EQ(proof.link->chain().size(), 2u);
    EXPECT_EQ(proof.link->chain()[0].second.intent, 1u);
    EXPECT_FALSE(proof.link->chain()[1].second.bpc.isNull());
    EXPECT_TRUE(proof.link->isReady());
    EXPECT_EQ(proof.link->gridPoints()[0], 17);
}

// Source, press and display make three sequence entries. The press step takes the press node's
// intent 2 and, because its box is ticked, compensation from the source; the link's chain reaches
// index 3, the display step.
TEST_F(ProofLink, PrinterUsesCarryTheirIntentsAndCompensation)
{
    proof.setting.add_profile(pack("src", 0, rgb));
    proof.setting.add_profile(pack("press", 2, cmyk));
    proof.setting.nodes[1].bpc = true;
    proof.update_link();
    ASSERT_EQ(proof.sequence.size(), 3u);
    EXPECT_EQ(proof.sequence[1].second.intent, 2u);
    EXPECT_FALSE(proof.sequence[1].second.bpc.isNull()) << "compensation from the source into the press";
    EXPECT_TRUE(proof.sequence[2].second.bpc.isNull());
    EXPECT_FALSE(proof.link->chain()[3].second.bpc.isNull()) << "and from the press into the display";
    // Black ink: no compensation into the display; paper: the press out absolute.
    proof.setting.simulate = 1;
    proof.update_link();
    EXPECT_TRUE(proof.link->chain()[3].second.bpc.isNull());
    EXPECT_FALSE(proof.link->chain()[1].second.bpc.isNull());
    EXPECT_EQ(proof.link->chain()[2].second.intent, 1u);
    proof.setting.simulate = 2;
    // The holder keeps the earlier link alive, so the test can show that update_link builds a new
    // ColorSpace and leaves the old one as it was.
    PointerHolder<ColorSpace> before = proof.link;
    proof.update_link();
    EXPECT_EQ(proof.link->chain()[2].second.intent, 3u);
    EXPECT_EQ(proof.sequence[2].second.intent, 2u) << "the sequence keeps the user's out intent";
    EXPECT_NE(before.get(), proof.link.get()) << "a new link, the old one untouched";
    EXPECT_EQ(before->chain()[2].second.intent, 1u);
}

TEST_F(ProofLink, LabImageWithAProofProfileCompensatesFromAbsoluteBlack)
{
    proof.setting.set_first_lab();
    proof.setting.add_profile(pack("press", 1, cmyk));
    proof.setting.nodes[1].bpc = true;
    proof.update_link();
    // A Lab first node adds no source step, so only the press and the display remain.
    ASSERT_EQ(proof.sequence.size(), 2u) << "no source use for the Lab node";
    ASSERT_FALSE(proof.sequence[0].second.bpc.isNull());
    // The fake press hands Lab black (0, 32768, 32768) back as XYZ: a black of Y = 0.5, which
    // a black point estimate holds to L* 50 (Y 0.1842); the compensation from absolute black
    // scales Y by 1 − 0.1842 (0 goes to the press black, 1 stays).
    EXPECT_NEAR(proof.sequence[0].second.bpc->factor.m[4], 65536 * (1 - 0.18419), 2);
}

// When the step into a proof profile compensates black, by the user's box, the intent and the
// profile's version.
TEST_F(ProofLink, CompensationFollowsIntentAndVersion)
{
    // Each case gives the press profile's version, the intent into it, the user's box and whether
    // compensation is expected.
    struct Case {
        int version;
        Intent intent;
        bool box;
        bool compensates;
    } cases[] = {
        {2, kIntentRelative, true, true},    {2, kIntentRelative, false, false},
        {2, kIntentAbsolute, true, false},   // absolute shows the medium's own black
        {4, kIntentAbsolute, true, false},   {4, kIntentPerceptual, false, true}, // v4 tables expect it
        {4, kIntentSaturation, false, true}, {4, kIntentRelative, false, false},
        {2, kIntentPerceptual, false, false},
    };
    // Every case builds a fresh Proof that shares only the fixture's display, so no state carries
    // from one case to the next.
    for (const Case& c : cases) {
        PointerHolder<BaseProfile> press(new FakeProfile(colorModeCMYK));
        press->setMajorVersion(c.version);
        Proof p;
        p.display = proof.display;
        p.setting.add_profile(pack("src", 0, rgb));
        p.setting.add_profile(pack("press", 0, press));
        // intent_in on the press node overrides the pack's default intent of 0.
        p.setting.nodes[1].intent_in = c.intent;
        p.setting.nodes[1].bpc = c.box;
        p.update_link();
        ASSERT_EQ(p.sequence.size(), 3u);
        EXPECT_EQ(!p.sequence[1].second.bpc.isNull(), c.compensates)
            << "version " << c.version << ", intent " << c.intent << ", box " << c.box;
    }
}

// For a version 4 profile, perceptual and saturation give exactly kPerceptualReferenceBlack.
// Relative intent must give a different Y.
TEST(BlackPoint, VersionFourTablesAtPerceptualAndSaturationUseTheReferenceBlack)
{
    PointerHolder<BaseProfile> press(new FakeProfile(colorModeCMYK));
    press->setMajorVersion(4);
    for (Intent i : {kIntentPerceptual, kIntentSaturation}) {
        double xyz[3];
        BlackPointCompensation::estimateBlackPoint(xyz, press.get(), i);
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(xyz[k], kPerceptualReferenceBlack[k]);
    }
    double xyz[3];
    BlackPointCompensation::estimateBlackPoint(xyz, press.get(), kIntentRelative);
    EXPECT_NE(xyz[1], kPerceptualReferenceBlack[1]) << "relative rendering keeps the profile's own black";
}

} // namespace
