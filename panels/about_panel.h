#pragma once
// The application's picture in a window of its own, with the version, the licence and the
// libraries the application runs on below it: the splash at start-up, which closes itself after
// a few seconds, and the about panel of the application menu. A key or a click closes it at
// once; the menus are off while it is open.
#include "app/commands.h"
#include "toolkit/view.h"

#include <string>

namespace vemoraVeriglow {

class VG_AboutPanel : public vemora::nsp_Carbon::Window {
public:
    static constexpr uint32_t kSignature = commandCode("ABOU");
    enum ControlId : int32_t { kVersionText = 1, kLicenceText = 2, kLibrariesText = 3 };
    // "Veriglow version 0.1.0"; the heading and one line a library: name, version, licence.
    static std::string version_text();
    static std::string libraries_text();

    // is_built() is false when the window cannot be made.
    VG_AboutPanel();
    ~VG_AboutPanel() override;
    bool is_built() const { return built_; }

    vemora::platform::OSStatus handle_event_self(vemora::platform::EventHandlerCallRef call,
                                                 vemora::platform::EventRef event) override;
    void draw_self() override;

    // Closes the panel once, that many seconds from now.
    void set_timer(double seconds);
    bool has_timer() const { return timer_ != nullptr; }
    static void timer_callback(vemora::platform::EventLoopTimerRef timer, VG_AboutPanel* panel);

private:
    vemora::platform::CGImageRef picture_ = nullptr; // the picture manager's
    vemora::platform::EventLoopTimerRef timer_ = nullptr;
    bool built_ = false; // the window was made (it is gone once closed)
};

} // namespace vemoraVeriglow
