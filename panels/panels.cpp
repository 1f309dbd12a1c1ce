#include "panels/panels.h"

#include "app/application.h"
#include "app/menus.h"
#include "shell/string_table.h"
#include "panels/about_panel.h"
#include "panels/preference_dialog.h"
#include "panels/profile_setting_panel.h"
#include "panels/proof_setup_dialog.h"
#include "panels/sample_panel.h"
#include "panels/zoom_to_panel.h"
#include "toolkit/platform/display.h"

#include <algorithm>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

// Keys a dialog answers, as the platform reports them.
constexpr char kReturnKey = '\r', kEnterKey = '\n', kEscapeKey = '\x1b';

// Where a panel first appears on the display of the front proof (the main display without
// one): in the middle, or along the right edge (the sampler, clear of the proof windows that
// cascade from the top left); always wholly on that display, never across two.
enum class Place { middle, rightEdge };
constexpr int kScreenMargin = 24;

void place_on_front_display(Window* w, Place place)
{
    namespace display = nsp_MacDisplayCalibrateUtility;
    // Where the front proof's window is now (its proof learns of a move only once it has rested).
    VG_Application* app = VG_Application::get_ptr();
    const Proof* proof = app ? app->get_manager()->get_active_proof() : nullptr;
    const uint32_t front = proof && proof->window ? app->get_manager()->display_under_window(proof->window) : 0;
    pf::Rect screen;
    if (!(front && display::getDisplayBounds(front, &screen)) &&
        !display::getDisplayBounds(display::getMainDisplayID(), &screen))
        return;
    const pf::Rect r = w->get_view_rect();
    const int width = r.right - r.left, height = r.bottom - r.top;
    int left = place == Place::middle ? (screen.left + screen.right - width) / 2 : screen.right - width - kScreenMargin;
    int top = place == Place::middle ? (screen.top + screen.bottom - height) / 2 : screen.top + kScreenMargin * 3;
    // The frame's title bar and borders lie outside the content: keep a margin for them.
    left = std::clamp(left, screen.left + kScreenMargin, std::max<int>(screen.left + kScreenMargin, screen.right - width - kScreenMargin));
    top = std::clamp(top, screen.top + kScreenMargin, std::max<int>(screen.top + kScreenMargin, screen.bottom - height - kScreenMargin));
    pf::Rect placed;
    placed.left = int16_t(left);
    placed.top = int16_t(top);
    placed.right = int16_t(placed.left + width);
    placed.bottom = int16_t(placed.top + height);
    w->set_view_rect(placed);
}

// A panel that could not be made goes at once; one that could is shown in front.
template <class Panel, class... Args>
Panel* show_new(Place place = Place::middle, Args... args)
{
    auto* panel = View::create_view<Panel>(args...);
    if (!panel->is_built()) {
        delete panel;
        return nullptr;
    }
    place_on_front_display(panel, place);
    panel->show();
    pf::SelectWindow(panel->get_window_ref());
    return panel;
}

} // namespace

bool load_panel_window(Window* window, long param)
{
    VG_Application* app = VG_Application::get_ptr();
    pf::WindowRef ref = nullptr;
    if (!app || !app->get_nib_ref() ||
        pf::CreateWindowFromNib(app->get_nib_ref(), get_param_string_by_id(param), &ref) != pf::noErr || !ref)
        return false;
    window->set(ref);
    return true;
}

bool dialog_key_command(pf::EventRef event, uint32_t* command)
{
    if (!event || !pf::IsEventClass(*event, pf::kEventClassKeyboard, pf::kEventRawKeyDown))
        return false;
    if (event->character == kReturnKey || event->character == kEnterKey)
        *command = kCommandOK;
    else if (event->character == kEscapeKey)
        *command = kCommandCancel;
    else
        return false;
    return true;
}

namespace {

// How many editing dialogs are open, and how many of them leave their proof usable.
int editingDialogs = 0, usableDialogs = 0;

// The commands that only look at a proof: they stay on beside a dialog that leaves it usable.
constexpr uint32_t kViewingCommands[] = {kCommandZoom100, kCommandZoomFit, kCommandZoomIn, kCommandZoomOut,
                                         kCommandSamplePanel};

void enable_viewing_commands(const VG_Application& app)
{
    pf::MenuRef proofMenu = pf::GetMenuHandle(kProofMenu);
    const uint16_t count = proofMenu ? pf::CountMenuItems(proofMenu) : 0;
    for (uint16_t item = 1; item <= count; ++item) {
        const uint32_t command = pf::GetMenuItemCommandID(proofMenu, item);
        if (command == kCommandSamplePanel && app.get_sample_panel())
            continue; // one sampler at a time
        if (std::find(std::begin(kViewingCommands), std::end(kViewingCommands), command) != std::end(kViewingCommands))
            pf::EnableMenuItem(proofMenu, item);
    }
}

} // namespace

void refresh_menus()
{
    VG_Application* app = VG_Application::get_ptr();
    if (!app)
        return;
    if (editingDialogs == 0) {
        app->update_menu();
        return;
    }
    app->disableMenu();
    // Every open editing dialog must leave the proof usable for the viewing commands to stay on.
    if (usableDialogs == editingDialogs && app->get_manager()->isSomeProofDocumentOpen())
        enable_viewing_commands(*app);
}

void begin_editing_dialog(ProofUse use)
{
    ++editingDialogs;
    usableDialogs += use == ProofUse::usable;
    if (VG_Application* app = VG_Application::get_ptr())
        app->set_ready_open_document(false);
    refresh_menus();
}

void end_editing_dialog(ProofUse use)
{
    editingDialogs = std::max(0, editingDialogs - 1);
    usableDialogs = std::max(0, usableDialogs - (use == ProofUse::usable));
    if (VG_Application* app = VG_Application::get_ptr())
        app->set_ready_open_document(editingDialogs == 0);
    refresh_menus();
}

void register_panels(VG_Application& app)
{
    // A proof opened or closed while an editing dialog is open keeps the dialog's menu rule.
    app.get_manager()->set_proofs_changed_callback([] { refresh_menus(); });
    app.set_panel_creator(PanelKind::sample, [&app](double) {
        // Only one sampler: the command brings the open one to the front.
        if (auto* open = dynamic_cast<VG_SamplePanel*>(app.get_sample_panel())) {
            pf::SelectWindow(open->get_window_ref());
            return;
        }
        show_new<VG_SamplePanel>(Place::rightEdge);
    });
    app.set_panel_creator(PanelKind::zoomTo, [](double) { show_new<VG_ZoomToPanel>(); });
    app.set_panel_creator(PanelKind::profileSetting, [](double) { show_new<VG_ProfSettingPanel>(); });
    app.set_panel_creator(PanelKind::compareSetting, [](double) { show_new<VG_ProfSettingPanel>(Place::middle, true); });
    app.set_panel_creator(PanelKind::preferences, [](double) { show_new<VG_PreferenceDlg>(); });
    app.set_panel_creator(PanelKind::saveSetup, [](double) { show_new<VG_ProofSetupDlg>(Place::middle, VG_ProofSetupDlg::Task::save); });
    app.set_panel_creator(PanelKind::deleteSetup,
                          [](double) { show_new<VG_ProofSetupDlg>(Place::middle, VG_ProofSetupDlg::Task::remove); });
    app.set_panel_creator(PanelKind::about, [](double closeAfterSeconds) {
        VG_AboutPanel* about = show_new<VG_AboutPanel>();
        if (about && closeAfterSeconds > 0)
            about->set_timer(closeAfterSeconds);
    });
}

} // namespace vemoraVeriglow
