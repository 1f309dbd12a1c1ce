#pragma once
// What the document manager asks of the desktop about displays: which there are, the main one,
// the one under a point and the file of each one's profile. The platform layer answers in the
// program; tests answer with displays of their own, so the manager stays free of the toolkit.
#include "foundation/location.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vemoraVeriglow {

struct DisplayInfo {
    uint32_t id = 0;  // never 0
    std::string name; // as the desktop names the screen; user choices are kept by name
};

// A display's size in device pixels and in millimetres (0 when the monitor does not tell it).
struct DisplaySize {
    int width_px = 0, height_px = 0;
    double width_mm = 0, height_mm = 0;
};

// What a monitor that does not tell its size is taken to have: 96 device pixels an inch.
constexpr double kFallbackPixelsPerMm = 96 / 25.4;

// Device pixels a millimetre across the display, times the user's correction.
inline double pixels_per_mm(const DisplaySize& size, double correction = 1)
{
    const double reported = size.width_mm > 0 && size.width_px > 0 ? size.width_px / size.width_mm : kFallbackPixelsPerMm;
    return reported * correction;
}

class DisplayServices {
public:
    virtual ~DisplayServices() = default;
    virtual bool list_displays(std::vector<DisplayInfo>* displays) = 0;
    // 0 when there is none.
    virtual uint32_t main_display_id() = 0;
    // The first display (of at most max) containing the global point; 0 when none does.
    virtual uint32_t display_id_by_point(double x, double y, uint32_t max) = 0;
    // The file of the display's profile as the desktop reports it; false when it has none.
    virtual bool display_profile_file(uint32_t id, vemora::FileLocation* file) = 0;
    // True when the desktop's compositor converts what the display shows from sRGB to the
    // monitor itself; the profile file reported is then sRGB.
    virtual bool compositor_converts(uint32_t) { return false; }
    // The display's size; false when the display is unknown.
    virtual bool display_size(uint32_t, DisplaySize*) { return false; }
};

} // namespace vemoraVeriglow
