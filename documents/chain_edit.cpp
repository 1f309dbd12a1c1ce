/*
 * Maps the chain's four slots onto a ProfileSetting's node list. slot_state compares a slot with
 * the node count, and the setters use it, directly or through slot_node, to touch only filled
 * slots or, for a new profile, the next free one. Intent edits go to the node slot_node picks,
 * which is the embedded node for the source while it is used. Intents turn into the letters P, R,
 * S, A and back by their index in one string.
 */
#include "documents/chain_edit.h"

#include <cstring>

namespace vemoraVeriglow {

namespace {

constexpr char kIntentLetters[] = "PRSA"; // by intent number

} // namespace

SlotState slot_state(const ProfileSetting& setting, long slot)
{
    const long count = setting.get_node_count();
    // With two nodes, slots 0 and 1 are filled, 2 is next free and 3 lies beyond.
    return slot < count ? SlotState::filled : slot == count ? SlotState::nextFree : SlotState::beyond;
}

const std::vector<ProfileClass>& slot_profile_classes(long slot)
{
    static const std::vector<ProfileClass> source = {kInputClass, kDisplayClass, kOutputClass, kColorSpaceClass};
    static const std::vector<ProfileClass> proof = {kDisplayClass, kOutputClass, kColorSpaceClass};
    return slot == kSourceSlot ? source : proof;
}

std::vector<vemora::ColorMode> slot_colour_spaces(const ProfileSetting& setting, long slot)
{
    if (slot == kSourceSlot)
        return {setting.color_mode};
    // A grey output profile proofs black-and-white printing (a newspaper).
    return {vemora::colorModeRGB, vemora::colorModeCMYK, vemora::colorModeGray};
}

bool set_slot_profile(ProfileSetting* setting, const ProfilePack& pack, long slot)
{
    // The negative check comes first, since slot_state calls any negative slot filled.
    if (slot < 0 || slot >= kSlotCount || slot_state(*setting, slot) == SlotState::beyond)
        return false;
    setting->set_profile(pack, slot);
    return true;
}

void drop_slot(ProfileSetting* setting, long slot)
{
    setting->set_none_profile(slot);
}

PNodeSetting* slot_node(ProfileSetting* setting, long slot)
{
    // Checked before the node count, so the source reaches the embedded node even when the node
    // list is empty.
    if (slot == kSourceSlot && setting->use_embedded)
        return &setting->embedded_node;
    if (slot < 0 || slot_state(*setting, slot) != SlotState::filled)
        return nullptr;
    return &setting->nodes[static_cast<std::size_t>(slot)];
}

void set_slot_intent_in(ProfileSetting* setting, long slot, Intent intent)
{
    if (slot == kSourceSlot)
        return; // the source is converted out of only
    if (PNodeSetting* node = slot_node(setting, slot)) {
        node->intent_in = intent;
        setting->update_consistency_intent();
    }
}

void set_slot_intent_out(ProfileSetting* setting, long slot, Intent intent)
{
    if (PNodeSetting* node = slot_node(setting, slot))
        node->intent_out = intent;
}

char intent_letter(Intent intent)
{
    return intent <= kIntentAbsolute ? kIntentLetters[intent] : 0;
}

std::optional<Intent> intent_by_letter(char letter)
{
    // A zero letter is refused first, because strchr would find the terminator and yield index 4.
    if (letter)
        if (const char* p = std::strchr(kIntentLetters, letter))
            return static_cast<Intent>(p - kIntentLetters);
    return std::nullopt;
}

} // namespace vemoraVeriglow
