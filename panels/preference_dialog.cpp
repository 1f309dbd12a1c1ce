#include "panels/preference_dialog.h"

#include "app/application.h"
#include "app/preferences.h"
#include "app/string_table.h"
#include "panels/panels.h"
#include "panels/profile_menus.h"
#include "toolkit/carbon_helpers.h"

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

enum StringId : long {
    kTitleString = 2000,
    kSourceTitleString = 2010,
    kRGBLabelString = 2011,
    kCMYKLabelString = 2012,
    kGrayLabelString = 2013,
    kInterfaceTitleString = 2020,
    kLanguageLabelString = 2021,
};

// A default source profile may be an input, display, output or colour space profile.
const std::vector<cms::vemICC::ProfileClass> kSourceClasses = {kInputClass, kDisplayClass, kOutputClass,
                                                               kColorSpaceClass};

ProfileItem itemAt(const FileLocation& location)
{
    ProfileItem item;
    if (!make_profile_item_by_loc(&item, location))
        item = ProfileItem();
    return item;
}

} // namespace

VG_PreferenceDlg::VG_PreferenceDlg()
{
    VG_Application* app = VG_Application::get_ptr();
    const VG_Preference* preference = get_preference();
    if (!app || !preference)
        return;
    rgb_item_ = itemAt(preference->get_default_rgb_profile());
    cmyk_item_ = itemAt(preference->get_default_cmyk_profile());
    gray_item_ = itemAt(preference->get_default_gray_profile());
    if (!load_panel_window(this, kPreferencesWindowParam))
        return;
    built_ = true;
    refresh_preference_by_language();

    ProfileGroups groups(1);
    build_generic_profile_item_list(&groups.front());
    if (groups.front().empty())
        groups.clear();
    cms::vemICC::build_profile_list_group(&groups, app->get_lang());
    trait_profile_list_group_by_class(&catalogue_, groups, kSourceClasses);

    build_popup(rgb_source());
    build_popup(cmyk_source());
    build_popup(gray_source());
    pf::ControlRef language = get_control_by_id(window_, kSignature, kLanguagePopup);
    pf::MenuRef menu = get_menu_pupup_button(language);
    clear_menu_item(menu);
    for (const auto& [region, name] : get_string_regions())
        if (region > 0)
            append_menu_item(menu, name);
    set_popup_button_item_number(language, preference->region);
    store_popup_items();

    add_event({{pf::kEventClassCommand, pf::kEventCommandProcess},
               {pf::kEventClassMenu, pf::kEventMenuEndTracking},
               {pf::kEventClassKeyboard, pf::kEventRawKeyDown}});
    begin_editing_dialog();
}

VG_PreferenceDlg::~VG_PreferenceDlg()
{
    if (is_built())
        end_editing_dialog();
}

void VG_PreferenceDlg::refresh_preference_by_language()
{
    set_title(get_string_by_id(kTitleString));
    const std::pair<int32_t, long> texts[] = {
        {kSourceTitle, kSourceTitleString},       {kRGBLabel, kRGBLabelString},
        {kCMYKLabel, kCMYKLabelString},           {kGrayLabel, kGrayLabelString},
        {kInterfaceTitle, kInterfaceTitleString},
        {kLanguageLabel, kLanguageLabelString},   {kOKButton, kOKString},
        {kCancelButton, kCancelString},
    };
    for (const auto& [id, string] : texts)
        set_control_title_string_by_id(window_, kSignature, id, get_string_by_id(string));
}

void VG_PreferenceDlg::build_popup(const Source& source)
{
    pf::ControlRef popup = get_control_by_id(window_, kSignature, source.popup);
    build_profile_menu(popup, {source.color}, false, true, source.item->description, catalogue_);
    set_popup_item_by_text(popup, source.item->description);
}

void VG_PreferenceDlg::store_popup_items()
{
    popup_items_[0] = pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kRGBPopup));
    popup_items_[1] = pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kCMYKPopup));
    popup_items_[2] = pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kGrayPopup));
}

pf::OSStatus VG_PreferenceDlg::handle_event_self(pf::EventHandlerCallRef, pf::EventRef event)
{
    uint32_t command = 0;
    if (get_event_command(command, event) || dialog_key_command(event, &command))
        do_command(command);
    else if (is_event_class(pf::kEventClassMenu, pf::kEventMenuEndTracking, event))
        store_popup_items();
    return pf::eventNotHandledErr;
}

void VG_PreferenceDlg::do_command(uint32_t command)
{
    switch (command) {
    case kCommandRGBPopup: popup_changed(rgb_source()); break;
    case kCommandCMYKPopup: popup_changed(cmyk_source()); break;
    case kCommandGrayPopup: popup_changed(gray_source()); break;
    case kCommandCancel: request_to_close(); break;
    case kCommandOK:
        save_dialog_setting();
        request_to_close();
        break;
    default: break;
    }
}

void VG_PreferenceDlg::popup_changed(const Source& source)
{
    pf::ControlRef popup = get_control_by_id(window_, kSignature, source.popup);
    const int32_t chosen = pf::GetControl32BitValue(popup);
    if (chosen == *source.stored)
        return;
    if (chosen == kLoadItem) {
        ProfileItem loaded;
        if (dialog_choose_profile(&loaded, {source.color}, kSourceClasses)) {
            *source.item = loaded;
            build_popup(source);
        } else {
            set_popup_button_item_number(popup, *source.stored);
        }
    } else {
        // Not a catalogue item (the extra item of a loaded profile): the choice stays.
        get_profile_item_by_popup_control(source.item, catalogue_, popup);
    }
    // The number the next choice compares with: the pop-up's items may have been rebuilt.
    *source.stored = pf::GetControl32BitValue(popup);
}

void VG_PreferenceDlg::save_dialog_setting()
{
    VG_Preference* preference = get_preference();
    if (!preference)
        return;
    // A profile that could not be read when the dialog opened stays as it was.
    if (!rgb_item_.description.empty())
        preference->rgb_profile = rgb_item_.location;
    if (!cmyk_item_.description.empty())
        preference->cmyk_profile = cmyk_item_.location;
    if (!gray_item_.description.empty())
        preference->gray_profile = gray_item_.location;
    preference->region = pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kLanguagePopup));
    read_string_by_region_code(preference->region);
    if (VG_Application* app = VG_Application::get_ptr())
        app->refresh_menu_by_language();
    preference->write();
}

} // namespace vemoraVeriglow
