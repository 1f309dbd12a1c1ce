// Veriglow: opens the files it is given (and those dropped on it) in proof windows.
#include "app/application.h"
#include "app/desktop_id.h"
#include "foundation/console.h"
#include "foundation/debug_pointer.h"
#include "panels/panels.h"
#include "toolkit/platform/platform.h"

#include <cstdio>

int main(int argc, char** argv)
{
    namespace pf = vemora::platform;
    if (!pf::InitPlatformApplication(argc, argv)) {
        std::fprintf(stderr, "veriglow: no display to show windows on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
        return 1;
    }
    // The error records' console lines are for developers; a user is told what failed by an
    // alert and one line on standard error. Standard output stays empty.
    vemora::set_console_sink([](const std::string&) {});
    vemora::debugingPointerServerStart();
    pf::SetApplicationIdentity("Veriglow", vemoraVeriglow::kDesktopFileName);
    int status = 0;
    {
        vemoraVeriglow::VG_Application app;
        vemoraVeriglow::register_panels(app);
        status = app.run();
        vemora::debugingPointerServerReport();
        vemora::debugingPointerServerEnd();
    }
    pf::ShutdownPlatformApplication();
    return status;
}
