#pragma once
// Editing a proof's chain by slots, as the profile-setting panel and veriglow-proof's chain
// options both do: slot 0 is the source, slots 1 to 3 the proof profiles (nodes 1 to 3). A slot
// holds a node, is the next free one (it can take a new profile), or lies beyond that.
#include "documents/profile_setting.h"

#include <optional>
#include <vector>

namespace vemoraVeriglow {

using vemora::cms::vemICC::kColorSpaceClass;
using vemora::cms::vemICC::kDisplayClass;
using vemora::cms::vemICC::kInputClass;
using vemora::cms::vemICC::kIntentAbsolute;
using vemora::cms::vemICC::kIntentPerceptual;
using vemora::cms::vemICC::kIntentRelative;
using vemora::cms::vemICC::kIntentSaturation;
using vemora::cms::vemICC::kOutputClass;

constexpr long kSourceSlot = 0;
constexpr long kSlotCount = 4; // the source and three proof profiles

enum class SlotState { filled, nextFree, beyond };
SlotState slot_state(const ProfileSetting& setting, long slot);

// The profile classes a slot offers: input, display, output and colour space profiles for the
// source; display, output and colour space profiles for a proof profile.
const std::vector<ProfileClass>& slot_profile_classes(long slot);
// The colour spaces a slot offers: the chain's own for the source, RGB, CMYK and grey for a proof.
std::vector<vemora::ColorMode> slot_colour_spaces(const ProfileSetting& setting, long slot);

// A profile chosen for a slot. A filled slot takes the new profile and keeps its intents and
// compensation; the next free slot appends a node with the profile's default intent as both
// intents (consistency then applies). False, and nothing changed, for a slot beyond that.
bool set_slot_profile(ProfileSetting* setting, const ProfilePack& pack, long slot);
// The none item of a proof slot: the slot and every later one go. The source never goes.
void drop_slot(ProfileSetting* setting, long slot);

// The node a slot's intents belong to: the embedded profile's for the source while it is used,
// else node `slot`; null when the slot holds no node.
PNodeSetting* slot_node(ProfileSetting* setting, long slot);
// The intent into a proof slot's profile; with consistency on, the slot before follows it.
void set_slot_intent_in(ProfileSetting* setting, long slot, Intent intent);
// The intent out of a slot's profile (the source's, or the embedded profile's while it is used).
void set_slot_intent_out(ProfileSetting* setting, long slot, Intent intent);

// The letter an intent is shown by: P, R, S, A; 0 for any other value.
char intent_letter(Intent intent);
std::optional<Intent> intent_by_letter(char letter);

} // namespace vemoraVeriglow
