/*
 * Saves the front proof's chain under a typed name, or deletes one of the application's saved
 * setups, as the task chooses. The constructor leaves is_built false when saving without a proof
 * of two or more nodes, or when deleting with no setups. Otherwise it shows the name field or the
 * setup pop-up and hides the other one. OK runs the task and closes, unless saving needs the user
 * to change the name; Cancel only closes.
 */
#include "panels/proof_setup_dialog.h"

#include "shell/alert.h"
#include "app/application.h"
#include "shell/string_table.h"
#include "panels/panels.h"
#include "toolkit/carbon_helpers.h"

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

enum StringId : long {
    kSaveTitleString = 2600,
    kNameLabelString = 2601,
    kDeleteTitleString = 2602,
    kSetupLabelString = 2603,
    kSaveString = 2604,
    kDeleteString = 2605,
    kReplaceString = 2606,
};

// The name as typed, without the spaces around it.
std::string trimmed(const UniString& text)
{
    // Only spaces and tabs are removed: "  Press A \t" becomes "Press A", and an all-blank name
    // becomes empty, which save rejects.
    const std::string s = text.toUTF8();
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

VG_ProofSetupDlg::VG_ProofSetupDlg(Task task)
    : task_(task)
{
    VG_Application* app = VG_Application::get_ptr();
    if (!app)
        return;
    const Proof* proof = app->get_manager()->get_active_proof();
    // Saving needs an active proof whose chain has two or more nodes; deleting needs at least one
    // saved setup.
    if (task == Task::save ? (!proof || proof->setting.nodes.size() < 2) : app->get_setups().list().empty())
        return;
    if (!load_panel_window(this, kProofSetupWindowParam))
        return;
    built_ = true;
    proof_ = proof;
    add_event({{pf::kEventClassCommand, pf::kEventCommandProcess}, {pf::kEventClassKeyboard, pf::kEventRawKeyDown}});
    const bool saving = task == Task::save;
    set_title(get_string_by_id(saving ? kSaveTitleString : kDeleteTitleString));
    set_control_title_string_by_id(window_, kSignature, kLabel, get_string_by_id(saving ? kNameLabelString : kSetupLabelString));
    set_control_title_string_by_id(window_, kSignature, kCancelButton, get_string_by_id(kCancelString));
    set_control_title_string_by_id(window_, kSignature, kOKButton, get_string_by_id(saving ? kSaveString : kDeleteString));

    pf::ControlRef field = get_control_by_id(window_, kSignature, kNameField);
    pf::ControlRef popup = get_control_by_id(window_, kSignature, kSetupPopup);
    if (saving) {
        pf::HideControl(popup);
        set_edit_text_by(field, UniString::fromUTF8(chain_title(proof->setting)));
        pf::SetKeyboardFocus(window_, field);
    } else {
        pf::HideControl(field);
        pf::MenuRef menu = get_menu_pupup_button(popup);
        clear_menu_item(menu);
        for (const ProofSetup& s : app->get_setups().list())
            append_menu_item(menu, UniString::fromUTF8(s.name));
        // Setup n of the list is menu item n, which do_command relies on when deleting.
        set_popup_button_item_number(popup, 1);
        pf::SetKeyboardFocus(window_, popup);
    }
    begin_editing_dialog();
}

VG_ProofSetupDlg::~VG_ProofSetupDlg()
{
    if (is_built())
        end_editing_dialog();
}

pf::OSStatus VG_ProofSetupDlg::handle_event_self(pf::EventHandlerCallRef, pf::EventRef event)
{
    uint32_t command = 0;
    if (get_event_command(command, event) || dialog_key_command(event, &command))
        do_command(command);
    return pf::eventNotHandledErr;
}

void VG_ProofSetupDlg::do_command(uint32_t command)
{
    if (command == kCommandCancel) {
        request_to_close();
        return;
    }
    if (command != kCommandOK)
        return;
    VG_Application* app = VG_Application::get_ptr();
    if (!app)
        return;
    if (task_ == Task::save) {
        if (!save())
            return;
    } else {
        const int32_t item = pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kSetupPopup));
        const auto& list = app->get_setups().list();
        // Item n names list entry n - 1. An out-of-range item deletes nothing, and the dialog
        // still closes.
        if (item >= 1 && static_cast<std::size_t>(item) <= list.size())
            app->delete_setup(list[static_cast<std::size_t>(item - 1)].name);
    }
    request_to_close();
}

bool VG_ProofSetupDlg::save()
{
    VG_Application* app = VG_Application::get_ptr();
    UniString text;
    get_edit_text_by(text, get_control_by_id(window_, kSignature, kNameField));
    const std::string name = trimmed(text);
    // An empty name shows an alert and keeps the dialog open.
    if (name.empty()) {
        alert(kSetupNeedsNameAlert);
        return false;
    }
    if (app->get_setups().find(name)) {
        // Replace is button 0; any other answer keeps the dialog open without saving.
        MacAlertBox box(get_string_by_id(kSetupExistsAlert), MacUniString(), AlertRequest::caution, 1);
        if (box.doAlert(0, get_string_by_id(kReplaceString), get_string_by_id(kCancelString), UniString()) != 0)
            return false;
    }
    // A setup that cannot be saved is told by the application; the dialog goes either way. The
    // proof is the one in front when the dialog opened, if its window is still there.
    WindowServer* windows = WindowServer::get_ptr();
    // With no window server, the proof's window is taken as still open.
    if (proof_ && proof_->window && (!windows || windows->find(proof_->window)))
        app->save_setup_as(*proof_, name);
    return true;
}

} // namespace vemoraVeriglow
