/*
 * Holds the menu bar's title table and the helpers that title menus and switch their items on or
 * off through the platform layer. refresh_menu_titles walks the table through set_menu_item, which
 * looks each string up by id, and update_menu_state sets the enabled state from whether a proof
 * and the sample panel are open. Any menu the platform cannot find is skipped, never reported.
 */
#include "app/menus.h"

#include "shell/string_table.h"
#include "toolkit/platform/platform.h"

namespace vemoraVeriglow {

namespace pf = vemora::platform;

namespace {

// Rows give menu, item and string id; item 0 rows title the menu itself, and the item numbers
// count separators, so skipped numbers are separators.
const MenuTitle kTitles[] = {
    {kApplicationMenu, 1, 2201}, {kApplicationMenu, 3, 2202}, {kApplicationMenu, 5, 2203},
    {kFileMenu, 0, 2210},        {kFileMenu, 1, 2211},        {kFileMenu, 3, 2212},
    {kProofMenu, 0, 2220},       {kProofMenu, 1, 2221},       {kProofMenu, 2, 2222},
    {kProofMenu, 4, 2223},       {kProofMenu, 5, 2224},       {kProofMenu, 6, 2225},
    {kProofMenu, 7, 2226},       {kProofMenu, 9, 2227},       {kProofMenu, 11, 2228},
    {kProofMenu, 12, 2229},      {kProofMenu, 14, 2241},      {kProofMenu, 15, 2242},      {kViewMenu, 0, 2230},        {kViewMenu, 1, 2231},
    {kViewMenu, 3, 2232},        {kViewMenu, 4, 2233},        {kViewMenu, 6, 2235},
    {kViewMenu, 7, 2236},        {kViewMenu, 8, 2237},        {kViewMenu, 9, 2470},
    {kViewMenu, 11, 2238},       {kViewMenu, 12, 2239},       {kViewMenu, 14, 2550},
    {kViewMenu, 15, 2551},
    {kCompareMenu, 0, 2520},     {kCompareMenu, 1, 2521},     {kCompareMenu, 2, 2522},
    {kCompareMenu, 3, 2523},     {kCompareMenu, 4, 2530},
};

} // namespace

const MenuTitle* menu_titles(std::size_t* count)
{
    *count = sizeof kTitles / sizeof kTitles[0];
    return kTitles;
}

void set_all_menus_enabled(bool enabled)
{
    // Menu ids run 1 to kMenuCount with no gaps, so a counted loop reaches each of them.
    for (int16_t m = 1; m <= kMenuCount; ++m) {
        pf::MenuRef menu = pf::GetMenuHandle(m);
        if (!menu)
            continue;
        if (enabled)
            pf::EnableAllMenuItems(menu);
        else
            pf::DisableAllMenuItems(menu);
    }
}

std::string menu_item_text(const std::string& name)
{
    std::string out;
    for (char c : name) {
        out += c;
        // Doubling makes the text literal: "R&D" becomes "R&&D", which shows as "R&D" with no
        // mnemonic; an empty name gives an empty string.
        if (c == '&')
            out += '&';
    }
    return out;
}

void update_menu_state(bool someProofOpen, bool samplePanelOpen)
{
    // Enabling everything first clears what an earlier call disabled, so each call sets the whole
    // state from its two arguments alone.
    set_all_menus_enabled(true);
    pf::MenuRef file = pf::GetMenuHandle(kFileMenu);
    pf::MenuRef proof = pf::GetMenuHandle(kProofMenu);
    // Every item of the view menu acts on the front proof's window.
    pf::MenuRef view = pf::GetMenuHandle(kViewMenu);
    if (view && !someProofOpen)
        pf::DisableAllMenuItems(view);
    if (pf::MenuRef compare = pf::GetMenuHandle(kCompareMenu); compare && !someProofOpen)
        pf::DisableAllMenuItems(compare);
    if (someProofOpen) {
        if (proof)
            pf::EnableAllMenuItems(proof);
        if (file)
            pf::EnableMenuItem(file, kFileCloseItem);
        if (proof) {
            // With a proof open, the sample item is on only while the panel is closed.
            if (samplePanelOpen)
                pf::DisableMenuItem(proof, kProofSampleItem);
            else
                pf::EnableMenuItem(proof, kProofSampleItem);
        }
    } else {
        if (proof)
            pf::DisableAllMenuItems(proof);
        if (file)
            pf::DisableMenuItem(file, kFileCloseItem);
    }
}

void set_menu_item(uint16_t item, long id, int16_t menu)
{
    pf::MenuRef m = pf::GetMenuHandle(menu);
    if (!m)
        return;
    // Item numbers start at 1, so 0 is free to stand for the title.
    if (item == 0)
        pf::SetMenuTitle(m, get_string_by_id(id));
    else
        pf::SetMenuItemText(m, item, get_string_by_id(id));
}

void refresh_menu_titles()
{
    for (const MenuTitle& t : kTitles)
        set_menu_item(t.item, t.string_id, t.menu);
}

} // namespace vemoraVeriglow
