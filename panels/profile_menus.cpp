/*
 * Fills profile pop-ups from a grouped catalogue, finds the catalogue item behind a pop-up's
 * choice or the pop-up item for a profile, and lets the user load a profile file. A menu is laid
 * out as an optional None item, an optional Load item, the current profile when the catalogue
 * lacks it, then the groups, each block ended or split by a separator. Choosing and selecting go
 * by menu text, so a menu built here and the catalogue it came from must be used together.
 */
#include "panels/profile_menus.h"

#include "shell/alert.h"
#include "shell/string_table.h"
#include "foundation/carbon_file.h"
#include "toolkit/carbon_helpers.h"

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

const UniString kSeparator = UniString::fromUTF8("-");

enum DialogString : long { kLoadRGBTitle = 2030, kLoadCMYKTitle = 2031, kLoadAnyTitle = 2032, kLoadGrayTitle = 2033 };
enum AlertId : long { kAlertNotRGBOrProof = 3008, kAlertNotCMYK = 3009, kAlertNotProfile = 3010, kAlertNotGray = 3013 };

} // namespace

// With both extras, the menu reads None, -, Load, -, then any extra current item and -, and then
// the groups; so Load is item 3 here, or item 1 when withNone is false.
void set_carbon_menu(pf::MenuRef menu, const ProfileGroups& groups, bool withNone, bool withLoad,
                     const UniString& current)
{
    clear_menu_item(menu);
    if (withNone) {
        append_menu_item(menu, get_string_by_id(kNoneProfileItemString));
        append_menu_item(menu, kSeparator);
    }
    if (withLoad) {
        append_menu_item(menu, get_string_by_id(kLoadProfileItemString));
        append_menu_item(menu, kSeparator);
    }
    ProfileItem found;
    if (!current.empty() && !find_profile_item_by_description(groups, current, &found)) {
        append_menu_item(menu, current);
        append_menu_item(menu, kSeparator);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0)
            append_menu_item(menu, kSeparator);
        for (const ProfileItem& item : groups[g])
            append_menu_item(menu, item.menu_text());
    }
}

void build_profile_menu(pf::ControlRef popup, const std::vector<ColorMode>& colours, bool withNone, bool withLoad,
                        const UniString& current, const ProfileGroups& groups)
{
    ProfileGroups filtered;
    // Only profiles of the given colour modes reach the menu.
    trait_profile_list_group_by_color(&filtered, groups, colours);
    pf::MenuRef menu = get_menu_pupup_button(popup);
    set_carbon_menu(menu, filtered, withNone, withLoad, current);
    // A pop-up's maximum is its item count on this platform, so there is nothing to set.
}

bool get_profile_item_by_popup_control(ProfileItem* item, const ProfileGroups& groups, pf::ControlRef popup)
{
    // The selected item's text is matched against the catalogue's menu texts. On no match, or an
    // item below 1, false is returned and *item is left unchanged.
    const int32_t selected = pf::GetControl32BitValue(popup);
    const UniString text = pf::GetMenuItemText(get_menu_pupup_button(popup), uint16_t(selected));
    ProfileItem found;
    if (selected < 1 || !find_profile_item_by_menu_text(groups, text, &found))
        return false;
    *item = found;
    return true;
}

bool set_popup_item_by_text(pf::ControlRef popup, const UniString& text)
{
    pf::MenuRef menu = get_menu_pupup_button(popup);
    const uint16_t count = pf::CountMenuItems(menu);
    // Items count from 1, and the first item with equal text is selected.
    for (uint16_t i = 1; i <= count; ++i)
        if (pf::GetMenuItemText(menu, i) == text) {
            set_popup_button_item_number(popup, i);
            return true;
        }
    return false;
}

bool select_popup_profile(pf::ControlRef popup, const ProfileGroups& groups, const UniString& description,
                          const FileLocation& location)
{
    // Tries in order: the same description at the same location, then any item with that
    // description, then an item whose text is the bare description.
    for (const auto& g : groups)
        for (const auto& item : g)
            if (item.description == description && item.location == location &&
                set_popup_item_by_text(popup, item.menu_text()))
                return true;
    ProfileItem found;
    if (find_profile_item_by_description(groups, description, &found) && set_popup_item_by_text(popup, found.menu_text()))
        return true;
    return set_popup_item_by_text(popup, description); // the item of a profile the catalogue lacks
}

bool dialog_choose_profile(ProfileItem* item, const std::vector<ColorMode>& colours,
                           const std::vector<cms::vemICC::ProfileClass>& classes)
{
    // Any first mode other than RGB or grey is taken as CMYK for the title and the alert.
    const long titleId = colours.empty()                     ? kLoadAnyTitle
                         : colours.front() == colorModeRGB  ? kLoadRGBTitle
                         : colours.front() == colorModeGray ? kLoadGrayTitle
                                                            : kLoadCMYKTitle;
    const long alertId = colours.empty()                     ? kAlertNotProfile
                         : colours.front() == colorModeRGB  ? kAlertNotRGBOrProof
                         : colours.front() == colorModeGray ? kAlertNotGray
                                                            : kAlertNotCMYK;
    const UniString title = get_string_by_id(titleId);
    // Repeats the file dialog after each alert until a profile of a wanted colour and class is
    // chosen or the user cancels.
    for (;;) {
        FSRef chosen;
        if (!nsp_MacCarbonFile::dialogChooseProfile(&chosen, title))
            return false;
        ProfileItem candidate;
        if (make_profile_item_by_loc(&candidate, FileLocation(chosen)) &&
            is_valid_profile_color(candidate.color, colours) && is_valid_profile_class(candidate.profile_class, classes)) {
            *item = candidate;
            return true;
        }
        alert(alertId);
    }
}

int32_t step_past_load_item(pf::ControlRef popup, int32_t chosen, int32_t before)
{
    pf::MenuRef menu = pf::GetControlMenu(popup);
    const int32_t count = menu ? pf::CountMenuItems(menu) : 0;
    // Moves on in the direction the selection moved from `before`: down when it grew, up
    // otherwise.
    const int32_t step = chosen > before ? 1 : -1;
    int32_t item = chosen + step;
    // A separator is an item without text.
    while (item >= 1 && item <= count && pf::GetMenuItemText(menu, uint16_t(item)).empty())
        item += step;
    // Falling off either end restores `before`.
    const int32_t next = item >= 1 && item <= count ? item : before;
    set_popup_button_item_number(popup, next);
    return next;
}

} // namespace vemoraVeriglow
