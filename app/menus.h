#pragma once
// The menu bar as data: which string titles each menu and item, and which items need an open
// proof. Menus count from 1 (the application menu), items from 1 with separators counted.
#include <cstdint>
#include <cstddef>
#include <string>

namespace vemoraVeriglow {

enum MenuId : int16_t { kApplicationMenu = 1, kFileMenu = 2, kProofMenu = 3, kViewMenu = 4, kCompareMenu = 5 };
constexpr int16_t kMenuCount = 5;

// Item 0 is the menu's title.
struct MenuTitle {
    int16_t menu;
    uint16_t item;
    long string_id;
};
const MenuTitle* menu_titles(std::size_t* count);

// The item of the file menu that needs an open proof (Close), and the sample panel's item of
// the proof menu, which is off while the panel is open.
constexpr uint16_t kFileCloseItem = 3;
constexpr uint16_t kProofSampleItem = 2;
// The proof menu's Save Proof Setup and Delete Proof Setup items; the saved setups follow them
// after a separator, at most nine.
constexpr uint16_t kProofSaveSetupItem = 14;
constexpr uint16_t kProofDeleteSetupItem = 15;
constexpr uint16_t kProofFirstSetupItem = kProofDeleteSetupItem + 2;
constexpr std::size_t kMostSetupItems = 9;
// The compare menu's Side by Side, Proof Difference, Stop Comparing and Edit Second Proof; the
// saved setups to compare with follow them after a separator.
constexpr uint16_t kCompareFixedItems = 4;

// A name shown as a menu item as it is: a '&' would otherwise mark the item's mnemonic.
std::string menu_item_text(const std::string& name);

// Enables or disables every item of every menu.
void set_all_menus_enabled(bool enabled);
// The enabled state for the open proofs and the sample panel.
void update_menu_state(bool someProofOpen, bool samplePanelOpen);
// Titles every menu and item of the table from the string table.
void refresh_menu_titles();
// Titles one item (0: the menu's own title) with string `id`.
void set_menu_item(uint16_t item, long id, int16_t menu);

} // namespace vemoraVeriglow
