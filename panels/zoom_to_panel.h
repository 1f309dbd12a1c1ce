#pragma once
// Asks for a zoom factor in percent and zooms the front proof window to it. While it is open the
// menus are off and files handed over by the desktop are ignored.
#include "app/commands.h"
#include "toolkit/view.h"
#include "view/proof_window.h"

namespace vemoraVeriglow {

class VG_ZoomToPanel : public vemora::nsp_Carbon::Window {
public:
    static constexpr uint32_t kSignature = commandCode("ZMTO");
    enum ControlId : int32_t { kLabel = 1, kField = 2, kCancelButton = 10, kOKButton = 11 };

    // Acts on the active proof's window; is_built() is false without one or without the window.
    VG_ZoomToPanel();
    ~VG_ZoomToPanel() override;
    bool is_built() const { return built_; }

    vemora::platform::OSStatus handle_event_self(vemora::platform::EventHandlerCallRef call,
                                                 vemora::platform::EventRef event) override;
    // The number the text starts with, read as the C library's atoi reads it from the low byte
    // of each code unit.
    static long parse_percent(const vemora::UniString& text);

private:
    void do_command(uint32_t command);

    vemora::nsp_Carbon::VGImageScrollWindowC1* proof_window_ = nullptr; // not owned
    bool built_ = false; // the window was made (it is gone once closed)
};

} // namespace vemoraVeriglow
