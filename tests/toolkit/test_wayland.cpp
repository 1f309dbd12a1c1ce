// Whether a Wayland compositor manages colour, decided from its globals: against given lists,
// and against a small compositor of the test's own that announces the globals it is given.
#include "toolkit/platform/display.h"

#include "tests/support/temp_dir.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace d = vemora::nsp_MacDisplayCalibrateUtility;

namespace {

// A compositor that announces the given globals on its own socket and serves from a thread.
class FakeCompositor {
public:
    // Creates the display, listens on a socket named from the process id so that test programs
    // running side by side do not meet, then announces one global per name. On any failed step ok_
    // turns false, the later globals are skipped and no serving thread is started.
    explicit FakeCompositor(const std::vector<std::string>& globals) : names_(globals)
    {
        display_ = wl_display_create();
        socket_ = "veriglow-test-" + std::to_string(getpid());
        ok_ = display_ && wl_display_add_socket(display_, socket_.c_str()) == 0;
        // Sized once, before any global is created, so the addresses handed to wl_global_create
        // stay where they are for as long as the display lives.
        interfaces_.resize(names_.size());
        for (size_t i = 0; ok_ && i < names_.size(); ++i) {
            // Each interface has version 1 and no requests or events: a client that only lists the
            // registry sees nothing but the name.
            interfaces_[i] = wl_interface{names_[i].c_str(), 1, 0, nullptr, 0, nullptr};
            // The empty bind means a client may list these globals but gets nothing usable from
            // binding one.
            ok_ = wl_global_create(display_, &interfaces_[i], 1, nullptr, &bind) != nullptr;
        }
        if (ok_)
            thread_ = std::thread([this] {
                // The loop runs only on this thread, so the test's own thread never touches the
                // display until the destructor has joined.
                wl_event_loop* loop = wl_display_get_event_loop(display_);
                while (!stop_) {
                    // Sends what the last dispatch queued, such as the registry announcements,
                    // before waiting again.
                    wl_display_flush_clients(display_);
                    // Waits at most 20 ms, so stop_ is looked at again within about that time and
                    // the destructor's join returns soon.
                    wl_event_loop_dispatch(loop, 20);
                }
            });
    }
    ~FakeCompositor()
    {
        // The thread is stopped and joined before the display is destroyed, since the thread still
        // uses display_ until it leaves its loop.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (display_)
            wl_display_destroy(display_);
    }
    bool ok() const { return ok_; }
    const std::string& socket() const { return socket_; }

private:
    static void bind(wl_client*, void*, uint32_t, uint32_t) {}

    std::vector<std::string> names_;
    std::vector<wl_interface> interfaces_;
    wl_display* display_ = nullptr;
    std::string socket_;
    bool ok_ = false;
    // Atomic because the test's thread writes it while the serving thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(Wayland, ColourIsManagedWhenTheCompositorOffersItsColourManager)
{
    struct Case {
        std::vector<std::string> globals;
        bool manages;
    };
    // Only the exact names of a colour manager count: near names, a colour representation manager,
    // or an empty list give false.
    const Case cases[] = {
        {{}, false},
        {{"wl_compositor", "wl_shm", "wl_output", "xdg_wm_base"}, false},
        {{"wl_compositor", "wp_color_manager_v1", "wl_output"}, true},
        {{"xx_color_manager_v4"}, true},
        {{"wp_color_representation_manager_v1", "zwp_linux_dmabuf_v1"}, false},
        {{"wp_color_manager_v1_extra", "color_manager"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d::compositorManagesColour(c.globals), c.manages) << (c.globals.empty() ? "" : c.globals[0]);
}

TEST(Wayland, NoSessionMeansNoGlobals)
{
    // Filled beforehand so the first case shows that a failed lookup also empties the list.
    std::vector<std::string> globals{"stale"};
    {
        vgtest::ScopedEnv none("WAYLAND_DISPLAY", "");
        EXPECT_FALSE(d::getWaylandGlobals(&globals));
        EXPECT_TRUE(globals.empty());
    }
    // A socket name that does not exist must fail too; only the result is checked here.
    vgtest::ScopedEnv missing("WAYLAND_DISPLAY", "veriglow-no-such-socket");
    EXPECT_FALSE(d::getWaylandGlobals(&globals));
}

TEST(Wayland, GlobalsAreReadFromTheCompositor)
{
    // The compositor's socket is made there, so without it the tests below cannot run.
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr) << "the compositor's socket lives there";
    for (bool manages : {false, true}) {
        std::vector<std::string> offered = {"wl_compositor", "wl_shm", "wl_output"};
        if (manages)
            offered.push_back("wp_color_manager_v1");
        FakeCompositor compositor(offered);
        ASSERT_TRUE(compositor.ok());
        vgtest::ScopedEnv session("WAYLAND_DISPLAY", compositor.socket());
        std::vector<std::string> globals;
        ASSERT_TRUE(d::getWaylandGlobals(&globals));
        // The globals come back in the order the compositor announced them, not just as the same
        // set.
        EXPECT_EQ(globals, offered);
        EXPECT_EQ(d::compositorManagesColour(globals), manages);
    }
}

// Under a compositor that manages colour every display is rendered for sRGB: the compositor
// converts what an X11 window shows to each monitor itself.
TEST(Wayland, DisplaysOfAColourManagingCompositorTakeSRGB)
{
    FakeCompositor compositor({"wl_compositor", "wp_color_manager_v1"});
    ASSERT_TRUE(compositor.ok());
    // Set before the application object is made, so the application finds this compositor.
    vgtest::ScopedEnv session("WAYLAND_DISPLAY", compositor.socket());
    int argc = 1;
    char name[] = "toolkit_wayland";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const uint32_t main = d::getMainDisplayID();
    ASSERT_NE(main, 0u);
    vemora::FSRef profile;
    d::ProfileSource source = d::ProfileSource::None;
    ASSERT_TRUE(d::getDisplayProfileByDisplayID(&profile, main, &source));
    EXPECT_EQ(source, d::ProfileSource::CompositorSRGB);
    EXPECT_NE(profile.path.find("Veriglow sRGB.icc"), std::string::npos) << profile.path;
}
