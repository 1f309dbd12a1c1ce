// Veriglow: opens the files it is given (and those dropped on it) in proof windows.
#include "app/application.h"
#include "app/desktop_id.h"
#include "foundation/debug_pointer.h"
#include "toolkit/platform/platform.h"

int main(int argc, char** argv)
{
    namespace pf = vemora::platform;
    vemora::debugingPointerServerStart();
    pf::InitPlatformApplication(argc, argv);
    pf::SetApplicationIdentity("Veriglow", vemoraVeriglow::kDesktopFileName);
    int status = 0;
    {
        vemoraVeriglow::VG_Application app;
        status = app.run();
        vemora::debugingPointerServerReport();
        vemora::debugingPointerServerEnd();
    }
    pf::ShutdownPlatformApplication();
    return status;
}
