/*
 * Builds the application through a chain of start-up steps that each answer success; the first
 * failure stops the chain and leaves the object not ready. run() then shows the home window and
 * the splash, drives the platform event loop, and closes the parameter, string and preference
 * tables in a fixed order. Commands reach the installed application event handler, are looked up
 * in the command table, and run member actions that mostly forward to the proof manager. Saved
 * proof setups live in setups_ and are copied into the Proof and compare menus each time they
 * change.
 */
#include "app/application.h"

#include "shell/alert.h"
#include "app/desktop_id.h"
#include "shell/folders.h"
#include "app/menus.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "shell/profile_catalogue.h"
#include "foundation/carbon_file.h"
#include "toolkit/platform/display.h"
#include "toolkit/view.h"

#include <cstdio>
#include <cstdlib>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

// Set by the constructor and cleared only by the destructor of that same object, so get_ptr()
// answers null before construction and after destruction.
VG_Application* VG_Application::myPtr_ = nullptr;

namespace {

// Parameters of the parameter table.
enum ParamId : long {
    // Ids read with get_param_string_by_id once the parameter table is open; each names a folder,
    // a menu bar or a file that a later start-up step needs.
    kInterfaceFolderParam = 10,
    kMenuBarParam = 11,
    kStringTableParam = 100,
    kPictureListParam = 1001,
    kPictureFolderParam = 1002,
};
// Opened by the first start-up step; every other parameter lookup depends on it.
constexpr const char* kParameterFile = "param.txt";
// Read through get_string_by_id, which needs install_stringbase to have succeeded.
enum StringId : long { kDisplayProfileDialogTitle = 2234, kHomeHintText = 2250 };
enum AlertId : long { alertNotAProfile = 3010 };

// The zoom cursors: interface pictures of class 1010 (picture, mask) with their hot spot.
struct CursorPicture {
    // number is the cursor id given to the cursor manager; picture and mask are picture numbers
    // within kCursorPictureClass.
    int32_t number, picture, mask;
};
constexpr int32_t kCursorPictureClass = 1010;
// Each entry becomes one cursor in load_custom_cursor; a missing picture or mask fails that step,
// and with it the whole start-up chain.
constexpr CursorPicture kCursors[] = {{kZoomInCursor, 2, 3}, {kZoomOutCursor, 4, 5}};
// One hot spot shared by both cursors, vertical then horizontal, in the order add_cursor takes
// them.
constexpr int16_t kCursorHotV = 6, kCursorHotH = 7;

// Alerts as the desktop's modal message boxes.
int presentAlert(const AlertRequest& r)
{
    // Maps an AlertRequest onto the platform's standard alert: buttons[0] is always the default
    // text, and an empty buttons[1] or buttons[2] leaves out the cancel or other button.
    pf::AlertStdCFStringAlertParamRec params;
    params.movable = r.movable;
    params.defaultText = r.buttons[0];
    params.hasCancel = !r.buttons[1].empty();
    params.cancelText = r.buttons[1];
    params.hasOther = !r.buttons[2].empty();
    params.otherText = r.buttons[2];
    params.defaultButton = int16_t(r.defaultButton);
    params.cancelButton = int16_t(r.cancelButton);
    params.position = r.position;
    pf::DialogRef dialog = nullptr;
    // An empty explanation is passed as null instead of as an empty string; if the alert cannot be
    // created, the answer is 1.
    if (pf::CreateStandardAlert(int16_t(r.kind), r.message, r.explanation.empty() ? nullptr : &r.explanation, params,
                                &dialog) != pf::noErr)
        return 1;
    // Starts at 1, so a run that leaves it unset gives the same answer as a failed creation.
    int16_t hit = 1;
    pf::RunStandardAlert(dialog, &hit);
    return hit;
}

} // namespace

// ---------------------------------------------------------------- start-up

VG_Application::VG_Application()
{
    // Published before any step runs, so code reached during start-up can find the application
    // through get_ptr().
    myPtr_ = this;
    // displays_ is declared before manager_, so it is built first and outlives the manager that
    // keeps this pointer.
    manager_.set_display_services(&displays_);
    // A window appears at once and paints its image as the bands arrive.
    manager_.set_decode_in_background(true);
    manager_.set_proofs_changed_callback([this] { update_menu(); });
    manager_.set_fatal_callback([this] { fatel_error(); });
    // Order matters: the parameters come before the string table, whose file name is a parameter.
    // The nib comes before the menu bar loaded from it, and the pictures before the cursors cut
    // from them. startup comes last because it hands the nib, pictures and cursors to the manager.
    bool (VG_Application::*const steps[])() = {
        &VG_Application::install_paramater, &VG_Application::install_stringbase, &VG_Application::initialize,
        &VG_Application::install_menu,      &VG_Application::install_event,      &VG_Application::install_preference,
        &VG_Application::load_image_resource, &VG_Application::load_custom_cursor, &VG_Application::startup,
    };
    // ready_ starts true; once a step answers false, the remaining steps are not called.
    for (auto step : steps)
        if (ready_)
            ready_ = (this->*step)();
    if (ready_)
        update_menu();
}

VG_Application::~VG_Application()
{
    // The handler is removed only if install_event got that far.
    if (handler_installed_)
        pf::RemoveApplicationEventHandler();
    // Clears the callbacks that capture this, so none of them can reach a destroyed object.
    pf::SetOpenDocumentHandler(nullptr);
    nsp_MacDisplayCalibrateUtility::setDisplaysChangedHandler(nullptr);
    setAlertPresenter(nullptr);
    // Does nothing if run() already closed the tables.
    shutdown_tables();
    // Clears the static pointer only if it still names this object.
    if (myPtr_ == this)
        myPtr_ = nullptr;
}

bool VG_Application::install_paramater()
{
    return open_parambase_file(kParameterFile);
}

bool VG_Application::install_stringbase()
{
    // The string table's file name comes from the parameter table, so this step needs
    // install_paramater to have succeeded.
    return open_stringbase_file(get_param_string_by_id(kStringTableParam));
}

bool VG_Application::initialize()
{
    FSRef resources;
    // The interface folder is the bundle's resource folder, a slash, then the parameter's name;
    // for example "/r" and "ui" give "/r/ui".
    const bool bundle = nsp_MacCarbonFile::getBundleResourceFolder(&resources);
    if (bundle) {
        const std::string folder = resources.path + "/" + get_param_string_by_id(kInterfaceFolderParam).toUTF8();
        pf::NibRef nib = nullptr;
        // The NibHolder disposes of the reference when its last shared owner goes.
        if (pf::CreateNibReference(folder, &nib) == pf::noErr && nib)
            nib_ = std::make_shared<NibHolder>(nib);
    }
    // Runs even when no nib was made; the step still fails afterwards.
    pf::InitCursor();
    return bundle && nib_;
}

bool VG_Application::install_menu()
{
    // The menu bar's name comes from the parameter table, and the bar is loaded from the nib made
    // by initialize.
    return pf::SetMenuBarFromNib(get_nib_ref(), get_param_string_by_id(kMenuBarParam)) == pf::noErr;
}

bool VG_Application::install_event()
{
    // Only command-process and quit events reach the handler; the lambda captures this, and the
    // destructor removes it.
    handler_installed_ =
        pf::InstallApplicationEventHandler(
            [this](pf::EventHandlerCallRef, pf::EventRef e) { return listener_application_event(e); },
            {{pf::kEventClassCommand, pf::kEventCommandProcess}, {pf::kEventClassApplication, pf::kEventAppQuit}}) ==
        pf::noErr;
    return handler_installed_;
}

bool VG_Application::install_preference()
{
    // An unopenable preference file fails the chain; a damaged setups list does not.
    if (!open_pref_file())
        return false;
    // A damaged list of setups is told once and left as it is; saving then refuses.
    if (setups_.load(proof_setups_path()) == ProofSetups::State::damaged) {
        std::fprintf(stderr, "veriglow: %s %s\n", setups_.path().c_str(), setups_.problem().c_str());
        alert(kSetupsDamagedAlert);
    }
    // Runs even with an empty list, so stale setup items are still cleared from both menus.
    refresh_setup_menu();
    return true;
}

bool VG_Application::load_image_resource()
{
    DirLocation resources, pictures;
    // Short-circuits: the pictures folder is looked up only after the resource folder is found,
    // and the picture list is read only when both exist.
    return get_resource_dir(&resources) &&
           resources.getSubDir(&pictures, get_param_string_by_id(kPictureFolderParam)) &&
           pictures_.read_image(resources, get_param_string_by_id(kPictureListParam), pictures);
}

bool VG_Application::load_custom_cursor()
{
    for (const CursorPicture& c : kCursors)
        if (!cursors_.add_cursor(c.number, pictures_.get_image(kCursorPictureClass, c.picture),
                                 pictures_.get_image(kCursorPictureClass, c.mask), kCursorHotV, kCursorHotH))
            return false;
    return true;
}

bool VG_Application::startup()
{
    // From here on, alert() goes through presentAlert; the destructor resets it.
    setAlertPresenter(&presentAlert);
    ProofWindowResources resources;
    resources.nib = get_nib_ref();
    resources.pictures = &pictures_;
    resources.cursors = &cursors_;
    // The pictures and cursors are passed by address and stay owned by this object.
    manager_.set_window_resources(resources);
    // A new calibration, or a screen added or moved, reaches the open proofs at once.
    nsp_MacDisplayCalibrateUtility::setDisplaysChangedHandler([this] { manager_.displays_changed(); });
    manager_.startup();
    return true;
}

void VG_Application::shutdown_tables()
{
    // Guard that makes the tables close once, whether run() or the destructor gets here first.
    if (tables_closed_)
        return;
    tables_closed_ = true;
    // Closed in the reverse of their opening order: preferences, strings, then parameters.
    close_pref_file();
    close_stringbase_file();
    close_parambase_file();
}

// ---------------------------------------------------------------- folders

bool VG_Application::get_resource_dir(DirLocation* out)
{
    // The qualified name calls the free function of that name rather than this member.
    return vemoraVeriglow::get_resource_dir(out);
}

bool VG_Application::get_support_dir(DirLocation* out)
{
    return vemoraVeriglow::get_support_dir(out);
}

bool VG_Application::get_preference_dir(DirLocation* out)
{
    return vemoraVeriglow::get_preference_dir(out);
}

// ---------------------------------------------------------------- the loop

int VG_Application::run()
{
    // If start-up failed, the loop is skipped and only the tables are closed.
    if (ready_) {
        WindowServer windows;
        const VG_Preference* preference = get_preference();
        // Without a preference, the string table's current region stays.
        if (preference)
            read_string_by_region_code(preference->region);
        // Retitles the menus after the region's strings were read.
        refresh_menu_by_language();
        update_menu();
        lang_ = nsp_GMSI::gmsi_GetCurrentLanguageCodeLetter2();
        if (pf::WindowRef home = pf::GetHomeWindow())
            pf::ShowWindow(home);
        // Given files to open, the program goes straight to them: a splash would only stand
        // behind their windows.
        if (!pf::HasCommandLineFiles())
            show_panel(PanelKind::about, kSplashSeconds);
        // Installed after the menus and windows are set up, and cleared right after the loop,
        // because the lambda captures this.
        pf::SetOpenDocumentHandler([this](const std::vector<FSRef>& files) { handle_open_document(files); });
        try {
            pf::RunApplicationEventLoop();
        } catch (...) {
            // Nothing thrown inside the loop may skip the shut-down below.
        }
        pf::SetOpenDocumentHandler(nullptr);
        // The window server is cleared before the tables close, while strings and preferences are
        // still open.
        windows.clear();
    }
    // Reached on both paths, so the tables close even when start-up failed; the status is always
    // 0.
    shutdown_tables();
    return 0;
}

pf::OSStatus VG_Application::listener_application_event(pf::EventRef event)
{
    // On a quit, every window is asked to close; a refusal reports the event as handled, which
    // stops the quit. Otherwise the quit falls through and, not being a command, comes back as not
    // handled.
    if (pf::IsEventClass(*event, pf::kEventClassApplication, pf::kEventAppQuit)) {
        WindowServer* windows = WindowServer::get_ptr();
        if (windows && !windows->close_all_window())
            return pf::noErr; // a window refused: the quit is cancelled
    }
    if (!pf::IsEventClass(*event, pf::kEventClassCommand, pf::kEventCommandProcess))
        return pf::eventNotHandledErr;
    // Codes missing from the table, kCommandQuit among them, are left to the standard handling.
    const CommandEntry* entry = find_command(event->command);
    if (!entry)
        return pf::eventNotHandledErr;
    entry->action(*this);
    // An entry whose handled flag is false runs its action and still lets the event go on.
    return entry->handled ? pf::noErr : pf::eventNotHandledErr;
}

void VG_Application::handle_open_document(const std::vector<FSRef>& files)
{
    // Files handed over while a proof-editing dialog is open are dropped, not queued.
    if (!ready_open_document_)
        return;
    std::vector<FSRef> named;
    for (const FSRef& ref : files) {
        // Stops at the first entry with an empty path, so the files after it are not opened
        // either.
        if (ref.path.empty())
            break;
        named.push_back(ref);
    }
    manager_.open_files(named);
}

[[noreturn]] void VG_Application::fatel_error()
{
    // std::exit does not unwind the stack, so shutdown_tables is not reached through run() or the
    // destructor.
    std::exit(0);
}

// ---------------------------------------------------------------- menus

void VG_Application::register_sample_panel(SampleListener* panel)
{
    // The manager gets the same listener, so both always agree on the one registered panel.
    sample_panel_ = panel;
    manager_.set_sample_listener(panel);
}

void VG_Application::unregister_sample_panel()
{
    sample_panel_ = nullptr;
    manager_.set_sample_listener(nullptr);
}

void VG_Application::enableMenu()
{
    set_all_menus_enabled(true);
}

void VG_Application::disableMenu()
{
    set_all_menus_enabled(false);
}

void VG_Application::save_setup_as(const Proof& proof, const std::string& name)
{
    // A proof whose setting has fewer than two nodes is not saved, and nothing is shown.
    if (proof.setting.nodes.size() < 2)
        return;
    std::string error;
    // put does not fill error, so a failed put shows only the alert; a failed save also prints its
    // message.
    if (!setups_.put(setup_of_proof(proof, name)) || !setups_.save(&error)) {
        if (!error.empty())
            std::fprintf(stderr, "veriglow: %s\n", error.c_str());
        alert(kSetupNotSavedAlert);
        return;
    }
    // The menus are rebuilt only after a successful save.
    refresh_setup_menu();
}

void VG_Application::delete_setup(const std::string& name)
{
    std::string error;
    // An unknown name changes nothing and shows nothing.
    if (!setups_.remove(name))
        return;
    if (!setups_.save(&error)) {
        if (!error.empty())
            std::fprintf(stderr, "veriglow: %s\n", error.c_str());
        alert(kSetupNotSavedAlert);
    }
    // Rebuilt even when saving failed, since the list in memory has already lost the setup.
    refresh_setup_menu();
}

void VG_Application::apply_setup(std::size_t index)
{
    Proof* proof = manager_.get_active_proof();
    // The command table offers indices 0 to 8; an index beyond the current list does nothing.
    if (!proof || index >= setups_.list().size())
        return;
    std::string error;
    // The qualified name calls the free function rather than this member of the same name.
    if (!vemoraVeriglow::apply_setup(proof, manager_, setups_.list()[index], &error)) {
        std::fprintf(stderr, "veriglow: %s\n", error.c_str());
        alert(kSetupNotAppliedAlert);
        return;
    }
    // Redrawn only when the setup applied.
    manager_.update_proof_window(proof);
}

void VG_Application::compare_with_setup(std::size_t index)
{
    Proof* proof = manager_.get_active_proof();
    if (!proof || index >= setups_.list().size())
        return;
    std::string error;
    ProfileSetting second;
    // The second chain is built from the proof's own setting together with the saved setup.
    if (!setting_of_setup(proof->setting, manager_, setups_.list()[index], &second, &error)) {
        std::fprintf(stderr, "veriglow: %s\n", error.c_str());
        alert(kSetupNotComparedAlert);
        return;
    }
    manager_.set_compare(proof, &second);
}

void VG_Application::refresh_setup_menu()
{
    // The compare menu lists the same setups.
    if (pf::MenuRef compare = pf::GetMenuHandle(kCompareMenu)) {
        // Keeps the first kCompareFixedItems items and deletes the rest; items count from 1. For
        // example, 12 items with 4 fixed delete items 5 to 12, a count of 8.
        const uint16_t count = pf::CountMenuItems(compare);
        if (count > kCompareFixedItems)
            pf::DeleteMenuItems(compare, kCompareFixedItems + 1, uint16_t(count - kCompareFixedItems));
        // The separator appears only when at least one setup follows it.
        if (!setups_.list().empty())
            pf::AppendMenuItemText(compare, UniString::fromUTF8("-"));
        // At most kMostSetupItems are listed; a longer list shows only its first ones.
        for (std::size_t i = 0; i < setups_.list().size() && i < kMostSetupItems; ++i)
            pf::AppendMenuItemText(compare, UniString::fromUTF8(menu_item_text(setups_.list()[i].name)),
                                   compare_setup_command(i));
    }
    pf::MenuRef menu = pf::GetMenuHandle(kProofMenu);
    if (!menu)
        return;
    const uint16_t count = pf::CountMenuItems(menu);
    // Same trimming, with kProofDeleteSetupItem as the last fixed item.
    if (count > kProofDeleteSetupItem)
        pf::DeleteMenuItems(menu, kProofDeleteSetupItem + 1, uint16_t(count - kProofDeleteSetupItem));
    const std::vector<ProofSetup>& list = setups_.list();
    if (!list.empty())
        pf::AppendMenuItemText(menu, UniString::fromUTF8("-"));
    for (std::size_t i = 0; i < list.size() && i < kMostSetupItems; ++i)
        pf::AppendMenuItemText(menu, UniString::fromUTF8(menu_item_text(list[i].name)), setup_command(i));
    // Rebuilt items get their enabled state again.
    update_menu();
}

void VG_Application::update_menu()
{
    update_menu_state(manager_.isSomeProofDocumentOpen(), sample_panel_ != nullptr);
    // Delete Proof Setup… needs a saved setup.
    if (pf::MenuRef proofMenu = pf::GetMenuHandle(kProofMenu); proofMenu && setups_.list().empty())
        pf::DisableMenuItem(proofMenu, kProofDeleteSetupItem);
}

void VG_Application::refresh_menu_by_language()
{
    refresh_menu_titles();
    pf::SetHomeWindowText(get_string_by_id(kHomeHintText));
    // The proofs' titles name the simulation in the user's language too.
    manager_.retitle_proofs();
}

void VG_Application::set_menu_item(uint16_t item, long id, int16_t menu)
{
    // Forwards to the free function of the same name.
    vemoraVeriglow::set_menu_item(item, id, menu);
}

// ---------------------------------------------------------------- commands

void VG_Application::zoom_window(uint32_t command)
{
    Proof* proof = manager_.get_active_proof();
    // Nothing happens without an active proof that has a window.
    if (!proof || !proof->window)
        return;
    switch (command) {
    case kCommandZoom100: proof->window->zoom_100(); break;
    case kCommandZoomFit: proof->window->zoom_fit(); break;
    case kCommandZoomIn: proof->window->zoom_in(); break;
    case kCommandZoomOut: proof->window->zoom_out(); break;
    // Codes other than the four zoom commands are ignored.
    default: break;
    }
}

void VG_Application::rotate_active_proof(bool right)
{
    // A null active proof is passed on as it is.
    manager_.rotate_proof(manager_.get_active_proof(), right);
}

void VG_Application::close_active_window()
{
    WindowServer* windows = WindowServer::get_ptr();
    pf::WindowRef active = pf::GetActiveWindow();
    if (!windows || !active)
        return;
    // The window's user data holds its Window; find checks that the server knows it before
    // closing.
    auto* window = static_cast<Window*>(pf::GetWindowUserData(active));
    if (window && windows->find(window))
        windows->close_window(window);
}

void VG_Application::choose_display_profile(bool detected)
{
    // The display id is read before the dialog, so the override goes to the display in front when
    // the command came.
    const uint32_t id = manager_.current_display();
    if (detected) {
        // An empty path removes the override for that display.
        manager_.set_display_override(id, std::string());
        return;
    }
    const UniString title = get_string_by_id(kDisplayProfileDialogTitle);
    FSRef chosen;
    // A cancelled dialog changes nothing.
    if (!nsp_MacCarbonFile::dialogChooseProfile(&chosen, title))
        return;
    // A display profile turns RGB into colours the display shows.
    cms::vemICC::ProfileItem item;
    // A file that is not a readable profile, or whose colour mode is not RGB, gets a single alert.
    if (!make_profile_item_by_loc(&item, FileLocation(chosen)) || item.color != colorModeRGB) {
        alert(alertNotAProfile);
        return;
    }
    manager_.set_display_override(id, chosen.path);
}

// ---------------------------------------------------------------- panels

void VG_Application::set_panel_creator(PanelKind kind, PanelCreator creator)
{
    // Replaces any creator already registered for that kind.
    panels_[kind] = std::move(creator);
}

bool VG_Application::show_panel(PanelKind kind, double closeAfterSeconds)
{
    const auto found = panels_.find(kind);
    // An unknown kind and an empty function both answer false.
    if (found == panels_.end() || !found->second)
        return false;
    found->second(closeAfterSeconds);
    return true;
}

} // namespace vemoraVeriglow
