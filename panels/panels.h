#pragma once
// The panels the application shows on its commands, and what the dialogs among them share:
// their window from the interface file and the keys of a desktop dialog.
#include "app/commands.h"
#include "toolkit/view.h"

namespace vemoraVeriglow {

class VG_Application;

// The two buttons every dialog has, and their titles in the string table.
constexpr uint32_t kCommandOK = commandCode("ok  ");
constexpr uint32_t kCommandCancel = commandCode("not!");
constexpr long kOKString = 1001;
constexpr long kCancelString = 1002;

// Window names of the parameter table.
enum PanelWindowParam : long {
    kProfileSettingWindowParam = 2000,
    kPreferencesWindowParam = 2001,
    kSampleWindowParam = 2002,
    kZoomToWindowParam = 2004,
    kAboutWindowParam = 2005,
    kProofSetupWindowParam = 2006,
};

// Registers how the profile-setting, sample, zoom-to, preference and about panels are made and shown.
void register_panels(VG_Application& app);

// Takes window `param` of the interface file; false (and no window) when it cannot be made.
bool load_panel_window(vemora::nsp_Carbon::Window* window, long param);

// Return or Enter answers 'ok  ', Escape 'not!' (into `command`), as a desktop dialog's keys do.
// The focused button takes Return itself before the window sees it.
bool dialog_key_command(vemora::platform::EventRef event, uint32_t* command);

// While a dialog that edits what a proof shows is open, the menus are off and files handed over
// by the desktop are ignored; when it goes, the menus follow the open proofs again. A dialog that
// leaves its proof usable (not modal: profile settings, zoom to) keeps the commands that only look
// at a proof on: the zoom commands and the colour sampler's item (off while the sampler is open).
enum class ProofUse { blocked, usable };
void begin_editing_dialog(ProofUse use = ProofUse::blocked);
void end_editing_dialog(ProofUse use = ProofUse::blocked);
// The menus as the open proofs, the sampler and the editing dialogs have them; the sampler calls
// it when it opens or closes.
void refresh_menus();

} // namespace vemoraVeriglow
