/*
 * Runs the profile-setting panel. The constructor copies the front proof's chain, or its
 * comparison chain, into both edit_setting and saved_setting, builds the source and proof
 * catalogues, and draws every control from edit_setting through update_panel. Each command or
 * intent-menu choice changes edit_setting through the chain_edit helpers, redraws the affected
 * controls and calls preview. preview puts the edited chain on the proof while the preview box is
 * on, and puts the saved chain back once when the box is turned off. popup_items keeps each
 * pop-up's previous item, so a choice that fails can be undone; OK keeps edit_setting, and Cancel
 * restores saved_setting when the proof shows something else.
 */
#include "panels/profile_setting_panel.h"

#include "app/application.h"
#include "shell/string_table.h"
#include "documents/windows/proof_manager.h"
#include "panels/panels.h"
#include "panels/profile_menus.h"
#include "toolkit/carbon_helpers.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

// String table ids of the panel's texts; kSourceLabelString is offset by the slot, and
// kPerceptualString by the intent's value.
enum StringId : long {
    kConsistencyString = 2300,
    kEmbeddedString = 2301,
    kNativeRGBString = 2302,
    kLabSourceString = 2303,
    kInputClassString = 2310,
    kDisplayClassString = 2311,
    kOutputClassString = 2312,
    kColorSpaceClassString = 2313,
    kPreviewString = 2314,
    kTitleString = 2315,
    kSecondTitleString = 2529, // "Profile Settings: Second Proof"
    kPaperWhiteString = 2316,
    kBlackInkString = 2317,
    kBPCString = 2318,
    kSourceLabelString = 2320, // 2321 to 2323: proof slots 1 to 3
    kProfileHeadString = 2324,
    kIntentHeadString = 2325,
    kColourHeadString = 2326,
    kClassHeadString = 2327,
    kIntentInHelpString = 2328,
    kIntentOutHelpString = 2329,
    kRGBString = 3500,
    kCMYKString = 3501,
    kLabString = 3502,
    kGrayString = 3503,
    kPerceptualString = 3600,
};

// The intents of an intent button's menu items 1 to 4, and their texts.
constexpr Intent kMenuIntents[] = {kIntentPerceptual, kIntentSaturation, kIntentRelative, kIntentAbsolute};

// The intent buttons in the order their menus are searched.
constexpr int32_t kIntentButtons[] = {22, 30, 32, 40, 42, 50, 52};

// What native RGB display turns off: everything but its own box, OK and Cancel.
constexpr int32_t kNativeDisabled[] = {10, 20, 21, 31, 41, 51, 22, 32, 42, 52, 30, 40, 50, 23,
                                       33, 43, 24, 34, 44, 54, 25, 35, 45, 55, 90, 100, 101};

// The text of a value by a table of string ids; empty for a value the table lacks.
template <class Value, std::size_t N>
UniString name_of(const std::pair<Value, long> (&names)[N], Value value)
{
    for (const auto& [v, string] : names)
        if (v == value)
            return get_string_by_id(string);
    // A value the table lacks, such as colorModeUndefined, gives an empty text, so the static text
    // is cleared.
    return UniString();
}

} // namespace

// The source row has no in-intent button and no compensation box, so those fields are 0. Proof
// slot k offsets every id by (k - 1) * 10: slot 2 gives pop-up 41, intents 40 and 42, texts 44 and
// 45, and box 33 (kProofBPCBox 23 plus 10).
VG_ProfSettingPanel::SlotControls VG_ProfSettingPanel::slot_controls(long slot)
{
    if (slot == kSourceSlot)
        return {kSourcePopup, 0, kSourceOutIntent, kSourceColourText, kSourceClassText, 0};
    const int32_t c = int32_t(slot - 1) * 10;
    return {kProofPopup + c, kProofInIntent + c, kProofOutIntent + c, kProofColourText + c, kProofClassText + c,
            kProofBPCBox + c};
}

// Item numbers outside 1 to 4 fall back to perceptual; in the reverse lookup, an intent missing
// from kMenuIntents answers item 1.
Intent VG_ProfSettingPanel::get_intent_by_menu_item(int32_t item)
{
    return item >= 1 && item <= 4 ? kMenuIntents[item - 1] : kIntentPerceptual;
}

int32_t VG_ProfSettingPanel::get_menu_item_by_intent(Intent intent)
{
    for (int32_t item = 1; item <= 4; ++item)
        if (kMenuIntents[item - 1] == intent)
            return item;
    return 1;
}

// Without an application, manager, active proof or proof window, this returns before loading the
// window, so built_ stays false and the destructor does nothing.
VG_ProfSettingPanel::VG_ProfSettingPanel(bool second) : second_(second)
{
    VG_Application* app = VG_Application::get_ptr();
    manager = app ? app->get_manager() : nullptr;
    proof = manager ? manager->get_active_proof() : nullptr;
    if (!proof || !proof->window)
        return;
    proof_window = proof->window;
    was_comparing_ = proof->comparing;
    // The second panel starts from compare_setting only when the proof is already compared;
    // otherwise both chains start as a copy of the proof's own. shows_saved starts true because
    // nothing has been previewed yet.
    saved_setting = edit_setting = second_ && proof->comparing ? proof->compare_setting : proof->setting;
    shows_saved = true;

    ProfileGroups catalogue;
    build_profile_catalogue(&catalogue, app->get_lang());
    // The catalogue menus of proof slots 1 to 3 all come from proof_group, which is grouped by
    // slot 1's classes.
    trait_profile_list_group_by_class(&source_group, catalogue, slot_profile_classes(kSourceSlot));
    trait_profile_list_group_by_class(&proof_group, catalogue, slot_profile_classes(1));

    if (!load_panel_window(this, kProfileSettingWindowParam))
        return;
    built_ = true;
    arrange_panel_language();
    add_event({{pf::kEventClassCommand, pf::kEventCommandProcess},
               {pf::kEventClassMenu, pf::kEventMenuEndTracking},
               {pf::kEventClassKeyboard, pf::kEventRawKeyDown}});
    // Paired with end_editing_dialog in the destructor, which runs only once built_ is set.
    begin_editing_dialog(ProofUse::usable);
    // The intent menus must be filled before update_panel, because its set_intent_button calls
    // select an item in each menu.
    build_intent_button_menu();
    update_panel();
}

VG_ProfSettingPanel::~VG_ProfSettingPanel()
{
    if (is_built())
        end_editing_dialog(ProofUse::usable);
}

pf::ControlRef VG_ProfSettingPanel::control(int32_t id)
{
    return get_control_by_id(window_, kSignature, id);
}

// A box counts as on only at value 1; any other value reads as off.
bool VG_ProfSettingPanel::is_on(int32_t id)
{
    return pf::GetControl32BitValue(control(id)) == 1;
}

void VG_ProfSettingPanel::arrange_panel_language()
{
    set_title(get_string_by_id(second_ ? kSecondTitleString : kTitleString));
    // The three compensation boxes are kProofBPCBox plus 0, 10 and 20, one for each proof slot.
    const std::pair<int32_t, long> texts[] = {
        {kConsistencyBox, kConsistencyString},
        {kEmbeddedBox, kEmbeddedString},
        {kNativeRGBBox, kNativeRGBString},
        {kCancelButton, kCancelString},
        {kOKButton, kOKString},
        {kPreviewBox, kPreviewString},
        {kSimulatePaperWhiteBox, kPaperWhiteString},
        {kSimulateBlackInkBox, kBlackInkString},
        {kProofBPCBox, kBPCString},
        {kProofBPCBox + 10, kBPCString},
        {kProofBPCBox + 20, kBPCString},
        {kProfileHead, kProfileHeadString},
        {kIntentHead, kIntentHeadString},
        {kColourHead, kColourHeadString},
        {kClassHead, kClassHeadString},
    };
    for (const auto& [id, string] : texts)
        set_control_title_string_by_id(window_, kSignature, id, get_string_by_id(string));
    // Slot labels use control kSlotLabel plus the slot (11 to 14) and string kSourceLabelString
    // plus the slot.
    for (long slot = 0; slot < kSlotCount; ++slot) {
        const UniString label = get_string_by_id(kSourceLabelString + slot);
        set_control_title_string_by_id(window_, kSignature, kSlotLabel + int32_t(slot), label);
        // An intent button is named by its row and its direction, for the tool tip and screen readers.
        std::string row = label.toUTF8();
        row.erase(std::remove(row.begin(), row.end(), '&'), row.end());
        const SlotControls c = slot_controls(slot);
        // The source row's intent_in is 0, so only its out button gets help text.
        if (c.intent_in)
            pf::SetControlHelpText(control(c.intent_in),
                                   UniString::fromUTF8(row + " " + get_string_by_id(kIntentInHelpString).toUTF8()));
        pf::SetControlHelpText(control(c.intent_out),
                               UniString::fromUTF8(row + " " + get_string_by_id(kIntentOutHelpString).toUTF8()));
    }
}

void VG_ProfSettingPanel::build_intent_button_menu()
{
    // Each of the seven buttons gets the four intents in kMenuIntents order, so menu item n is
    // kMenuIntents[n - 1]. Each item sends kCommandIntentChosen, which check_intent_button_event
    // maps back to its button.
    for (int32_t id : kIntentButtons) {
        pf::ControlRef button = control(id);
        pf::MenuRef menu = get_menu_bevel_button(button);
        clear_menu_item(menu);
        for (Intent intent : kMenuIntents)
            pf::AppendMenuItemText(menu, get_string_by_id(kPerceptualString + long(intent)), kCommandIntentChosen);
        set_intent_button(id, kIntentPerceptual);
    }
}

void VG_ProfSettingPanel::set_intent_button(int32_t id, Intent intent)
{
    pf::ControlRef button = control(id);
    const char letter = intent_letter(intent);
    // The button's title is the intent's single letter, or empty when intent_letter answers 0.
    pf::SetControlTitle(button, UniString::fromUTF8(letter ? std::string(1, letter) : std::string()));
    set_bevel_button_item_number(button, int16_t(get_menu_item_by_intent(intent)));
}

void VG_ProfSettingPanel::update_color_name(int32_t id, ColorMode mode)
{
    const std::pair<ColorMode, long> names[] = {
        {colorModeRGB, kRGBString}, {colorModeCMYK, kCMYKString}, {colorModeLab, kLabString}, {colorModeGray, kGrayString}};
    set_statictext_string(control(id), name_of(names, mode));
}

void VG_ProfSettingPanel::update_class_name(int32_t id, ProfileClass profileClass)
{
    const std::pair<ProfileClass, long> names[] = {{kInputClass, kInputClassString},
                                                   {kDisplayClass, kDisplayClassString},
                                                   {kOutputClass, kOutputClassString},
                                                   {kColorSpaceClass, kColorSpaceClassString}};
    set_statictext_string(control(id), name_of(names, profileClass));
}

void VG_ProfSettingPanel::update_panel()
{
    const ProfileSetting& s = edit_setting;
    pf::EnableControl(control(kConsistencyBox));
    pf::SetControl32BitValue(control(kConsistencyBox), s.intent_consistency);
    const std::pair<int32_t, std::pair<bool, bool>> boxes[] = {
        {kNativeRGBBox, {s.native_rgb_allowed, s.native_rgb_on}},
        {kEmbeddedBox, {s.has_embedded, s.use_embedded}},
    };
    // A box is enabled only when its option is available, and checked only when the option is both
    // available and on. For example, has_embedded false leaves the embedded box unchecked even
    // when use_embedded is true.
    for (const auto& [id, state] : boxes) {
        pf::ControlRef box = control(id);
        state.first ? pf::EnableControl(box) : pf::DisableControl(box);
        pf::SetControl32BitValue(box, state.first && state.second);
    }
    update_first_profile_menu();
    for (long slot = 1; slot < kSlotCount; ++slot)
        update_profile_menu(slot);
    for (int32_t id : {kSimulatePaperWhiteBox, kSimulateBlackInkBox, kPreviewBox})
        pf::EnableControl(control(id));
    pf::SetControl32BitValue(control(kSimulatePaperWhiteBox), s.simulate == kSimulatePaperWhite);
    pf::SetControl32BitValue(control(kSimulateBlackInkBox), s.simulate == kSimulateBlackInk);
    // Native RGB is applied last because the steps above enable controls it has to turn off.
    if (s.native_rgb_on)
        disable_control_by_native_rgb();
    // The pop-ups' items now: what the next choice is compared with.
    store_popup_items();
}

void VG_ProfSettingPanel::disable_control_by_native_rgb()
{
    for (int32_t id : kNativeDisabled)
        pf::DisableControl(control(id));
}

// The source pop-up has three cases. A Lab chain shows one disabled Lab item with no profile or
// intent. An embedded profile shows only its description, disabled. Otherwise the first node gets
// the catalogue menu with a load item and no none item. With neither embedded use nor nodes,
// nothing past the menu is redrawn.
void VG_ProfSettingPanel::update_first_profile_menu()
{
    const ProfileSetting& s = edit_setting;
    const SlotControls c = slot_controls(kSourceSlot);
    pf::ControlRef popup = control(c.popup);
    pf::MenuRef menu = get_menu_pupup_button(popup);
    if (s.color_mode == colorModeLab) {
        clear_menu_item(menu);
        append_menu_item(menu, get_string_by_id(kLabSourceString));
        set_popup_button_item_number(popup, 1);
        pf::DisableControl(popup);
        update_color_name(c.colour, colorModeLab);
        update_class_name(c.profile_class, 0);
        pf::SetControlTitle(control(c.intent_out), UniString());
        pf::DisableControl(control(c.intent_out));
        return;
    }
    const PNodeSetting* source = nullptr;
    if (s.use_embedded) {
        source = &s.embedded_node;
        clear_menu_item(menu);
        append_menu_item(menu, source->pack.description);
        set_popup_button_item_number(popup, 1);
        pf::DisableControl(popup);
    } else if (!s.nodes.empty()) {
        source = &s.nodes[0];
        pf::EnableControl(popup);
        build_profile_menu(popup, slot_colour_spaces(s, kSourceSlot), false, true, source->pack.description, source_group);
        select_popup_profile(popup, source_group, source->pack.description, source->pack.location);
    }
    if (!source)
        return;
    // A node without a loaded profile shows no colour space, since colorModeUndefined is not in
    // the names table.
    update_color_name(c.colour, source->pack.profile.isNull() ? colorModeUndefined : source->pack.profile->getDCSColor());
    update_class_name(c.profile_class, source->pack.profile_class);
    set_intent_button(c.intent_out, source->intent_out);
    // Under intent consistency the source's out intent follows slot 1's in intent, so its button
    // is disabled once a proof node exists (two or more nodes).
    const bool follows = s.intent_consistency && s.get_node_count() >= 2;
    follows ? pf::DisableControl(control(c.intent_out)) : pf::EnableControl(control(c.intent_out));
}

// A slot in the beyond state gets an empty, disabled pop-up. Any other unfilled slot gets the menu
// with the none item selected. A filled slot gets its profile selected, or none when no catalogue
// item matches it.
void VG_ProfSettingPanel::update_profile_menu(long slot)
{
    const ProfileSetting& s = edit_setting;
    const SlotControls c = slot_controls(slot);
    pf::ControlRef popup = control(c.popup);
    const SlotState state = slot_state(s, slot);
    if (state == SlotState::beyond) {
        clear_menu_item(get_menu_pupup_button(popup));
        pf::DisableControl(popup);
        set_popup_button_item_number(popup, kProofNoneItem);
    } else {
        const UniString current =
            state == SlotState::filled ? s.nodes[std::size_t(slot)].pack.description : UniString();
        build_profile_menu(popup, slot_colour_spaces(s, slot), true, true, current, proof_group);
        pf::EnableControl(popup);
        if (state != SlotState::filled ||
            !select_popup_profile(popup, proof_group, current, s.nodes[std::size_t(slot)].pack.location))
            set_popup_button_item_number(popup, kProofNoneItem);
    }
    if (state == SlotState::filled) {
        const PNodeSetting& node = s.nodes[std::size_t(slot)];
        pf::EnableControl(control(c.intent_in));
        set_intent_button(c.intent_in, node.intent_in);
        pf::EnableControl(control(c.intent_out));
        set_intent_button(c.intent_out, node.intent_out);
        // Under consistency each node's out intent is driven by the next node's in intent, so only
        // the last node keeps an editable one. With three nodes (source, slot 1 and slot 2), slot
        // 1's out button is disabled and slot 2's stays enabled.
        if (s.intent_consistency && slot != s.get_node_count() - 1)
            pf::DisableControl(control(c.intent_out));
        update_color_name(c.colour, node.pack.profile.isNull() ? colorModeUndefined : node.pack.profile->getDCSColor());
        update_class_name(c.profile_class, node.pack.profile_class);
        for (int32_t id : {c.colour, c.profile_class}) {
            pf::ShowControl(control(id));
            pf::EnableControl(control(id));
        }
        update_bpc_box(slot);
    } else {
        // An unfilled slot shows no intents, no colour or class text, and a compensation box that
        // is off and disabled.
        for (int32_t id : {c.intent_out, c.intent_in}) {
            pf::SetControlTitle(control(id), UniString());
            pf::DisableControl(control(id));
        }
        pf::HideControl(control(c.colour));
        pf::HideControl(control(c.profile_class));
        pf::SetControl32BitValue(control(c.bpc), 0);
        pf::DisableControl(control(c.bpc));
    }
}

void VG_ProfSettingPanel::update_bpc_box(long slot)
{
    // The node keeps the user's choice while absolute rendering makes it moot; the box shows
    // what the proof does.
    const PNodeSetting& node = edit_setting.nodes[std::size_t(slot)];
    const bool allowed = compensation_allowed(node);
    const int32_t box = slot_controls(slot).bpc;
    // For example, node.bpc true while compensation is not allowed shows the box off; once
    // compensation is allowed again, the box shows on because the node still holds true.
    pf::SetControl32BitValue(control(box), allowed && node.bpc);
    if (allowed)
        pf::EnableControl(control(box));
    else
        pf::DisableControl(control(box));
}

void VG_ProfSettingPanel::store_popup_items()
{
    // popup_items[slot] is the item that process_menu treats as the previous choice. It is used to
    // detect no change and to restore the pop-up after a failed load or open.
    for (long slot = 0; slot < kSlotCount; ++slot)
        popup_items[slot] = pf::GetControl32BitValue(control(slot_controls(slot).popup));
}

// The panel keeps plain pointers to the proof and its window. The proof counts as open only while
// the manager still maps proof_window to this same proof object.
bool VG_ProfSettingPanel::proof_is_open() const
{
    if (!manager)
        return false;
    const auto found = manager->proofs.find(proof_window);
    return found != manager->proofs.end() && &found->second == proof;
}

pf::OSStatus VG_ProfSettingPanel::handle_event_self(pf::EventHandlerCallRef, pf::EventRef event)
{
    uint32_t command = 0;
    // A command or dialog key that arrives after the proof has closed closes the panel instead of
    // editing the proof.
    const bool isCommand = get_event_command(command, event) || dialog_key_command(event, &command);
    if (isCommand && !proof_is_open()) {
        request_to_close(); // its proof was closed: nothing left to edit
        return pf::eventNotHandledErr;
    }
    // Intent menu items send kCommandIntentChosen, which do_command ignores and
    // check_intent_button_event handles with the sending control.
    if (get_event_command(command, event)) {
        do_command(command);
        check_intent_button_event(command, event_get_control(event));
    } else if (dialog_key_command(event, &command)) {
        do_command(command);
    } else if (is_event_class(pf::kEventClassMenu, pf::kEventMenuEndTracking, event)) {
        store_popup_items();
        // Records which pop-up's list just closed, so the command that follows counts as a choice
        // made in the list.
        lists_.tracking_ended(event_get_control(event));
    } else if (is_event_class(pf::kEventClassWindow, pf::kEventWindowClose, event)) {
        // Answering noErr consumes the close request.
        return pf::noErr; // only OK and Cancel close the panel
    }
    return pf::eventNotHandledErr;
}

void VG_ProfSettingPanel::do_command(uint32_t command)
{
    // Pop-up commands take kSlotCount consecutive codes starting at kCommandSourcePopup; the
    // offset is the slot.
    if (command >= kCommandSourcePopup && command < kCommandSourcePopup + kSlotCount) {
        process_menu(long(command - kCommandSourcePopup));
        return;
    }
    // VG03 to VG05 belong to the compensation boxes of proof slots 1 to 3. An empty slot has no
    // node, so only the preview runs.
    if (command >= kCommandBPC1 && command <= kCommandBPC1 + 2) {
        const long slot = long(command - kCommandBPC1) + 1;
        if (PNodeSetting* node = slot_node(&edit_setting, slot))
            node->bpc = is_on(slot_controls(slot).bpc);
        preview();
        return;
    }
    switch (command) {
    case kCommandConsistency:
        set_intent_consistency(is_on(kConsistencyBox));
        preview();
        break;
    // Switching the embedded profile or native RGB changes which controls apply, so the whole
    // panel is redrawn before the preview.
    case kCommandEmbedded:
        edit_setting.use_embedded = is_on(kEmbeddedBox);
        update_panel();
        preview();
        break;
    case kCommandNativeRGB:
        edit_setting.native_rgb_on = is_on(kNativeRGBBox);
        update_panel();
        preview();
        break;
    case kCommandPreview: preview(); break;
    case kCommandSimulatePaperWhite:
        // The two simulations exclude each other: turning one on clears the other box, and turning
        // either off gives kSimulateNone.
        if (is_on(kSimulatePaperWhiteBox))
            pf::SetControl32BitValue(control(kSimulateBlackInkBox), 0);
        set_simulate(is_on(kSimulatePaperWhiteBox) ? kSimulatePaperWhite : kSimulateNone);
        break;
    case kCommandSimulateBlackInk:
        if (is_on(kSimulateBlackInkBox))
            pf::SetControl32BitValue(control(kSimulatePaperWhiteBox), 0);
        set_simulate(is_on(kSimulateBlackInkBox) ? kSimulateBlackInk : kSimulateNone);
        break;
    case kCommandOK:
        // OK puts the edited chain even when the preview already shows it. The window toggles are
        // then drawn from the proof's own chain.
        put_setting(edit_setting, false);
        update_image_view();
        update_window_simulate_button_image(proof->setting);
        request_to_close();
        break;
    case kCommandCancel:
        // Cancel restores saved_setting only when the proof is showing the edit, or when a second
        // chain was started on an uncompared proof. In that case put_setting with saved true ends
        // the comparison.
        if (!shows_saved || (second_ && !was_comparing_)) {
            put_setting(saved_setting, true);
            update_image_view();
        }
        update_window_simulate_button_image(proof->setting);
        request_to_close();
        break;
    default: break;
    }
}

void VG_ProfSettingPanel::set_simulate(int32_t mode)
{
    edit_setting.simulate = mode;
    update_window_simulate_button_image(edit_setting);
    preview();
}

// A choice equal to the previous item returns at once. The load item opens the file dialog, a
// proof slot's none item drops the slot, and any other item opens that catalogue profile. A load
// or open that fails puts the pop-up back on the previous item.
void VG_ProfSettingPanel::process_menu(long slot)
{
    pf::ControlRef popup = control(slot_controls(slot).popup);
    int32_t chosen = pf::GetControl32BitValue(popup);
    const int32_t before = popup_items[slot];
    // Called on every pop-up command, so an old end of tracking never counts for a later arrow
    // key.
    const bool inList = lists_.chosen_in_list(popup);
    const bool source = slot == kSourceSlot;
    const int32_t loadItem = source ? kSourceLoadItem : kProofLoadItem;
    // An arrow key on the closed pop-up passes the load item by: only a choice in the list loads.
    if (chosen == loadItem && !inList)
        chosen = step_past_load_item(popup, chosen, before);
    if (chosen == before)
        return;
    if (chosen == loadItem) {
        if (load_profile(slot))
            preview();
        else
            set_popup_button_item_number(popup, before);
    } else if (!source && chosen == kProofNoneItem) {
        // drop_slot changes the chain's length, so the whole panel is redrawn.
        drop_slot(&edit_setting, slot);
        update_panel();
        preview();
    } else {
        ProfileItem item;
        if (get_profile_item_by_popup_control(&item, source ? source_group : proof_group, popup) &&
            open_into_slot(item.location, slot))
            preview();
        else
            set_popup_button_item_number(popup, before); // a profile that cannot be opened changes nothing
    }
    // Recorded after update_panel has rebuilt the menus, so the next comparison uses the item now
    // shown.
    store_popup_items();
}

// The file dialog offers only profiles of the slot's colour spaces and classes; cancelling answers
// false.
bool VG_ProfSettingPanel::load_profile(long slot)
{
    ProfileItem item;
    return dialog_choose_profile(&item, slot_colour_spaces(edit_setting, slot), slot_profile_classes(slot)) &&
           open_into_slot(item.location, slot);
}

// Any exception while loading the pack counts as a profile that cannot be opened. When
// set_slot_profile refuses the pack, the panel is not redrawn.
bool VG_ProfSettingPanel::open_into_slot(const FileLocation& location, long slot)
{
    ProfilePack pack;
    try {
        if (!manager->get_profile_pack_by_location(&pack, location, 0))
            return false;
    } catch (...) {
        return false;
    }
    if (!set_slot_profile(&edit_setting, pack, slot))
        return false;
    update_panel();
    return true;
}

// Maps an intent button's choice to a slot. Id 22 is the source's out intent; any other id gives
// slot (id - 30) / 10 + 1, so 30 and 32 give 1 and 42 gives 2. Comparing with that slot's out id
// tells the out button from the in button.
void VG_ProfSettingPanel::check_intent_button_event(uint32_t command, pf::ControlRef sender)
{
    if (command != kCommandIntentChosen || !sender)
        return;
    const int32_t* found = std::find_if(std::begin(kIntentButtons), std::end(kIntentButtons),
                                        [&](int32_t id) { return control(id) == sender; });
    if (found == std::end(kIntentButtons))
        return;
    const int32_t id = *found;
    const Intent intent = get_intent_by_menu_item(pf::GetControl32BitValue(sender));
    const long slot = id == kSourceOutIntent ? kSourceSlot : long(id - kProofInIntent) / 10 + 1;
    if (id == kSourceOutIntent || id == slot_controls(slot).intent_out) {
        set_slot_intent_out(&edit_setting, slot, intent);
    } else {
        set_slot_intent_in(&edit_setting, slot, intent);
        // Under consistency, slot k's in intent is also slot k - 1's out intent, so that button
        // shows it too; for slot 1 this is the source's out button. The compensation box is
        // redrawn because the in intent decides whether compensation is allowed.
        if (edit_setting.intent_consistency)
            set_intent_button(slot_controls(slot - 1).intent_out, intent);
        update_bpc_box(slot);
    }
    set_intent_button(id, intent);
    preview();
}

void VG_ProfSettingPanel::set_intent_consistency(bool on)
{
    // update_consistency_intent rewrites the chain's intents to follow the rule before the redraw
    // disables the driven buttons.
    edit_setting.intent_consistency = on;
    edit_setting.update_consistency_intent();
    update_panel();
}

void VG_ProfSettingPanel::preview()
{
    // With the box on, the proof shows the edit. With it off, the saved chain is put back once,
    // and shows_saved keeps it from being put back again.
    if (is_on(kPreviewBox)) {
        put_setting(edit_setting, false);
        shows_saved = false;
        update_image_view();
    } else if (!shows_saved) {
        put_setting(saved_setting, true);
        shows_saved = true;
        update_image_view();
    }
}

void VG_ProfSettingPanel::put_setting(const ProfileSetting& setting, bool saved)
{
    // The first chain is copied into the proof, and its link is rebuilt from it.
    if (!second_) {
        proof->setting = setting;
        proof->update_link();
        return;
    }
    // The second chain: back to no comparison when there was none before and the edit is undone.
    manager->set_compare(proof, saved && !was_comparing_ ? nullptr : &setting);
}

void VG_ProfSettingPanel::update_image_view()
{
    manager->update_proof_window(proof);
}

// The window's simulation toggles are drawn from the given chain. set_simulate passes the edit so
// they follow it at once; OK and Cancel pass the proof's chain.
void VG_ProfSettingPanel::update_window_simulate_button_image(const ProfileSetting& setting)
{
    if (second_)
        return; // the window's toggles are the proof's own chain
    VGImageScrollWindowC1* window = proof->window;
    window->set_simulate_white_black_toggle(setting.simulate == kSimulatePaperWhite);
    window->set_simulate_black_ink_toggle(setting.simulate == kSimulateBlackInk);
}

} // namespace vemoraVeriglow
