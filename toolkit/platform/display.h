#pragma once
// Displays and their profiles: the desktop's screens, the screen under a point and the file
// of each screen's ICC profile (X11 _ICC_PROFILE / _ICC_PROFILE_n, then colord, then the
// bundled sRGB profile), so every display has a profile file the ICC reader can open.
#include "foundation/carbon_file.h"
#include "toolkit/platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vemora::nsp_MacDisplayCalibrateUtility {

constexpr uint32_t kMonitorDeviceClass = 0x6D6E7472; // 'mntr'

struct CMDeviceInfo {
    uint32_t deviceClass = kMonitorDeviceClass;
    uint32_t deviceID = 0; // the display id
    std::string name;
    platform::Rect bounds; // global
};

// Where a display's profile came from.
enum class ProfileSource { None, X11Property, Colord, Bundled, CompositorSRGB };

bool getSystemDisplayList(std::vector<CMDeviceInfo>& list);
uint32_t getMainDisplayID();
// The first display (of at most max) containing the global point; 0 when none does.
uint32_t getDisplayIDByPoint(const platform::HIPoint& point, uint32_t max);
bool getDisplayBounds(uint32_t id, platform::Rect* bounds);
// A display's size in device pixels and in millimetres as the monitor reports it (RandR's
// millimetres, from the EDID; 0 when it reports none).
struct DisplayPhysicalSize {
    int width_px = 0, height_px = 0;
    double width_mm = 0, height_mm = 0;
};
bool getDisplayPhysicalSize(uint32_t id, DisplayPhysicalSize* size);
// The file of the display's profile; a profile found in a root-window property is written to
// the user's cache folder under a name that changes with its content. Under a compositor that
// manages colour it is the bundled sRGB profile (source CompositorSRGB).
bool getDisplayProfileByDisplayID(FSRef* profile, uint32_t id, ProfileSource* source = nullptr);
// Wayland: a compositor that offers the colour-management global treats what an X11 window
// shows as sRGB and converts it to each monitor itself; rendering for the monitor's own profile
// there would convert twice.
bool compositorManagesColour(const std::vector<std::string>& globals);
// The interface names of the compositor's globals (over WAYLAND_DISPLAY); false without a
// Wayland session.
bool getWaylandGlobals(std::vector<std::string>* globals);
// The session's answer, asked for once per run.
bool sessionManagesColour();

// The display id of a screen name: stable across runs, never 0.
uint32_t displayIDOfName(const std::string& name);

// Called on the main thread, once per burst of changes, after a display's profile may have
// changed: an _ICC_PROFILE or _ICC_PROFILE_n property of the X11 root window was set or
// deleted, colord reported a changed device or profile, or a screen was added, removed or
// changed its geometry. Replaces an earlier handler; an empty function removes it. Watching
// needs the application object and ends with it.
using DisplaysChangedProc = std::function<void()>;
void setDisplaysChangedHandler(DisplaysChangedProc proc);

} // namespace vemora::nsp_MacDisplayCalibrateUtility
