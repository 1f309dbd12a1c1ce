#pragma once
// Proof windows of the application on a real X server: opened and waited for until painted,
// moved to another monitor as a user's drag moves them.
#include "documents/windows/proof_manager.h"
#include "foundation/carbon_file.h"

#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"
#include "tests/view/view_support.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace vgtest {

// Points the application at the test's X server (the xcb platform, caches and preferences in
// folders of the test's own, no colord of the session taking part) and starts the platform.
struct X11AppEnvironment {
    std::unique_ptr<ScopedEnv> env[5];
    void enter(const Xvfb& x, const TempDir& folder, const TempDir& config, int& argc, char** argv)
    {
        env[0] = std::make_unique<ScopedEnv>("DISPLAY", x.display());
        env[1] = std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "xcb");
        env[2] = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (folder / "cache").string());
        env[3] = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config.str());
        env[4] = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string());
        pf::InitPlatformApplication(argc, argv);
    }
};

// Opens a file in a new proof window and waits until the window shows and its image has arrived.
inline std::pair<VGImageScrollWindowC1*, vemoraVeriglow::Proof*> openProofWindow(vemoraVeriglow::VG_ProofManager& manager,
                                                                                 const std::string& path)
{
    FSRef ref;
    nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path);
    std::set<VGImageScrollWindowC1*> before;
    for (auto& e : manager.proofs)
        before.insert(e.first);
    EXPECT_TRUE(manager.open_one_image(FileLocation(ref)));
    for (auto& [w, p] : manager.proofs)
        if (!before.count(w)) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(pf::windowFrameWidget(w->get_window_ref())));
            // The image decodes in the background: wait until the view has painted its end.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !w->get_scroll_view()->get_image_view()->is_arriving(); }, 20000));
            return {w, &p};
        }
    return {nullptr, nullptr};
}

// Moves the window as a user's drag does; the layer reports the move once it came to rest.
inline void moveWindowCentreTo(VGImageScrollWindowC1* w, vemoraVeriglow::Proof* proof, int x, uint32_t expectedDisplay)
{
    pf::Rect r;
    pf::GetWindowBounds(w->get_window_ref(), &r);
    const int width = r.right - r.left, left = x - width / 2;
    // As the window manager moves a window the user drags.
    QWindow* frame = handle(w);
    frame->setPosition(frame->position() + QPoint(left - r.left, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return proof->display_id == expectedDisplay; }, 10000));
    w->draw();
    pump();
}

} // namespace vgtest
