#pragma once
// The preference dialog: the default RGB, CMYK and grey source profiles, the language of the user
// interface, the proof analysis (the gamut warning's colours, the gamut threshold, the ink
// limit), and print size and viewing (a ruler on the screen the user matches to a real one, which
// corrects the monitor's reported size; the viewing mode's surround and its width). OK stores them, loads the strings of the language, titles the menus anew and gives the
// open proofs the analysis settings at once; Cancel leaves the preference file as it was. While it is open the menus are off and
// files handed over by the desktop are ignored.
#include "app/commands.h"
#include "shell/profile_catalogue.h"
#include "panels/profile_menus.h"
#include "toolkit/view.h"
#include "render/page_overlay.h"

#include <string>

namespace vemoraVeriglow {

class VG_PreferenceDlg : public vemora::nsp_Carbon::Window {
public:
    static constexpr uint32_t kSignature = commandCode("PREF");
    static constexpr uint32_t kCommandRGBPopup = commandCode("PM01");
    static constexpr uint32_t kCommandCMYKPopup = commandCode("PM02");
    static constexpr uint32_t kCommandGrayPopup = commandCode("PM03");
    enum ControlId : int32_t {
        kSourceTitle = 10,
        kRGBLabel = 11,
        kCMYKLabel = 12,
        kGrayLabel = 13,
        kRGBPopup = 21,
        kCMYKPopup = 22,
        kGrayPopup = 23,
        kInterfaceTitle = 30,
        kLanguageLabel = 31,
        kLanguagePopup = 41,
        kAnalysisTitle = 60,
        kGamutColorLabel = 61,
        kGamutThresholdLabel = 62,
        kInkLimitLabel = 63,
        kGamutColorPopup = 71,
        kGamutThresholdPopup = 72,
        kInkLimitField = 73,
        kViewingTitle = 80,
        kSizeLabel = 81,
        kRulerHint = 82,
        kSurroundLabel = 83,
        kBorderLabel = 84,
        kSizeField = 91, // the monitor's size correction, in tenths of a percent
        kRulerArea = 92,
        kSurroundPopup = 93,
        kBorderField = 94,
        kOKButton = 51,
        kCancelButton = 52,
    };
    // The first item of the profile pop-ups loads a profile from a file.
    static constexpr int32_t kLoadItem = 1;

    // is_built() is false when the window cannot be made.
    VG_PreferenceDlg();
    ~VG_PreferenceDlg() override;
    bool is_built() const { return built_; }

    vemora::platform::OSStatus handle_event_self(vemora::platform::EventHandlerCallRef call,
                                                 vemora::platform::EventRef event) override;
    void refresh_preference_by_language();
    void save_dialog_setting();

    // The gamut warning's choices (pop-up items 1 …): two colours each, the same for a flat one;
    // and the gamut thresholds offered, in ΔE00.
    struct GamutColor {
        long string;
        uint8_t rgb[6];
    };
    static const std::vector<GamutColor>& gamut_colors();
    static const std::vector<double>& gamut_thresholds();

    const ProfileItem& get_rgb_item() const { return rgb_item_; }
    const ProfileItem& get_cmyk_item() const { return cmyk_item_; }
    const ProfileItem& get_gray_item() const { return gray_item_; }

private:
    struct Source {
        int32_t popup;
        vemora::ColorMode color;
        ProfileItem* item;
        int32_t* stored; // the item number the pop-up showed before the user's choice
    };
    void do_command(uint32_t command);
    void popup_changed(const Source& source);
    void build_popup(const Source& source);
    Source rgb_source() { return {kRGBPopup, vemora::colorModeRGB, &rgb_item_, &popup_items_[0]}; }
    Source cmyk_source() { return {kCMYKPopup, vemora::colorModeCMYK, &cmyk_item_, &popup_items_[1]}; }
    Source gray_source() { return {kGrayPopup, vemora::colorModeGray, &gray_item_, &popup_items_[2]}; }
    void store_popup_items();
    void build_analysis_controls();
    // The ruler for the monitor the dialog opened on, its correction, the surround and border.
    void build_viewing_controls();
    std::string ruler_display_; // the monitor the ruler measures, by name
    void title_analysis_items();
    vemora::PageOverlay::Settings analysis_; // as the preferences held it when the dialog opened

    ProfileGroups catalogue_;
    ProfileItem rgb_item_;
    ProfileItem cmyk_item_;
    ProfileItem gray_item_;
    int32_t popup_items_[3] = {0, 0, 0};
    PopupListTracker lists_;
    bool built_ = false; // the window was made (it is gone once closed)
};

} // namespace vemoraVeriglow
