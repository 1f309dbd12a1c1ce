#pragma once
// The profile-setting panel: edits the chain of the front proof (source, up to three proof
// profiles with their intents and black point compensation, intent consistency, native RGB and
// the two simulations) on a copy, previews each change on the proof when asked, and on OK keeps
// the edited chain or on Cancel puts the old one back. It is not modal: the proof can be zoomed,
// scrolled and sampled while it is open; the menus but the viewing commands are off and files
// handed over by the desktop are ignored; only OK and Cancel close it.
#include "app/commands.h"
#include "documents/chain_edit.h"
#include "shell/profile_catalogue.h"
#include "panels/profile_menus.h"
#include "toolkit/view.h"
#include "view/proof_window.h"

namespace vemoraVeriglow {

class Proof;
class VG_ProofManager;

class VG_ProfSettingPanel : public vemora::nsp_Carbon::Window {
public:
    static constexpr uint32_t kSignature = commandCode("PRST");
    enum Command : uint32_t {
        kCommandSourcePopup = commandCode("PM01"), // PM02 to PM04: proof slots 1 to 3
        kCommandConsistency = commandCode("VG01"),
        kCommandEmbedded = commandCode("VG02"),
        kCommandBPC1 = commandCode("VG03"), // VG04, VG05: slots 2 and 3
        kCommandNativeRGB = commandCode("VG06"),
        kCommandPreview = commandCode("VG07"),
        kCommandSimulatePaperWhite = commandCode("VG08"),
        kCommandSimulateBlackInk = commandCode("VG09"),
        kCommandIntentChosen = commandCode("VGIN"), // an item of an intent button's menu
    };
    enum ControlId : int32_t {
        kConsistencyBox = 10,
        kEmbeddedBox = 20,
        kSourcePopup = 21,
        kSourceOutIntent = 22,
        kSourceColourText = 24,
        kSourceClassText = 25,
        kNativeRGBBox = 70,
        kCancelButton = 80,
        kOKButton = 81,
        kPreviewBox = 90,
        kSimulatePaperWhiteBox = 100,
        kSimulateBlackInkBox = 101,
        // Proof slot k (1 to 3) adds (k - 1) * 10 to these.
        kProofInIntent = 30,
        kProofPopup = 31,
        kProofOutIntent = 32,
        kProofColourText = 34,
        kProofClassText = 35,
        kProofBPCBox = 23,
        // Labels of the slot rows (11 to 14) and the column heads (201 to 204).
        kSlotLabel = 11,
        kProfileHead = 201,
        kIntentHead = 202,
        kColourHead = 203,
        kClassHead = 204,
    };
    // Item numbers of the profile pop-ups.
    static constexpr int32_t kSourceLoadItem = 1;
    static constexpr int32_t kProofNoneItem = 1;
    static constexpr int32_t kProofLoadItem = 3;

    // The controls of one slot's row (0 where the slot has none).
    struct SlotControls {
        int32_t popup, intent_in, intent_out, colour, profile_class, bpc;
    };
    static SlotControls slot_controls(long slot);

    // is_built() is false without an active proof or when the window cannot be made.
    // `second`: edits the second chain the proof is compared with (a copy of its own when it is
    // not compared yet), and says so in its title.
    explicit VG_ProfSettingPanel(bool second = false);
    ~VG_ProfSettingPanel() override;
    bool is_built() const { return built_; }

    vemora::platform::OSStatus handle_event_self(vemora::platform::EventHandlerCallRef call,
                                                 vemora::platform::EventRef event) override;

    const ProfileSetting& get_edit_setting() const { return edit_setting; }
    const ProfileSetting& get_saved_setting() const { return saved_setting; }
    bool is_showing_saved() const { return shows_saved; }

    // Menu item 1, 2, 3, 4 of an intent button is intent 0, 2, 1, 3.
    static Intent get_intent_by_menu_item(int32_t item);
    static int32_t get_menu_item_by_intent(Intent intent);

private:
    void arrange_panel_language();
    void build_intent_button_menu();
    void update_panel();
    void update_first_profile_menu();
    void update_profile_menu(long slot);
    // A proof slot's black point compensation box: disabled, and shown off, at absolute intent.
    void update_bpc_box(long slot);
    void disable_control_by_native_rgb();
    void update_color_name(int32_t control, vemora::ColorMode mode);
    void update_class_name(int32_t control, ProfileClass profileClass);
    void set_intent_button(int32_t control, Intent intent);
    void do_command(uint32_t command);
    void process_menu(long slot);
    bool load_profile(long slot);
    bool open_into_slot(const vemora::FileLocation& location, long slot);
    void check_intent_button_event(uint32_t command, vemora::platform::ControlRef control);
    void set_intent_consistency(bool on);
    void set_simulate(int32_t mode);
    void preview();
    void update_image_view();
    void update_window_simulate_button_image(const ProfileSetting& setting);
    void store_popup_items();
    bool is_on(int32_t control);
    // The proof is still open: the panel leaves its proof usable, so its window may close first.
    bool proof_is_open() const;
    vemora::platform::ControlRef control(int32_t id);

    Proof* proof = nullptr;
    vemora::nsp_Carbon::VGImageScrollWindowC1* proof_window = nullptr; // the proof's, not owned
    VG_ProofManager* manager = nullptr;
    ProfileSetting saved_setting;
    ProfileSetting edit_setting;
    ProfileGroups source_group;
    ProfileGroups proof_group;
    int32_t popup_items[kSlotCount] = {0, 0, 0, 0};
    PopupListTracker lists_;
    bool shows_saved = true;
    bool second_ = false;         // edits the comparison's second chain
    bool was_comparing_ = false;  // the proof was compared before (Cancel goes back to that)
    // The edited chain into the proof: its own, or the comparison's second.
    void put_setting(const ProfileSetting& setting, bool saved);
    bool built_ = false; // the window was made (it is gone once closed)
};

} // namespace vemoraVeriglow
