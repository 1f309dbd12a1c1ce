// The Wayland compositor's globals, asked for once over the session's socket. Only the names
// are read: whether the compositor manages colour decides what an X11 window is rendered for.
#include "toolkit/platform/display.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace vemora::nsp_MacDisplayCalibrateUtility {

namespace {

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    static_cast<std::vector<std::string>*>(data)->push_back(interface);
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

} // namespace

bool compositorManagesColour(const std::vector<std::string>& globals)
{
    // The colour-management protocol's manager, and its name while the protocol was
    // experimental (compositors of 2024 offered that one).
    static const char* const kManagers[] = {"wp_color_manager_v1", "xx_color_manager_v4"};
    return std::any_of(globals.begin(), globals.end(), [](const std::string& g) {
        return std::find(std::begin(kManagers), std::end(kManagers), g) != std::end(kManagers);
    });
}

bool getWaylandGlobals(std::vector<std::string>* globals)
{
    globals->clear();
    // Without a session socket libwayland would try "wayland-0" on its own; a desktop that
    // runs no Wayland session must not be taken for one.
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (!socket || !*socket)
        return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    wl_registry* registry = wl_display_get_registry(display);
    bool ok = false;
    if (registry) {
        wl_registry_add_listener(registry, &kRegistryListener, globals);
        // One round trip: the compositor announces every global before it answers.
        ok = wl_display_roundtrip(display) >= 0;
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    return ok;
}

bool sessionManagesColour()
{
    // A compositor never withdraws its colour manager, so one question per run is enough.
    static std::once_flag once;
    static bool manages = false;
    std::call_once(once, [] {
        std::vector<std::string> globals;
        manages = getWaylandGlobals(&globals) && compositorManagesColour(globals);
    });
    return manages;
}

} // namespace vemora::nsp_MacDisplayCalibrateUtility
