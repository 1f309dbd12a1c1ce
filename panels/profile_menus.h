#pragma once
// The catalogue's profiles in pop-up menus, and the file dialog that loads one profile: what
// the preference dialog and the profile-setting panel offer their profiles by.
#include "documents/chain_edit.h"
#include "shell/profile_catalogue.h"
#include "toolkit/platform/platform.h"

#include <vector>

namespace vemoraVeriglow {

// Strings of the profile pop-ups: the load item and the none item.
enum ProfileMenuString : long { kLoadProfileItemString = 2290, kNoneProfileItemString = 2291 };

// Fills a menu: the none item, the load item, the current profile when the groups lack it
// (each followed by a separator), then the groups' descriptions with a separator between groups.
void set_carbon_menu(vemora::platform::MenuRef menu, const ProfileGroups& groups, bool withNone, bool withLoad,
                     const vemora::UniString& current);
// The pop-up's menu from the groups' profiles of the given colour spaces.
void build_profile_menu(vemora::platform::ControlRef popup, const std::vector<vemora::ColorMode>& colours,
                        bool withNone, bool withLoad, const vemora::UniString& current, const ProfileGroups& groups);
// The catalogue item the pop-up's selected text names; false (item unchanged) for the none,
// load, separator and current items.
bool get_profile_item_by_popup_control(ProfileItem* item, const ProfileGroups& groups,
                                       vemora::platform::ControlRef popup);
// Selects the first item with this text; false (selection unchanged) when there is none.
bool set_popup_item_by_text(vemora::platform::ControlRef popup, const vemora::UniString& text);
// Selects a profile's item: the catalogue's item of that file (two profiles may share a
// description), else the first with the description.
bool select_popup_profile(vemora::platform::ControlRef popup, const ProfileGroups& groups,
                          const vemora::UniString& description, const vemora::FileLocation& location);
// The open dialog for one profile file of the given colour spaces and classes; a file that
// does not fit shows an alert and the dialog again. False when the user cancels.
bool dialog_choose_profile(ProfileItem* item, const std::vector<vemora::ColorMode>& colours,
                           const std::vector<vemora::cms::vemICC::ProfileClass>& classes);

// Tells a load item chosen in a pop-up's open list from one an arrow key reached on the closed
// pop-up, which must not open the file dialog: the list's closing ends a menu tracking just
// before the command of its choice, an arrow key sends the command alone.
class PopupListTracker {
public:
    // On a menu end-tracking event of the window.
    void tracking_ended(vemora::platform::ControlRef popup) { closed_ = popup; }
    // On a pop-up's command: whether the choice was made in its open list. Forgets the list.
    bool chosen_in_list(vemora::platform::ControlRef popup)
    {
        const bool inList = popup && closed_ == popup;
        closed_ = nullptr;
        return inList;
    }

private:
    vemora::platform::ControlRef closed_ = nullptr;
};

// Where an arrow key that reached the load item goes on to: the next item past it in the
// arrow's direction (from item `before` to item `chosen`) that is not a separator; `before`
// when there is none. The pop-up shows the item answered.
int32_t step_past_load_item(vemora::platform::ControlRef popup, int32_t chosen, int32_t before);

} // namespace vemoraVeriglow
