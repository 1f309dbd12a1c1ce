/*
 * Manages the proof windows: it opens image files once into images, keyed by file, and gives each
 * window a Proof held in proofs and keyed by its window. Window messages (closing, moving,
 * simulation, view buttons, split and samples) arrive at listener_message, which changes the Proof
 * and then calls update_proof_window, the one place that pushes links, overlays, toggles and the
 * compare pane to the window. Display changes re-fetch each proof's display profile through
 * change_display, which rebuilds the link. PlatformDisplayServices answers the display questions
 * through the platform's display utility.
 */
#include "documents/windows/proof_manager.h"

#include "shell/alert.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "shell/profile_catalogue.h"
#include "engine/vce_color.h"
#include "foundation/carbon_file.h"
#include "toolkit/image_resources.h"
#include "toolkit/platform/display.h"

#include <algorithm>
#include <vector>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
using vemora::ImageArrival;
namespace display = vemora::nsp_MacDisplayCalibrateUtility;
namespace pf = vemora::platform;

namespace {

enum AlertId : long { alertNoDisplayProfile = 3005, alertCannotBuildProof = 3007 };
enum StringId : long { kOpenDialogTitle = 3001 };
// The parameter naming the proof window of the interface file.
constexpr long kProofWindowName = 2003;
// The most displays a point is looked up among.
constexpr uint32_t kMostDisplays = 1000;

} // namespace

VG_ProofManager::~VG_ProofManager()
{
    // Unhooks every window so none can call back into a manager that no longer exists.
    for (auto& entry : proofs) {
        entry.first->remove_listener(this);
        entry.first->install_close_callback(nullptr, nullptr);
    }
}

bool VG_ProofManager::startup()
{
    // The display list is built before any proof needs a display; startup cannot fail.
    build_display_id_list();
    return true;
}

void VG_ProofManager::proofs_changed()
{
    if (proofs_changed_)
        proofs_changed_();
}

// ---------------------------------------------------------------- opening

void VG_ProofManager::open_image()
{
    const std::vector<unsigned long> types = {nsp_MacCarbonFile::kFileTypeTIFF, nsp_MacCarbonFile::kFileTypeJPEG,
                                              nsp_MacCarbonFile::kFileTypePNG,  nsp_MacCarbonFile::kFileTypeWebP,
                                              nsp_MacCarbonFile::kFileTypeHEIF, nsp_MacCarbonFile::kFileTypeAVIF,
                                              nsp_MacCarbonFile::kFileTypeJXL,  0};
    const UniString title = get_string_by_id(kOpenDialogTitle);
    std::vector<FSRef> chosen;
    // A cancelled dialog opens nothing.
    if (!nsp_MacCarbonFile::dialogChooseFile(chosen, &types, nsp_MacCarbonFile::kAnyCreator, nullptr, &title, true))
        return;
    open_files(chosen);
}

int VG_ProofManager::open_files(const std::vector<FSRef>& files)
{
    // The files that fail make one alert, shown when the last has been tried.
    AlertBatch batch;
    // The user waits for the decoding: the busy cursor says so (and has gone before the alert).
    struct Busy {
        // Declared after batch, so the busy cursor ends before the batch's alert is shown.
        Busy() { vemora::platform::BeginBusyCursor(); }
        ~Busy() { vemora::platform::EndBusyCursor(); }
    } busy;
    int opened = 0;
    for (const FSRef& ref : files) {
        // Ties any alert raised while opening this file to its path.
        AlertSubject subject(ref.path);
        if (open_one_image(FileLocation(ref)))
            ++opened;
    }
    // The count of files that got a window; failures are only reported through the batch.
    return opened;
}

bool VG_ProofManager::open_one_image(const FileLocation& file)
{
    // Checked before find_or_open_image, which may add the file, so a failure can tell a freshly
    // opened image from one other windows already use.
    const bool known = images.count(file) != 0;
    ImageMap::iterator entry = find_or_open_image(file);
    if (entry == images.end())
        return false; // the reader has told the user why
    if (build_view_by_image(entry))
        return true;
    // A second window on a file keeps the first one's image.
    if (!known) {
        images.erase(entry);
        alert(alertCannotBuildProof);
    }
    return false;
}

void VG_ProofManager::watch_arrival(ImageViewC1* view, const FileLocation& file,
                                    const std::shared_ptr<ImageArrival>& arrival)
{
    vemora::FSRef ref;
    const std::string path = file.getFSRef(&ref) ? ref.path : std::string();
    // A damage found on the way is told once for the image, however many windows show it.
    std::weak_ptr<ImageArrival> watched = arrival;
    // The callback holds only a weak pointer, so it does not keep a finished or closed arrival
    // alive.
    view->set_arrival(arrival, [this, path, watched](const std::string&) {
        const std::shared_ptr<ImageArrival> failed = watched.lock();
        if (!failed || failed->cancelled())
            return; // stopped on purpose: nothing to tell
        for (const std::weak_ptr<ImageArrival>& told : alerted_arrivals_)
            if (told.lock() == failed)
                return;
        // Expired entries are dropped before adding, so the list holds only arrivals still alive.
        alerted_arrivals_.erase(std::remove_if(alerted_arrivals_.begin(), alerted_arrivals_.end(),
                                               [](const std::weak_ptr<ImageArrival>& w) { return w.expired(); }),
                                alerted_arrivals_.end());
        alerted_arrivals_.push_back(failed);
        AlertSubject subject(path);
        alert_cannot_decode();
    });
}

bool VG_ProofManager::build_view_by_image(ImageMap::iterator entry)
{
    DisplayServices* services = get_display_services();
    // Without display services the id is 0, and the profile lookup decides what happens.
    const uint32_t id = services ? services->main_display_id() : 0;
    DisplayPair pair;
    if (!get_display_profile_by_id(&pair, id)) {
        alert(alertNoDisplayProfile);
        // Having no display profile is treated as fatal when a fatal_ handler is set.
        if (fatal_)
            fatal_();
        return false;
    }
    Proof proof;
    if (const VG_Preference* preference = get_preference())
        proof.overlay_settings = preference->analysis;
    if (!build_proof_by_image(&proof, entry, pair, id))
        return false;

    pf::WindowRef ref = nullptr;
    // A missing nib or a failed window creation returns false, and open_one_image drops a newly
    // opened image.
    if (!resources_.nib ||
        pf::CreateWindowFromNib(resources_.nib, get_param_string_by_id(kProofWindowName), &ref) != pf::noErr || !ref)
        return false;
    auto* window = View::create_view<VGImageScrollWindowC1>();
    window->set(ref);
    if (resources_.pictures)
        window->set_control_image(*resources_.pictures);
    window->install_close_callback(&VG_ProofManager::listen_window_close, this);
    window->broadcaster_to(this, 1);

    ImageScrollViewC1* view = window->get_scroll_view();
    if (resources_.cursors)
        view->set_cursor_mng(*resources_.cursors);
    view->set_cursor_zoom_in(kZoomInCursor);
    view->set_cursor_zoom_out(kZoomOutCursor);
    view->set_image(proof.image.image);
    view->set_colorspace(proof.link);
    if (proof.image.arrival)
        watch_arrival(view->get_image_view(), proof.image_location, proof.image.arrival);

    proof.window = window;
    // The smallest number no other window on the file has.
    for (bool taken = true; taken; ) {
        taken = false;
        for (const auto& other : proofs)
            if (other.second.image_location == proof.image_location && other.second.window_number == proof.window_number) {
                ++proof.window_number;
                taken = true;
            }
    }
    window->set_title(proof_title(entry->first.getFileName(), proof.setting, proof.window_number, proof.image.page_count));
    update_surround(&proof);
    window->fit_to_screen();
    window->show();
    // The proof is copied into the map; the window pointer is its key for every later message.
    proofs.insert(std::make_pair(window, proof));
    proofs_changed();
    return true;
}

// ---------------------------------------------------------------- closing and messages

bool VG_ProofManager::listen_window_close(Window* window, void* manager)
{
    // Forwards a window closing as the same message the window would send, so both paths release
    // the proof alike.
    static_cast<VG_ProofManager*>(manager)->listener_message(nsp_Carbon::kProofClosingMessage,
                                                            static_cast<VGImageScrollWindowC1*>(window));
    return true;
}

void VG_ProofManager::release_proof_data(VGImageScrollWindowC1* window)
{
    const auto found = proofs.find(window);
    if (found != proofs.end()) {
        // The file's decoded image goes with its last proof. Counting proofs rather than uses
        // of the image: the views and their background tasks hold it too, and a rotated proof
        // holds another image altogether.
        const FileLocation file = found->second.image_location;
        proofs.erase(found);
        bool shared = false;
        for (const auto& p : proofs)
            shared = shared || p.second.image_location == file;
        if (!shared) {
            // Nobody wants the rest of an image still decoding: its decoder stops.
            const auto image = images.find(file);
            if (image != images.end() && image->second.arrival)
                image->second.arrival->cancel();
            images.erase(file);
        }
    }
    // Listeners hear of the change even when the window had no proof.
    proofs_changed();
}

bool VG_ProofManager::listener_message(int32_t id, void* data)
{
    switch (id) {
    case nsp_Carbon::kProofClosingMessage: {
        // A default signal, unlike the active one sent for a sample, lets the sampler drop its
        // pointer to the proof before the proof is erased.
        if (sample_listener_)
            sample_listener_->listen(SampleSignal());
        release_proof_data(static_cast<VGImageScrollWindowC1*>(data));
        CarbonCursorMng::show_normal();
        break;
    }
    case nsp_Carbon::kProofMovedMessage: {
        auto* window = static_cast<VGImageScrollWindowC1*>(data);
        const auto found = proofs.find(window);
        if (found == proofs.end())
            break;
        const uint32_t under = display_under_window(window);
        // Ignores points off every display, the display the proof already uses and ids missing
        // from the current list.
        if (under == 0 || under == found->second.display_id || !display_ids.count(under))
            break;
        change_display(&found->second, under);
        // The printed size on the new display's millimetres.
        if (window->get_scroll_view()->is_print_size())
            show_print_size(&found->second);
        break;
    }
    case nsp_Carbon::kSimulateWhiteBlackMessage:
    case nsp_Carbon::kSimulateBlackInkMessage: {
        const auto* toggle = static_cast<const SimulationToggle*>(data);
        const auto found = proofs.find(toggle->window);
        if (found == proofs.end())
            break;
        const bool whiteBlack = id == nsp_Carbon::kSimulateWhiteBlackMessage;
        // Off clears simulation; on picks paper white or black ink by which message came.
        found->second.setting.simulate =
            !toggle->on ? kSimulateNone : whiteBlack ? kSimulatePaperWhite : kSimulateBlackInk;
        found->second.update_link();
        update_proof_window(&found->second);
        break;
    }
    case nsp_Carbon::kProofViewMessage: {
        const auto* toggle = static_cast<const SimulationToggle*>(data);
        const auto found = proofs.find(toggle->window);
        if (found == proofs.end())
            break;
        Proof* proof = &found->second;
        switch (toggle->value_message) {
        case nsp_Carbon::kGamutButton:
        case nsp_Carbon::kDeltaEButton:
        case nsp_Carbon::kInkButton:
            set_overlay(proof, !toggle->on ? PageOverlay::kNone
                               : toggle->value_message == nsp_Carbon::kGamutButton ? PageOverlay::kGamut
                               : toggle->value_message == nsp_Carbon::kDeltaEButton ? PageOverlay::kDeltaE
                                                                                   : PageOverlay::kInk);
            break;
        case nsp_Carbon::kProofOffButton: set_proof_off(proof, toggle->on); break;
        // A negative split means no split; 0.5 starts it in the middle.
        case nsp_Carbon::kSplitButton: set_split(proof, toggle->on ? 0.5 : -1); break;
        default: break;
        }
        break;
    }
    case nsp_Carbon::kSplitMovedMessage: {
        const auto* move = static_cast<const SplitMove*>(data);
        const auto found = proofs.find(move->window);
        // Moves are ignored while no split is shown or the proof has no image.
        if (found == proofs.end() || found->second.split < 0 || found->second.image.image.isNull())
            break;
        const double width = found->second.image.image->get_bitmap_format().width;
        // x is in image pixels, so x 300 on a width of 1200 gives 0.25, clamped to 0 … 1.
        set_split(&found->second, std::clamp(move->x / width, 0.0, 1.0));
        break;
    }
    case nsp_Carbon::kProofSampleMessage: {
        const auto* sample = static_cast<const ProofSample*>(data);
        const auto found = proofs.find(sample->window);
        if (sample_listener_ && found != proofs.end()) {
            SampleSignal signal;
            signal.active = true;
            // The signal points into the proofs map, and this proof's closing sends the sampler
            // the inactive signal.
            signal.proof = &found->second;
            signal.sample = sample;
            sample_listener_->listen(signal);
        }
        break;
    }
    default: break;
    }
    return false;
}

Proof* VG_ProofManager::get_active_proof()
{
    // The active proof window wins; otherwise the frontmost proof window in activation order; null
    // when there is none.
    for (auto& entry : proofs)
        if (entry.first->is_window_active())
            return &entry.second;
    // A panel, the sampler or the home window took the click: the commands are still meant for
    // the proof the user worked in last.
    for (vemora::platform::WindowRef ref : vemora::platform::GetWindowsInActivationOrder())
        for (auto& entry : proofs)
            if (entry.first->get_window_ref() == ref)
                return &entry.second;
    return nullptr;
}

void VG_ProofManager::update_proof_window(Proof* proof)
{
    VGImageScrollWindowC1* window = proof->window;
    if (!window)
        return;
    window->set_title(proof_title(proof->image_location.getFileName(), proof->setting, proof->window_number, proof->image.page_count));
    ImageScrollViewC1* view = window->get_scroll_view();
    // Native RGB display: the image's own values, through no link at all.
    const bool native = proof->setting.native_rgb_on;
    // An empty colour space holder and no overlay show the image's own values.
    view->set_colorspace(native ? ImageViewC1Engine::ColorSpaceHolder() : proof->screen_link());
    view->get_image_view()->get_engine().set_overlay(native ? PointerHolder<PageOverlay>() : proof->page_overlay());
    // Only the three button overlays light a button; the proof-difference overlay has its own
    // toggle, and all others light none.
    const int32_t overlayButton = proof->overlay == PageOverlay::kGamut    ? nsp_Carbon::kGamutButton
                                  : proof->overlay == PageOverlay::kDeltaE ? nsp_Carbon::kDeltaEButton
                                  : proof->overlay == PageOverlay::kInk    ? nsp_Carbon::kInkButton
                                                                           : 0;
    window->set_view_toggles(overlayButton, proof->proof_off, proof->split >= 0,
                             proof->overlay == PageOverlay::kProofDifference);
    // The second proof: titled halves, and side by side a pane of its own that follows this one.
    const bool sideBySide = proof->comparing && proof->compare_layout == Proof::CompareLayout::sideBySide;
    window->set_compare(proof->comparing ? compare_pane_title(proof->compare_setting, true) : std::string(),
                        proof->comparing ? compare_pane_title(proof->setting, false) : std::string(), sideBySide);
    if (ImageScrollViewC1* second = window->get_compare_view()) {
        // The image is set again only when it differs, which happens after opening or rotating, so
        // the compare pane is not reset on each update.
        if (second->get_image_view()->get_engine().get_image().get() != proof->image.image.get()) {
            second->set_image(proof->image.image);
            if (proof->image.arrival)
                second->get_image_view()->set_arrival(proof->image.arrival); // the first pane tells a failure
        }
        second->set_colorspace(native ? ImageViewC1Engine::ColorSpaceHolder() : proof->compare_link());
        second->refresh_draw();
        // Following the first view keeps both panes on the same part of the image.
        second->follow(*view);
    }
    enum : long { kOutsideDisplayText = 2471 };
    // The legend shows only for the display gamut overlay while the proof is on.
    window->set_display_gamut_legend(proof->overlay == PageOverlay::kDisplayGamut && !proof->proof_off,
                                     get_string_by_id(kOutsideDisplayText));
    update_surround(proof);
    view->refresh_draw();
}

namespace {

ImageViewC1::RGB rgbOf(const DisplayRgb& c)
{
    // Scales 0 … 255 to 0 … 1; 128 gives about 0.502.
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0};
}

Surround chosenSurround()
{
    const VG_Preference* preference = get_preference();
    // Mid grey and kDefaultViewingBorder stand in when there are no preferences.
    return preference ? Surround(preference->viewing_surround) : Surround::midGrey;
}

int chosenBorder()
{
    const VG_Preference* preference = get_preference();
    return preference ? preference->viewing_border : kDefaultViewingBorder;
}

} // namespace

void VG_ProofManager::update_surround(Proof* proof)
{
    if (!proof || !proof->window)
        return;
    proof->window->set_surround_colors(rgbOf(margin_color(*proof)), rgbOf(surround_color(*proof, chosenSurround())));
}

void VG_ProofManager::show_print_size(Proof* proof)
{
    if (!proof || !proof->window || proof->image.image.isNull())
        return;
    enum : long { kPrintSizeText = 2552, kPrintSizeAssumedText = 2553 };
    const ImageResolution& resolution = proof->image.resolution;
    std::string placard = get_string_by_id(resolution.from_file() ? kPrintSizeText : kPrintSizeAssumedText).toUTF8();
    // Only the first "^0" is replaced, by the default print resolution; the assumed text is used
    // when the resolution did not come from the file.
    if (const std::size_t at = placard.find("^0"); at != std::string::npos)
        placard.replace(at, 2, std::to_string(int(kDefaultPrintPpi)));
    // The scale depends on the proof's display, so it has to be shown again after the display
    // changes.
    const double scale = print_size_scale(resolution, display_pixels_per_mm(proof->display_id));
    proof->window->get_scroll_view()->show_print_size(scale, UniString::fromUTF8(placard));
}

void VG_ProofManager::set_viewing_mode(Proof* proof, bool on)
{
    if (!proof || !proof->window)
        return;
    // The surround is set before the mode so that the new view shows it at once.
    update_surround(proof);
    proof->window->set_viewing_mode(on, chosenBorder());
    // Full screen may have put the window on the display it stands on only now.
    const uint32_t under = display_under_window(proof->window);
    // The display is checked before the print size, so the size uses the new display's
    // millimetres.
    if (under != 0 && under != proof->display_id && display_ids.count(under))
        change_display(proof, under);
    if (proof->window->get_scroll_view()->is_print_size())
        show_print_size(proof);
}

void VG_ProofManager::apply_viewing_settings()
{
    for (auto& [window, proof] : proofs) {
        update_surround(&proof);
        if (window->get_scroll_view()->is_print_size())
            show_print_size(&proof);
        // The border is applied again only to windows already in viewing mode; the others keep
        // their mode.
        if (window->is_viewing_mode())
            window->set_viewing_mode(true, chosenBorder());
        window->draw();
    }
}

void VG_ProofManager::set_overlay(Proof* proof, PageOverlay::Kind kind)
{
    if (!proof)
        return;
    proof->overlay = kind;
    update_proof_window(proof);
}

void VG_ProofManager::set_proof_off(Proof* proof, bool off)
{
    if (!proof)
        return;
    proof->proof_off = off;
    update_proof_window(proof);
}

void VG_ProofManager::set_split(Proof* proof, double fraction)
{
    if (!proof)
        return;
    proof->split = fraction;
    update_proof_window(proof);
}

void VG_ProofManager::set_compare(Proof* proof, const ProfileSetting* second)
{
    if (!proof)
        return;
    proof->set_compare(second);
    // Without a second proof the difference overlay has nothing to compare, so it is turned off.
    if (!second && proof->overlay == PageOverlay::kProofDifference)
        proof->overlay = PageOverlay::kNone;
    // A split comparison needs a split; one that is not showing starts in the middle.
    if (second && proof->compare_layout == Proof::CompareLayout::split && proof->split < 0)
        proof->split = 0.5;
    update_proof_window(proof);
}

void VG_ProofManager::set_compare_layout(Proof* proof, Proof::CompareLayout layout)
{
    if (!proof)
        return;
    proof->compare_layout = layout;
    // Side by side the panes are whole; the split comes back in the middle.
    proof->split = layout == Proof::CompareLayout::split ? 0.5 : -1;
    update_proof_window(proof);
}

void VG_ProofManager::set_analysis_settings(const PageOverlay::Settings& settings)
{
    for (auto& entry : proofs) {
        entry.second.overlay_settings = settings;
        // Every proof takes the settings, but only those showing an overlay need redrawing.
        if (entry.second.overlay != PageOverlay::kNone)
            update_proof_window(&entry.second);
    }
}

void VG_ProofManager::retitle_proofs()
{
    for (auto& [window, proof] : proofs)
        window->set_title(proof_title(proof.image_location.getFileName(), proof.setting, proof.window_number, proof.image.page_count));
}

void VG_ProofManager::rotate_proof(Proof* proof, bool right)
{
    if (!proof || !proof->window)
        return;
    // Only the main scroll view is given the rotated image here.
    rotate_proof_image(proof, right);
    proof->window->get_scroll_view()->set_image(proof->image.image);
    proof->window->draw();
}

// ---------------------------------------------------------------- displays

void VG_ProofManager::change_display(Proof* proof, uint32_t id)
{
    DisplayPair pair;
    // If the profile lookup fails, the proof keeps its display and link.
    if (!get_display_profile_by_id(&pair, id))
        return; // the proof keeps its display
    // The same id with another profile still goes on, which is how a changed override reaches
    // proofs on that display.
    if (id == proof->display_id && pair.first == proof->display.first)
        return;
    proof->display = pair;
    proof->display_id = id;
    proof->update_link();
    update_proof_window(proof);
}

uint32_t VG_ProofManager::display_under_window(const Window* window)
{
    DisplayServices* services = get_display_services();
    if (!services || !window)
        return 0;
    const Rect r = window->get_view_rect();
    // The display is chosen by the centre of the window's view rectangle.
    const double x = r.left + (r.right - r.left) * 0.5;
    const double y = r.top + (r.bottom - r.top) * 0.5;
    return services->display_id_by_point(x, y, kMostDisplays);
}

uint32_t VG_ProofManager::current_display()
{
    if (const Proof* proof = get_active_proof())
        return proof->display_id;
    DisplayServices* services = get_display_services();
    // With no proof window this is the main display, or 0 without display services.
    return services ? services->main_display_id() : 0;
}

void VG_ProofManager::displays_changed()
{
    display_ids.clear();
    display_names.clear();
    build_display_id_list();
    DisplayServices* services = get_display_services();
    for (auto& entry : proofs) {
        Proof& proof = entry.second;
        // A proof stays on its display while that is there; one whose screen went away moves
        // to the screen its window is on now, or the main one.
        uint32_t id = proof.display_id;
        // Falls back from the proof's display to the one under its window, then to the main
        // display; change_display leaves the proof as it is if none has a profile.
        if (!display_ids.count(id))
            id = display_under_window(entry.first);
        if (!display_ids.count(id) && services)
            id = services->main_display_id();
        change_display(&proof, id);
    }
}

bool VG_ProofManager::set_display_override(uint32_t id, const std::string& path)
{
    VG_Preference* preference = get_preference();
    const auto name = display_names.find(id);
    // Overrides are keyed by display name, so displays without a name cannot take one.
    if (!preference || name == display_names.end() || name->second.empty())
        return false;
    // An empty path removes the override.
    if (path.empty())
        preference->display_overrides.erase(name->second);
    else
        preference->display_overrides[name->second] = path;
    // A failed write returns false before any proof is updated.
    if (!preference->write())
        return false;
    for (auto& entry : proofs)
        if (entry.second.display_id == id)
            change_display(&entry.second, id);
    return true;
}

// ---------------------------------------------------------------- the platform's displays

bool PlatformDisplayServices::list_displays(std::vector<DisplayInfo>* displays)
{
    std::vector<display::CMDeviceInfo> devices;
    if (!display::getSystemDisplayList(devices))
        return false;
    for (const display::CMDeviceInfo& d : devices)
        if (d.deviceClass == display::kMonitorDeviceClass)
            displays->push_back(DisplayInfo{d.deviceID, d.name});
    return true;
}

uint32_t PlatformDisplayServices::main_display_id()
{
    return display::getMainDisplayID();
}

uint32_t PlatformDisplayServices::display_id_by_point(double x, double y, uint32_t max)
{
    platform::HIPoint p;
    p.x = x;
    p.y = y;
    return display::getDisplayIDByPoint(p, max);
}

bool PlatformDisplayServices::display_profile_file(uint32_t id, FileLocation* file)
{
    FSRef ref;
    if (!display::getDisplayProfileByDisplayID(&ref, id))
        return false;
    *file = FileLocation(ref);
    return true;
}

bool PlatformDisplayServices::display_size(uint32_t id, DisplaySize* size)
{
    display::DisplayPhysicalSize s;
    if (!display::getDisplayPhysicalSize(id, &s))
        return false;
    *size = DisplaySize{s.width_px, s.height_px, s.width_mm, s.height_mm};
    return true;
}

bool PlatformDisplayServices::compositor_converts(uint32_t id)
{
    FSRef ref;
    display::ProfileSource source = display::ProfileSource::None;
    // True only when a profile was found and its source is the compositor's sRGB.
    return display::getDisplayProfileByDisplayID(&ref, id, &source) &&
           source == display::ProfileSource::CompositorSRGB;
}

} // namespace vemoraVeriglow
