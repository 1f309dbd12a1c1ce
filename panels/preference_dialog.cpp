/*
 * Builds the preference dialog's window and carries its choices back into the stored preferences.
 * The constructor copies the stored profiles and analysis settings, loads the window, then fills
 * the profile, language, analysis and viewing controls, and records each profile pop-up's item
 * number so a later choice can be compared with it. handle_event_self turns commands and dialog
 * keys into do_command calls: the profile pop-ups go through popup_changed, and OK goes through
 * save_dialog_setting before closing. From a successful build until destruction the dialog counts
 * as an editing dialog that leaves proofs usable.
 */
#include "panels/preference_dialog.h"

#include "app/application.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "panels/panels.h"
#include "panels/profile_menus.h"
#include "toolkit/carbon_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

// Ids of the dialog's texts in the string table, looked up again whenever the language changes.
enum StringId : long {
    kTitleString = 2000,
    kSourceTitleString = 2010,
    kRGBLabelString = 2011,
    kCMYKLabelString = 2012,
    kGrayLabelString = 2013,
    kInterfaceTitleString = 2020,
    kLanguageLabelString = 2021,
    kAnalysisTitleString = 2040,
    kGamutColorLabelString = 2041,
    kGamutThresholdLabelString = 2042,
    kInkLimitLabelString = 2043,
    kGreyPatternString = 2044,
    kMidGreyString = 2045,
    kLightGreyString = 2046,
    kDarkGreyString = 2047,
    kMagentaString = 2048,
    kDecimalSeparatorString = 2049,
    kViewingTitleString = 2554,
    kRulerHintString = 2555,
    kSizeLabelString = 2556,
    kSurroundLabelString = 2557,
    kMidGreySurroundString = 2558,
    kDarkGreySurroundString = 2559,
    kPaperSurroundString = 2560,
    kBorderLabelString = 2561,
};

// The ruler's length: what the user lays a real ruler against.
constexpr double kRulerMillimetres = 100;
// The size field holds the correction in tenths of a percent.
constexpr double kSizeFieldUnit = 1000;

// A default source profile may be an input, display, output or colour space profile.
const std::vector<cms::vemICC::ProfileClass> kSourceClasses = {kInputClass, kDisplayClass, kOutputClass,
                                                               kColorSpaceClass};

// The catalogue entry for a stored location; when it cannot be made, the item is empty, with an
// empty description, which save_dialog_setting takes as the sign to keep the stored location.
ProfileItem itemAt(const FileLocation& location)
{
    ProfileItem item;
    if (!make_profile_item_by_loc(&item, location))
        item = ProfileItem();
    return item;
}

// A threshold as the language writes it: one decimal, the language's separator.
UniString thresholdText(double value)
{
    // With "%.1f", 2.5 becomes "2.5", and with a separator of "," it becomes "2,5"; an empty
    // separator keeps the dot.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    const std::string separator = get_string_by_id(kDecimalSeparatorString).toUTF8();
    if (const std::size_t dot = s.find('.'); dot != std::string::npos && !separator.empty())
        s.replace(dot, 1, separator);
    return UniString::fromUTF8(s);
}

} // namespace

const std::vector<VG_PreferenceDlg::GamutColor>& VG_PreferenceDlg::gamut_colors()
{
    // Built once, on first call: the first choice takes both colours of the overlay's default
    // settings, and the others are flat, with the same colour twice.
    static const std::vector<GamutColor> colors = [] {
        const PageOverlay::Settings defaults;
        GamutColor pattern{kGreyPatternString, {}};
        std::memcpy(pattern.rgb, defaults.gamut_color, 3);
        std::memcpy(pattern.rgb + 3, defaults.gamut_color2, 3);
        return std::vector<GamutColor>{
            pattern,
            {kMidGreyString, {128, 128, 128, 128, 128, 128}},
            {kLightGreyString, {192, 192, 192, 192, 192, 192}},
            {kDarkGreyString, {64, 64, 64, 64, 64, 64}},
            {kMagentaString, {255, 0, 255, 255, 0, 255}},
        };
    }();
    return colors;
}

const std::vector<double>& VG_PreferenceDlg::gamut_thresholds()
{
    // Pop-up item n shows entry n-1; the list is ascending, which the nearest-match search in
    // build_analysis_controls does not rely on.
    static const std::vector<double> thresholds = {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0};
    return thresholds;
}

VG_PreferenceDlg::VG_PreferenceDlg()
{
    VG_Application* app = VG_Application::get_ptr();
    const VG_Preference* preference = get_preference();
    // Any early return leaves built_ false, so the destructor skips end_editing_dialog, and
    // begin_editing_dialog is never reached either.
    if (!app || !preference)
        return;
    analysis_ = preference->analysis;
    // The items are read before the window exists so that build_popup can name the current profile
    // in each menu.
    rgb_item_ = itemAt(preference->get_default_rgb_profile());
    cmyk_item_ = itemAt(preference->get_default_cmyk_profile());
    gray_item_ = itemAt(preference->get_default_gray_profile());
    if (!load_panel_window(this, kPreferencesWindowParam))
        return;
    built_ = true;
    // The first titling runs before ruler_display_ is known; build_viewing_controls titles again
    // once the monitor's name is set.
    refresh_preference_by_language();

    ProfileGroups groups;
    build_profile_catalogue(&groups, app->get_lang());
    // Only source classes enter the catalogue, so each profile pop-up offers input, display,
    // output and colour space profiles of its colour.
    trait_profile_list_group_by_class(&catalogue_, groups, kSourceClasses);

    build_popup(rgb_source());
    build_popup(cmyk_source());
    build_popup(gray_source());
    pf::ControlRef language = get_control_by_id(window_, kSignature, kLanguagePopup);
    pf::MenuRef menu = get_menu_pupup_button(language);
    clear_menu_item(menu);
    // Each region above zero becomes one item, and the item number chosen is stored as the region
    // on OK.
    for (const auto& [region, name] : get_string_regions())
        if (region > 0)
            append_menu_item(menu, name);
    set_popup_button_item_number(language, preference->region);
    build_analysis_controls();
    build_viewing_controls();
    // Runs after every pop-up is filled, so the stored numbers match what the pop-ups show.
    store_popup_items();

    add_event({{pf::kEventClassCommand, pf::kEventCommandProcess},
               {pf::kEventClassMenu, pf::kEventMenuEndTracking},
               {pf::kEventClassKeyboard, pf::kEventRawKeyDown}});
    // Paired with end_editing_dialog in the destructor; both use the same ProofUse so the zoom and
    // sampler commands stay on.
    begin_editing_dialog(ProofUse::usable);
}

VG_PreferenceDlg::~VG_PreferenceDlg()
{
    // Only a dialog that reached begin_editing_dialog ends it, which keeps the count of open
    // editing dialogs balanced.
    if (is_built())
        end_editing_dialog(ProofUse::usable);
}

void VG_PreferenceDlg::refresh_preference_by_language()
{
    set_title(get_string_by_id(kTitleString));
    const std::pair<int32_t, long> texts[] = {
        {kSourceTitle, kSourceTitleString},       {kRGBLabel, kRGBLabelString},
        {kCMYKLabel, kCMYKLabelString},           {kGrayLabel, kGrayLabelString},
        {kInterfaceTitle, kInterfaceTitleString},
        {kLanguageLabel, kLanguageLabelString},   {kOKButton, kOKString},
        {kCancelButton, kCancelString},           {kAnalysisTitle, kAnalysisTitleString},
        {kGamutColorLabel, kGamutColorLabelString}, {kGamutThresholdLabel, kGamutThresholdLabelString},
        {kInkLimitLabel, kInkLimitLabelString},   {kViewingTitle, kViewingTitleString},
        {kSizeLabel, kSizeLabelString},           {kSurroundLabel, kSurroundLabelString},
        {kBorderLabel, kBorderLabelString},
    };
    for (const auto& [id, string] : texts)
        set_control_title_string_by_id(window_, kSignature, id, get_string_by_id(string));
    // The hint may hold "^0" for the monitor's name. With no name, the " (" before it through the
    // next ")" is cut; with a name, or without both brackets, "^0" is replaced by the name, which
    // may be empty.
    std::string hint = get_string_by_id(kRulerHintString).toUTF8();
    if (const std::size_t at = hint.find("^0"); at != std::string::npos) {
        // A screen without a name: the bracket that would name it goes.
        const std::size_t open = hint.rfind(" (", at), close = hint.find(')', at);
        if (ruler_display_.empty() && open != std::string::npos && close != std::string::npos)
            hint.erase(open, close + 1 - open);
        else
            hint.replace(at, 2, ruler_display_);
    }
    set_control_title_string_by_id(window_, kSignature, kRulerHint, UniString::fromUTF8(hint));
}

void VG_PreferenceDlg::build_viewing_controls()
{
    VG_Application* app = VG_Application::get_ptr();
    const VG_Preference* preference = get_preference();
    if (!app || !preference)
        return;
    VG_ProofManager* manager = app->get_manager();
    // A display id of 0 means the window is over no known display, and the current display is used
    // instead.
    uint32_t id = manager->display_under_window(this);
    if (id == 0)
        id = manager->current_display();
    const auto name = manager->display_names.find(id);
    // An unknown display leaves the name empty; save_dialog_setting then stores no size
    // correction.
    ruler_display_ = name == manager->display_names.end() ? std::string() : name->second;
    DisplaySize size;
    // Without display services, or when the size cannot be read, a default DisplaySize sets the
    // ruler's scale.
    if (!manager->get_display_services() || !manager->get_display_services()->display_size(id, &size))
        size = DisplaySize();
    pf::ControlRef field = get_control_by_id(window_, kSignature, kSizeField);
    // The field holds the correction times 1000, so a factor of 1.025 shows as 1025.
    pf::SetControl32BitValue(field, static_cast<int32_t>(std::lround(manager->size_correction(id) * kSizeFieldUnit)));
    pf::MakeRulerControl(get_control_by_id(window_, kSignature, kRulerArea), field, pixels_per_mm(size),
                         kRulerMillimetres);

    pf::ControlRef surround = get_control_by_id(window_, kSignature, kSurroundPopup);
    pf::MenuRef menu = get_menu_pupup_button(surround);
    clear_menu_item(menu);
    for (const long text : {kMidGreySurroundString, kDarkGreySurroundString, kPaperSurroundString})
        append_menu_item(menu, get_string_by_id(text));
    // The stored surround counts from 0 and the pop-up from 1, so surround 0 is item 1.
    set_popup_button_item_number(surround, preference->viewing_surround + 1);
    pf::SetControl32BitValue(get_control_by_id(window_, kSignature, kBorderField), preference->viewing_border);
    // Titles again now that ruler_display_ names the monitor in the ruler hint.
    refresh_preference_by_language();
}

void VG_PreferenceDlg::build_analysis_controls()
{
    // The gamut warning: the item of the stored colours, else the default pattern.
    pf::ControlRef colors = get_control_by_id(window_, kSignature, kGamutColorPopup);
    pf::MenuRef colorMenu = get_menu_pupup_button(colors);
    clear_menu_item(colorMenu);
    // Item 1, the default pattern, stays chosen when no choice matches both stored colours; if
    // several match, the last one wins.
    int32_t chosen = 1;
    for (std::size_t i = 0; i < gamut_colors().size(); ++i) {
        append_menu_item(colorMenu, get_string_by_id(gamut_colors()[i].string));
        if (std::memcmp(gamut_colors()[i].rgb, analysis_.gamut_color, 3) == 0 &&
            std::memcmp(gamut_colors()[i].rgb + 3, analysis_.gamut_color2, 3) == 0)
            chosen = static_cast<int32_t>(i + 1);
    }
    set_popup_button_item_number(colors, chosen);

    // The threshold: the offered one nearest the stored one.
    pf::ControlRef thresholds = get_control_by_id(window_, kSignature, kGamutThresholdPopup);
    pf::MenuRef thresholdMenu = get_menu_pupup_button(thresholds);
    clear_menu_item(thresholdMenu);
    chosen = 1;
    for (std::size_t i = 0; i < gamut_thresholds().size(); ++i) {
        append_menu_item(thresholdMenu, thresholdText(gamut_thresholds()[i]));
        // Strictly nearer only: a stored 2.2 picks 2.0, item 3, and a stored 3.5, equally far from
        // 3.0 and 4.0, keeps the earlier 3.0.
        if (std::abs(gamut_thresholds()[i] - analysis_.gamut_threshold) <
            std::abs(gamut_thresholds()[size_t(chosen - 1)] - analysis_.gamut_threshold))
            chosen = static_cast<int32_t>(i + 1);
    }
    set_popup_button_item_number(thresholds, chosen);

    // The ink limit is rounded to a whole number for the field.
    pf::SetControl32BitValue(get_control_by_id(window_, kSignature, kInkLimitField),
                             static_cast<int32_t>(std::lround(analysis_.ink_limit)));
}

void VG_PreferenceDlg::build_popup(const Source& source)
{
    pf::ControlRef popup = get_control_by_id(window_, kSignature, source.popup);
    // No None item, but a Load item first, which is why kLoadItem is 1; the current description
    // gets its own item when the catalogue lacks it.
    build_profile_menu(popup, {source.color}, false, true, source.item->description, catalogue_);
    select_popup_profile(popup, catalogue_, source.item->description, source.item->location);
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
    // Commands from controls and the dialog keys Return, Enter and Escape take the same path.
    if (get_event_command(command, event) || dialog_key_command(event, &command))
        do_command(command);
    else if (is_event_class(pf::kEventClassMenu, pf::kEventMenuEndTracking, event)) {
        // When a menu closes, the pop-ups' numbers are recorded, and the tracker is told whose
        // list ended so that popup_changed can tell a list choice from an arrow key.
        store_popup_items();
        lists_.tracking_ended(event_get_control(event));
    }
    // Always reported as not handled, so the window's default handling still runs after this
    // handler.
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
    int32_t chosen = pf::GetControl32BitValue(popup);
    const bool inList = lists_.chosen_in_list(popup);
    // An arrow key on the closed pop-up passes the load item by: only a choice in the list loads.
    if (chosen == kLoadItem && !inList)
        chosen = step_past_load_item(popup, chosen, *source.stored);
    if (chosen == *source.stored)
        return;
    // Loading asks for a file of the pop-up's colour and a source class; on success the menu is
    // rebuilt to include it, and on cancel the earlier item is shown again.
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
    // The analysis: the chosen colours, threshold and ink limit; the rest as they were.
    PageOverlay::Settings analysis = analysis_;
    const auto item = [this](int32_t id) {
        // An item number below 1 is read as item 1, so the index is never negative; indexes beyond
        // the lists are ignored below.
        return static_cast<std::size_t>(std::max(1, pf::GetControl32BitValue(get_control_by_id(window_, kSignature, id))) - 1);
    };
    if (const std::size_t i = item(kGamutColorPopup); i < gamut_colors().size()) {
        std::memcpy(analysis.gamut_color, gamut_colors()[i].rgb, 3);
        std::memcpy(analysis.gamut_color2, gamut_colors()[i].rgb + 3, 3);
    }
    if (const std::size_t i = item(kGamutThresholdPopup); i < gamut_thresholds().size())
        analysis.gamut_threshold = gamut_thresholds()[i];
    analysis.ink_limit = std::clamp<double>(pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kInkLimitField)),
                                            kMinInkLimit, kMaxInkLimit);
    // Replaces the whole analysis, so any fields the dialog does not show keep the values copied
    // when it opened.
    preference->analysis = analysis;
    // The monitor's correction (none kept for a factor of 1), the surround and its width.
    if (!ruler_display_.empty()) {
        const double factor =
            std::clamp(pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kSizeField)) / kSizeFieldUnit,
                       kMinSizeCorrection, kMaxSizeCorrection);
        // A factor of exactly 1 removes the monitor's entry rather than storing 1.
        if (factor == 1)
            preference->size_corrections.erase(ruler_display_);
        else
            preference->size_corrections[ruler_display_] = factor;
    }
    // Pop-up item n becomes surround n-1, clamped to the known surrounds.
    preference->viewing_surround =
        std::clamp(pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kSurroundPopup)) - 1, 0,
                   kViewingSurroundCount - 1);
    preference->viewing_border =
        std::clamp(pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kBorderField)), 0, kMaxViewingBorder);
    // The new language's strings are loaded before the menus are retitled, so the menus take the
    // new texts.
    read_string_by_region_code(preference->region);
    if (VG_Application* app = VG_Application::get_ptr()) {
        app->refresh_menu_by_language();
        app->get_manager()->set_analysis_settings(analysis);
        app->get_manager()->apply_viewing_settings();
    }
    // Written last, after every field is set.
    preference->write();
}

} // namespace vemoraVeriglow
