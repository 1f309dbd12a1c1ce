/*
 * Asks for a zoom in percent for the active proof's window. The constructor keeps that window,
 * fills the field with its current scale and starts the editing-dialog state, which the destructor
 * ends. OK reads the field with parse_percent and zooms the window only if it still exists; Cancel
 * just closes the panel.
 */
#include "panels/zoom_to_panel.h"

#include "app/application.h"
#include "shell/string_table.h"
#include "panels/panels.h"
#include "toolkit/carbon_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

enum StringId : long { kTitleString = 2500, kLabelString = 2501 };

} // namespace

VG_ZoomToPanel::VG_ZoomToPanel()
{
    VG_Application* app = VG_Application::get_ptr();
    Proof* proof = app ? app->get_manager()->get_active_proof() : nullptr;
    // Without an active proof that has a window, or without the panel window, built_ stays false
    // and the editing state never begins.
    if (!proof || !proof->window || !load_panel_window(this, kZoomToWindowParam))
        return;
    built_ = true;
    proof_window_ = proof->window;
    add_event({{pf::kEventClassCommand, pf::kEventCommandProcess}, {pf::kEventClassKeyboard, pf::kEventRawKeyDown}});
    set_title(get_string_by_id(kTitleString));
    set_control_title_string_by_id(window_, kSignature, kLabel, get_string_by_id(kLabelString));
    set_control_title_string_by_id(window_, kSignature, kCancelButton, get_string_by_id(kCancelString));
    set_control_title_string_by_id(window_, kSignature, kOKButton, get_string_by_id(kOKString));

    const double scale = proof_window_->get_scroll_view()->get_image_view()->get_engine().get_scale();
    char text[32];
    // The scale shown as a rounded percent: 0.666 gives 66.6 + 0.5, which truncates to 67.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(scale * 100 + 0.5));
    pf::ControlRef field = get_control_by_id(window_, kSignature, kField);
    set_edit_text_by(field, UniString::fromUTF8(text));
    pf::SetKeyboardFocus(window_, field);

    begin_editing_dialog(ProofUse::usable);
}

VG_ZoomToPanel::~VG_ZoomToPanel()
{
    // Matches begin_editing_dialog, which only a built panel has called.
    if (is_built())
        end_editing_dialog(ProofUse::usable);
}

long VG_ZoomToPanel::parse_percent(const UniString& text)
{
    std::string narrow;
    for (std::size_t i = 0; i < text.length(); ++i) {
        // Only the low byte of each code unit is kept, and the first NUL ends the text. So "150%"
        // reads as 150, and empty or non-numeric text reads as 0.
        const char c = static_cast<char>(text.data()[i] & 0xFF);
        if (c == '\0')
            break;
        narrow.push_back(c);
    }
    // strtol, unlike atoi, is defined for numbers out of range (it answers the largest).
    return std::strtol(narrow.c_str(), nullptr, 10);
}

pf::OSStatus VG_ZoomToPanel::handle_event_self(pf::EventHandlerCallRef, pf::EventRef event)
{
    uint32_t command = 0;
    // Both command events and dialog keys go to do_command.
    if (get_event_command(command, event) || dialog_key_command(event, &command))
        do_command(command);
    return pf::eventNotHandledErr;
}

void VG_ZoomToPanel::do_command(uint32_t command)
{
    if (command == kCommandCancel) {
        request_to_close();
        return;
    }
    if (command != kCommandOK)
        return;
    UniString text;
    get_edit_text_by(text, get_control_by_id(window_, kSignature, kField));
    const long percent = parse_percent(text);
    // The proof window may have gone while the panel was open.
    WindowServer* windows = WindowServer::get_ptr();
    // Zero, negative or unreadable entries leave the zoom as it was. "150" zooms to 1.5. The panel
    // closes in every case.
    if (percent > 0 && proof_window_ && (!windows || windows->find(proof_window_)))
        proof_window_->get_scroll_view()->zoom_to(double(percent) / 100);
    request_to_close();
}

} // namespace vemoraVeriglow
