#pragma once
// The application object: starts the system in a fixed chain of steps, owns the document
// manager, the interface pictures and the cursors, runs the event loop, turns commands into
// actions, keeps the menus' enabled state and titles, and shuts the shared tables down in order.
#include "app/commands.h"
#include "documents/proof_setups.h"
#include "documents/windows/proof_manager.h"
#include "foundation/location.h"
#include "toolkit/image_resources.h"
#include "toolkit/platform/platform.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vemoraVeriglow {

class VG_Application {
public:
    // Runs the start-up chain; the first failing step skips the rest silently (is_ready()
    // answers false and run() shows nothing).
    VG_Application();
    ~VG_Application();
    VG_Application(const VG_Application&) = delete;
    VG_Application& operator=(const VG_Application&) = delete;

    static VG_Application* get_ptr() { return myPtr_; }

    VG_ProofManager* get_manager() { return &manager_; }
    vemora::nsp_Carbon::ImgResourceMng* get_image_manager() { return &pictures_; }
    vemora::nsp_Carbon::CarbonCursorMng* get_cursor_mng() { return &cursors_; }
    vemora::platform::NibRef get_nib_ref() const { return nib_ ? nib_->get() : nullptr; }
    unsigned short get_lang() const { return lang_; }
    bool is_ready() const { return ready_; }

    // At most one sample panel is registered; registering replaces it.
    void register_sample_panel(SampleListener* panel);
    void unregister_sample_panel();
    SampleListener* get_sample_panel() const { return sample_panel_; }

    // False while a dialog that edits what a proof shows is open: files handed over then are
    // ignored.
    bool is_ready_open_document() const { return ready_open_document_; }
    void set_ready_open_document(bool ready) { ready_open_document_ = ready; }

    void enableMenu();
    void disableMenu();
    void update_menu();
    void refresh_menu_by_language();
    void set_menu_item(uint16_t item, long id, int16_t menu);

    // A zoom command to the active proof window; nothing without one.
    void zoom_window(uint32_t command);
    // Turns the active proof 90 degrees; nothing without one.
    void rotate_active_proof(bool right);
    // Closes the active window (a proof or a panel).
    void close_active_window();
    // The profile file the user picks for the display the front proof stands on; or, with
    // `detected`, back to the desktop's profile.
    void choose_display_profile(bool detected);
    // Saved proof setups: a proof's chain saved under a name (a setup of that name is replaced:
    // the setup dialog asks first), one deleted by name, a saved one applied to the front proof
    // by its place in the list; the Proof menu lists them after its Save and Delete items.
    ProofSetups& get_setups() { return setups_; }
    void save_setup_as(const Proof& proof, const std::string& name);
    void delete_setup(const std::string& name);
    void apply_setup(std::size_t index);
    // Compares the front proof with the saved setup at `index` (its chain over the proof's source).
    void compare_with_setup(std::size_t index);
    void refresh_setup_menu();

    // How a panel is made and shown; the panels register themselves. A positive time closes
    // the panel by itself after that many seconds (the splash).
    using PanelCreator = std::function<void(double closeAfterSeconds)>;
    void set_panel_creator(PanelKind kind, PanelCreator creator);
    // False when no creator is registered.
    bool show_panel(PanelKind kind, double closeAfterSeconds = 0);

    static bool get_resource_dir(vemora::DirLocation* out);
    static bool get_support_dir(vemora::DirLocation* out);
    static bool get_preference_dir(vemora::DirLocation* out);

    // Ends the process at once (no display profile for the main display).
    [[noreturn]] void fatel_error();

    // The splash, the event loop, and the shut-down in its fixed order; the exit status.
    int run();
    // The application's events: quit ('appl' 3) and commands ('cmds' 1).
    vemora::platform::OSStatus listener_application_event(vemora::platform::EventRef event);
    // Files handed over by the desktop (command line, drops).
    void handle_open_document(const std::vector<vemora::FSRef>& files);

    // How long the splash stays, in seconds.
    static constexpr double kSplashSeconds = 7;

private:
    bool install_paramater();
    bool install_stringbase();
    bool initialize();
    bool install_menu();
    bool install_event();
    bool install_preference();
    bool load_image_resource();
    bool load_custom_cursor();
    bool startup();
    void shutdown_tables();

    struct NibHolder {
        explicit NibHolder(vemora::platform::NibRef n) : nib(n) {}
        ~NibHolder() { vemora::platform::DisposeNibReference(nib); }
        vemora::platform::NibRef get() const { return nib; }
        vemora::platform::NibRef nib;
    };

    bool ready_ = true;
    std::shared_ptr<NibHolder> nib_;
    bool handler_installed_ = false;
    PlatformDisplayServices displays_;
    VG_ProofManager manager_;
    ProofSetups setups_;
    vemora::nsp_Carbon::ImgResourceMng pictures_;
    vemora::nsp_Carbon::CarbonCursorMng cursors_;
    unsigned short lang_ = 0;
    SampleListener* sample_panel_ = nullptr;
    bool ready_open_document_ = true;
    std::map<PanelKind, PanelCreator> panels_;
    bool tables_closed_ = false;

    static VG_Application* myPtr_;
};

} // namespace vemoraVeriglow
