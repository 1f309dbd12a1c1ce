#pragma once
// The proof setup dialog: names the front proof's chain to save as a setup (the name field starts
// at the chain's title; an empty name is refused, an existing one replaced only when the user
// agrees), or chooses a saved setup to delete. While it is open the menus are off and files
// handed over by the desktop are ignored.
#include "app/commands.h"
#include "documents/proof.h"
#include "toolkit/view.h"

#include <string>

namespace vemoraVeriglow {

class VG_ProofSetupDlg : public vemora::nsp_Carbon::Window {
public:
    static constexpr uint32_t kSignature = commandCode("SETP");
    enum ControlId : int32_t { kLabel = 1, kNameField = 2, kSetupPopup = 3, kCancelButton = 10, kOKButton = 11 };
    enum class Task { save, remove };

    // is_built() is false without a front proof that has proof profiles (saving), without saved
    // setups (deleting), or without the window.
    explicit VG_ProofSetupDlg(Task task);
    ~VG_ProofSetupDlg() override;
    bool is_built() const { return built_; }

    vemora::platform::OSStatus handle_event_self(vemora::platform::EventHandlerCallRef call,
                                                 vemora::platform::EventRef event) override;

private:
    void do_command(uint32_t command);
    // The save: false (the dialog stays) for an empty name or a replacement the user declined.
    bool save();

    Task task_;
    const Proof* proof_ = nullptr; // the front proof when the dialog opened (saving)
    bool built_ = false; // the window was made (it is gone once closed)
};

} // namespace vemoraVeriglow
