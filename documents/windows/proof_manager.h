#pragma once
// The document manager with its windows: every proof shown in a proof window of its own, and
// what those windows tell the manager (closing, moved to another display, the two simulation
// toggles, the pointer over the image). Decoding, chains, links and display profiles are the
// headless manager's, which the command-line tool runs without any window.
#include "documents/manager.h"
#include "toolkit/broadcaster.h"
#include "view/proof_window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemoraVeriglow {

// What the sample panel is told: blank itself (`active` false), or the pointer's sample of a proof.
struct SampleSignal {
    bool active = false;
    Proof* proof = nullptr;
    const vemora::nsp_Carbon::ProofSample* sample = nullptr;
};

// The sample panel as the manager sees it.
class SampleListener {
public:
    virtual ~SampleListener() = default;
    virtual void listen(const SampleSignal& signal) = 0;
};

// What a proof window is made from: the interface file, and the application's pictures and
// cursors. None is owned.
struct ProofWindowResources {
    vemora::platform::NibRef nib = nullptr;
    vemora::nsp_Carbon::ImgResourceMng* pictures = nullptr;
    const vemora::nsp_Carbon::CarbonCursorMng* cursors = nullptr;
};

// The custom cursors every proof window zooms with.
constexpr int32_t kZoomInCursor = 300;
constexpr int32_t kZoomOutCursor = 301;

class VG_ProofManager : public VG_Manager, public vemora::dxListener {
public:
    VG_ProofManager() = default;
    // Windows still open stop talking to the manager.
    ~VG_ProofManager() override;

    void set_window_resources(const ProofWindowResources& resources) { resources_ = resources; }
    // The registered sample panel, or null.
    void set_sample_listener(SampleListener* listener) { sample_listener_ = listener; }
    SampleListener* get_sample_listener() const { return sample_listener_; }
    // Told after a proof window was built or released (the menus depend on it).
    void set_proofs_changed_callback(std::function<void()> callback) { proofs_changed_ = std::move(callback); }
    // Told when the main display has no profile, after the alert; the application ends there.
    void set_fatal_callback(std::function<void()> callback) { fatal_ = std::move(callback); }

    // The engine's tables and the display list.
    bool startup();

    // The open dialog; every chosen file opens, a failing one does not stop the others.
    void open_image();
    // Opens the files one after the other, each in a window of its own; those that fail are
    // told in one alert that names them. Answers how many opened.
    int open_files(const std::vector<vemora::FSRef>& files);
    // Opens one file in a new proof window; a file already open shares its decoded image.
    bool open_one_image(const vemora::FileLocation& file);
    bool build_view_by_image(ImageMap::iterator entry);

    // The close callback of every proof window; it always lets the window close.
    static bool listen_window_close(vemora::nsp_Carbon::Window* window, void* manager);
    void release_proof_data(VGImageScrollWindowC1* window);
    // Never takes a message, so the window's other listeners hear it too.
    bool listener_message(int32_t id, void* data) override;

    // The front proof: the one whose window is active, else the one whose window was active
    // last; null when no proof window has been active.
    Proof* get_active_proof();
    bool isSomeProofDocumentOpen() const { return !proofs.empty(); }

    // After a proof's chain, simulation or display changed: a new link to its view (none for
    // native RGB display), a title that names what is simulated, a redraw.
    void update_proof_window(Proof* proof);
    // One analysis overlay at a time (kNone: off), the proof off and on, the split comparison's
    // divider (a fraction of the image's width; negative: no split); each redraws the window.
    void set_overlay(Proof* proof, vemora::PageOverlay::Kind kind);
    void set_proof_off(Proof* proof, bool off);
    void set_split(Proof* proof, double fraction);
    // The proof against a second chain (null: no comparison), shown as the split (the divider
    // in the middle unless already placed) or side by side.
    void set_compare(Proof* proof, const ProfileSetting* second);
    void set_compare_layout(Proof* proof, Proof::CompareLayout layout);
    // The analysis settings of the preferences, for every open proof; the windows with an
    // overlay on redraw at once.
    void set_analysis_settings(const vemora::PageOverlay::Settings& settings);
    // Every proof window titled anew (after the user-interface language changed).
    void retitle_proofs();
    // Turns the proof's image by 90 degrees; its file's decoded image stays as it was.
    void rotate_proof(Proof* proof, bool right);

    // The proof's image at its printed size on the display its window stands on (its size with
    // the user's correction), the placard saying so; it stays so as the window moves to another
    // display, until another zoom.
    void show_print_size(Proof* proof);
    // The proof viewing mode of the proof's window, with the preferences' surround and border.
    void set_viewing_mode(Proof* proof, bool on);
    // What the window paints around the image, from the proof and the preferences (after a
    // change of the chain, the simulation, the display or the preferences).
    void update_surround(Proof* proof);
    // After the preferences' size corrections or viewing settings changed: every window anew.
    void apply_viewing_settings();

    // The displays or their profiles changed (a new calibration, a screen added or moved):
    // the display list is made anew and every proof whose display profile is another file now
    // is shown through it at once.
    void displays_changed();
    // The display under the centre of a window's content, 0 when none.
    uint32_t display_under_window(const vemora::nsp_Carbon::Window* window);
    // The display of the active proof, else the main display.
    uint32_t current_display();
    // The profile file the user chose for a display (empty path: the detected one again). Kept
    // in the preference file by the display's name; the proofs on it change at once. False
    // when the display is unknown or the preferences cannot be written.
    bool set_display_override(uint32_t id, const std::string& path);

private:
    void proofs_changed();
    void change_display(Proof* proof, uint32_t id);
    // The window paints the image as it arrives and alerts once when its decode failed.
    void watch_arrival(vemora::nsp_Carbon::ImageViewC1* view, const vemora::FileLocation& file,
                       const std::shared_ptr<vemora::ImageArrival>& arrival);

    ProofWindowResources resources_;
    SampleListener* sample_listener_ = nullptr;
    std::function<void()> proofs_changed_;
    std::function<void()> fatal_;
    std::vector<std::weak_ptr<vemora::ImageArrival>> alerted_arrivals_;
};

// The desktop's displays for the document manager, through the platform's display services.
class PlatformDisplayServices : public DisplayServices {
public:
    bool list_displays(std::vector<DisplayInfo>* displays) override;
    uint32_t main_display_id() override;
    uint32_t display_id_by_point(double x, double y, uint32_t max) override;
    bool display_profile_file(uint32_t id, vemora::FileLocation* file) override;
    bool compositor_converts(uint32_t id) override;
    bool display_size(uint32_t id, DisplaySize* size) override;
};

} // namespace vemoraVeriglow
