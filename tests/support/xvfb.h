#pragma once
// An X server of the test's own (Xvfb): one screen of a given size, monitors laid on it as
// xrandr --setmonitor makes them, and root-window properties set and deleted as a session's
// colour tools do. Point the application at it with DISPLAY=display() and QT_QPA_PLATFORM=xcb.
#include "server_process.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace vgtest {

class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb()
    {
        if (c_)
            xcb_disconnect(c_);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Xvfb and xrandr are installed.
    static bool available() { return !findProgram("Xvfb").empty() && !findProgram("xrandr").empty(); }

    // Starts the server with one screen of the size, 24 bits deep, and connects to it. Until a
    // monitor is added the whole screen is one monitor.
    bool start(int width, int height)
    {
        std::string exe = findProgram("Xvfb");
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        if (exe.empty() || !server_.start(exe, {"-displayfd", "{fd}", "-screen", "0", screen, "-noreset",
                                                "-nolisten", "tcp"}))
            return false;
        display_ = ":" + server_.line();
        // The display number comes a moment before the server takes connections.
        for (int i = 0; i < 100; ++i) {
            c_ = xcb_connect(display_.c_str(), nullptr);
            if (!xcb_connection_has_error(c_))
                return true;
            xcb_disconnect(c_);
            c_ = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // ":n", for DISPLAY.
    const std::string& display() const { return display_; }

    // A monitor (RandR 1.5) over the global rectangle, 96 dots per inch unless its millimetres
    // are given. The first one takes the screen's output, so the server reports only the
    // monitors added.
    bool addMonitor(const std::string& name, int x, int y, int width, int height, int widthMm = 0, int heightMm = 0)
    {
        if (widthMm <= 0 || heightMm <= 0) {
            widthMm = width * 254 / 960;
            heightMm = height * 254 / 960;
        }
        const std::string geometry = std::to_string(width) + "/" + std::to_string(widthMm) + "x" +
                                     std::to_string(height) + "/" + std::to_string(heightMm) + "+" +
                                     std::to_string(x) + "+" + std::to_string(y);
        const char* output = monitors_ == 0 ? "screen" : "none";
        if (!xrandr("--setmonitor " + name + " " + geometry + " " + output))
            return false;
        ++monitors_;
        return true;
    }

    bool removeMonitor(const std::string& name) { return xrandr("--delmonitor " + name); }

    // A root-window property of 8-bit items (how _ICC_PROFILE is set), and its removal. The
    // server has made the change, and sent its notifications, when these return.
    bool setRootProperty(const std::string& name, const std::string& bytes)
    {
        xcb_atom_t a = atom(name);
        if (!a)
            return false;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root(), a, XCB_ATOM_CARDINAL, 8, uint32_t(bytes.size()),
                            bytes.data());
        return sync();
    }

    bool deleteRootProperty(const std::string& name)
    {
        xcb_atom_t a = atom(name);
        if (!a)
            return false;
        xcb_delete_property(c_, root(), a);
        return sync();
    }

    // The harness's own connection, for other requests.
    xcb_connection_t* connection() const { return c_; }

private:
    bool xrandr(const std::string& args) const
    {
        return std::system(("DISPLAY=" + display_ + " xrandr " + args + " >/dev/null 2>&1").c_str()) == 0;
    }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

    xcb_atom_t atom(const std::string& name) const
    {
        if (!c_)
            return XCB_ATOM_NONE;
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.c_str()), nullptr), &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A round trip: every request sent before it has been carried out.
    bool sync() const
    {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> reply(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr), &free);
        return reply != nullptr;
    }

    ServerProcess server_;
    xcb_connection_t* c_ = nullptr;
    std::string display_;
    int monitors_ = 0;
};

} // namespace vgtest
