// The chain-editing rules the profile-setting panel and veriglow-proof share: slots, what each
// slot offers, a profile chosen in a slot, the none item, intents by slot and by letter.
#include "documents/chain_edit.h"

#include <gtest/gtest.h>

using namespace vemora;
using namespace vemoraVeriglow;

namespace {

// Only the description and the default intent are set; every other field keeps its default, which
// is all these rules read.
ProfilePack pack(const char* name, Intent intent)
{
    ProfilePack k;
    k.description = UniString::fromUTF8(name);
    k.default_intent = intent;
    return k;
}

// A source and `proofs` proof profiles, all perceptual, consistency on.
ProfileSetting chain(int proofs)
{
    ProfileSetting s;
    s.add_profile(pack("source", kIntentPerceptual));
    for (int k = 1; k <= proofs; ++k)
        s.add_profile(pack(("proof " + std::to_string(k)).c_str(), kIntentPerceptual));
    return s;
}

TEST(ChainEdit, SlotsAreFilledNextFreeOrBeyond)
{
    const ProfileSetting s = chain(1);
    // chain(1) holds the source at slot 0 and one proof at slot 1, so slot 2 is the next free one
    // and slot 3 lies beyond it.
    const std::pair<long, SlotState> cases[] = {
        {0, SlotState::filled}, {1, SlotState::filled}, {2, SlotState::nextFree}, {3, SlotState::beyond}};
    for (const auto& [slot, state] : cases)
        EXPECT_EQ(slot_state(s, slot), state) << "slot " << slot;
}

TEST(ChainEdit, WhatEachSlotOffers)
{
    ProfileSetting s = chain(0);
    s.color_mode = colorModeCMYK;
    EXPECT_EQ(slot_profile_classes(kSourceSlot),
              (std::vector<ProfileClass>{kInputClass, kDisplayClass, kOutputClass, kColorSpaceClass}));
    // The source slot offers only the setting's own colour mode, CMYK here, while proof slots
    // offer all three modes whatever the setting's mode.
    EXPECT_EQ(slot_colour_spaces(s, kSourceSlot), std::vector<ColorMode>{colorModeCMYK});
    for (long slot : {1L, 2L, 3L}) {
        EXPECT_EQ(slot_profile_classes(slot), (std::vector<ProfileClass>{kDisplayClass, kOutputClass, kColorSpaceClass}));
        EXPECT_EQ(slot_colour_spaces(s, slot), (std::vector<ColorMode>{colorModeRGB, colorModeCMYK, colorModeGray}));
    }
    EXPECT_EQ(kOutputClass, 0x70727472u) << "'prtr'";
}

TEST(ChainEdit, AProfileInTheNextFreeSlotAppendsANodeAtItsDefaultIntent)
{
    ProfileSetting s = chain(1);
    // Slot 2 is the next free slot of chain(1), so a node is appended and both of its intents take
    // the pack's default, saturation.
    ASSERT_TRUE(set_slot_profile(&s, pack("press", kIntentSaturation), 2));
    ASSERT_EQ(s.get_node_count(), 3);
    EXPECT_EQ(s.nodes[2].intent_in, kIntentSaturation);
    EXPECT_EQ(s.nodes[2].intent_out, kIntentSaturation);
    EXPECT_EQ(s.nodes[1].intent_out, kIntentSaturation) << "consistency: slot 1 leads into it";
    // A filled slot keeps its intents; a slot beyond the next free one takes nothing.
    ASSERT_TRUE(set_slot_profile(&s, pack("other", kIntentAbsolute), 1));
    EXPECT_EQ(s.nodes[1].pack.description.toUTF8(), "other");
    EXPECT_EQ(s.nodes[1].intent_in, kIntentPerceptual);
    ProfileSetting t = chain(0);
    // chain(0) holds only the source, so slot 2 lies beyond the next free slot 1 and nothing is
    // added.
    EXPECT_FALSE(set_slot_profile(&t, pack("far", kIntentPerceptual), 2));
    EXPECT_FALSE(set_slot_profile(&s, pack("fifth", kIntentPerceptual), 4)) << "three proof slots at most";
    EXPECT_EQ(t.get_node_count(), 1);
}

TEST(ChainEdit, TheNoneItemDropsTheSlotAndEveryLaterOneButNeverTheSource)
{
    // chain(3) holds slots 0 to 3; dropping slot 2 leaves slots 0 and 1, so 2 nodes. Slot 0 leaves
    // all 4 because the source stays, and slot 4 has no node, so it also leaves 4.
    const std::pair<long, long> cases[] = {{2, 2}, {1, 1}, {3, 3}, {0, 4}, {4, 4}};
    for (const auto& [slot, left] : cases) {
        ProfileSetting s = chain(3);
        drop_slot(&s, slot);
        EXPECT_EQ(s.get_node_count(), left) << "slot " << slot;
    }
}

TEST(ChainEdit, IntentsBySlotKeepConsistency)
{
    ProfileSetting s = chain(2);
    // With consistency on, slot 2's in-intent is also written as slot 1's out-intent.
    set_slot_intent_in(&s, 2, kIntentAbsolute);
    EXPECT_EQ(s.nodes[2].intent_in, kIntentAbsolute);
    EXPECT_EQ(s.nodes[1].intent_out, kIntentAbsolute);
    set_slot_intent_out(&s, 2, kIntentRelative);
    EXPECT_EQ(s.nodes[2].intent_out, kIntentRelative);
    // The source's out-intent is the embedded profile's while that is the source.
    s.set_embed_profile(pack("embedded", kIntentPerceptual));
    // The test expects both the embedded node's and node 0's out-intents to become saturation
    // here, while the source-slot write below changes only the embedded node's.
    set_slot_intent_in(&s, 1, kIntentSaturation);
    EXPECT_EQ(s.embedded_node.intent_out, kIntentSaturation);
    set_slot_intent_out(&s, kSourceSlot, kIntentRelative);
    EXPECT_EQ(s.embedded_node.intent_out, kIntentRelative);
    EXPECT_EQ(s.nodes[0].intent_out, kIntentSaturation);
    // Without consistency the slot before keeps its intent; a slot without a node takes nothing.
    s.intent_consistency = false;
    set_slot_intent_in(&s, 2, kIntentPerceptual);
    EXPECT_EQ(s.nodes[1].intent_out, kIntentAbsolute);
    // chain(2) has nodes up to slot 2, so slot 3 has none and the count stays 3.
    set_slot_intent_in(&s, 3, kIntentAbsolute);
    EXPECT_EQ(s.get_node_count(), 3);
}

TEST(ChainEdit, IntentLetters)
{
    const std::pair<Intent, char> cases[] = {
        {kIntentPerceptual, 'P'}, {kIntentRelative, 'R'}, {kIntentSaturation, 'S'}, {kIntentAbsolute, 'A'}};
    for (const auto& [intent, letter] : cases) {
        EXPECT_EQ(intent_letter(intent), letter);
        EXPECT_EQ(intent_by_letter(letter), intent);
    }
    // 4 lies outside the four intents and gives no letter. An unknown letter and the zero char
    // give an intent that tests false.
    EXPECT_EQ(intent_letter(4), 0);
    EXPECT_FALSE(intent_by_letter('X'));
    EXPECT_FALSE(intent_by_letter(0));
}

} // namespace
