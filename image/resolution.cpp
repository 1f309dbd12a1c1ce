/*
 * Turns the resolution fields of TIFF, JFIF and PNG into pixels per inch. Each unit is first
 * scaled to inches, then checked keeps the pair only when both values are finite, positive and at
 * most kMostPpi; otherwise it gives none.
 */
#include "image/resolution.h"

#include <cmath>

namespace vemora {

namespace {

constexpr double kCentimetresPerInch = kMillimetresPerInch / 10;
constexpr double kMetresPerInch = kMillimetresPerInch / 1000;
// Beyond any printer; bounds what a damaged field can make of a zoom.
constexpr double kMostPpi = 1e6;

ImageResolution checked(double x, double y)
{
    const auto ok = [](double v) { return std::isfinite(v) && v > 0 && v <= kMostPpi; };
    if (!ok(x) || !ok(y))
        return {};
    return {x, y};
}

} // namespace

ImageResolution tiff_resolution(double x, double y, uint16_t unit)
{
    switch (unit) {
    case 0:
    case 2: return checked(x, y);
    case 3: return checked(x * kCentimetresPerInch, y * kCentimetresPerInch);
    default: return {};
    }
}

ImageResolution jfif_resolution(unsigned unit, unsigned x, unsigned y)
{
    switch (unit) {
    case 1: return checked(x, y);
    case 2: return checked(x * kCentimetresPerInch, y * kCentimetresPerInch);
    default: return {};
    }
}

ImageResolution png_resolution(uint32_t x, uint32_t y, int unit)
{
    // Pixels per metre times metres per inch: 3780 per metre gives about 96.01 ppi; unit 0 gives
    // none.
    return unit == 1 ? checked(x * kMetresPerInch, y * kMetresPerInch) : ImageResolution{};
}

} // namespace vemora
