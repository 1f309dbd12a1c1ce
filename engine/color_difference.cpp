/*
 * Measures the CIEDE2000 difference between two CIELab colours, and turns the engine's PCS
 * colours, 16-bit Lab or 16.16 XYZ, into CIELab doubles under D50 so they can be measured.
 * deltaE2000 works on the values labOf returns.
 */
#include "engine/color_difference.h"

#include "engine/base_profile.h"

#include <algorithm>
#include <cmath>

namespace vemora::cms::vemICC::nsp_VCE {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPow25To7 = 6103515625.0; // 25^7

double radians(double degrees)
{
    return degrees * kPi / 180.0;
}

// Hue angle in degrees, 0 … 360; 0 for a neutral colour.
double hue(double b, double a)
{
    if (a == 0 && b == 0)
        return 0;
    const double h = std::atan2(b, a) * 180.0 / kPi;
    return h < 0 ? h + 360.0 : h;
}

double labF(double t)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    // Below the threshold e the cube root is replaced by a straight line, so f stays continuous
    // near black.
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

} // namespace

double deltaE2000(const LabValue& x, const LabValue& y)
{
    const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
    const double cMean7 = std::pow((c1 + c2) / 2.0, 7.0);
    // g stretches a* most for neutral pairs: a mean chroma of 0 makes cMean7 0 and g 0.5, while
    // high chroma drives g towards 0.
    const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + kPow25To7)));
    const double a1 = (1.0 + g) * x.a, a2 = (1.0 + g) * y.a;
    const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
    const double h1 = hue(x.b, a1), h2 = hue(y.b, a2);

    const double dL = y.L - x.L, dC = cp2 - cp1;
    double dh = 0;
    // When either chroma is zero the hue is undefined, so the hue difference stays 0.
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        // This wraps the difference into −180 … 180: h1 350 and h2 10 give −340, which becomes 20.
        if (dh > 180.0)
            dh -= 360.0;
        else if (dh < -180.0)
            dh += 360.0;
    }
    const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2.0));

    const double lMean = (x.L + y.L) / 2.0, cpMean = (cp1 + cp2) / 2.0;
    double hMean = h1 + h2;
    // With a zero chroma the hues are summed, not averaged.
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) > 180.0)
            hMean += hMean < 360.0 ? 360.0 : -360.0;
        hMean /= 2.0;
    }
    const double t = 1.0 - 0.17 * std::cos(radians(hMean - 30.0)) + 0.24 * std::cos(radians(2.0 * hMean)) +
                     0.32 * std::cos(radians(3.0 * hMean + 6.0)) - 0.20 * std::cos(radians(4.0 * hMean - 63.0));
    const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
    const double cpMean7 = std::pow(cpMean, 7.0);
    const double rC = 2.0 * std::sqrt(cpMean7 / (cpMean7 + kPow25To7));
    const double l50 = (lMean - 50.0) * (lMean - 50.0);
    const double sL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sC = 1.0 + 0.045 * cpMean;
    const double sH = 1.0 + 0.015 * cpMean * t;
    const double rT = -std::sin(radians(2.0 * dTheta)) * rC;
    const double l = dL / sL, c = dC / sC, h = dH / sH;
    // The max guards against a slightly negative sum.
    return std::sqrt(std::max(0.0, l * l + c * c + h * h + rT * c * h));
}

LabValue labOf(const VCEColor& c)
{
    LabValue v;
    if (c.colorSpace == kXYZSpace) {
        const double fx = labF(c.channel[0] / 65536.0 / kD50[0]), fy = labF(c.channel[1] / 65536.0),
                     fz = labF(c.channel[2] / 65536.0 / kD50[2]);
        v.L = 116.0 * fy - 16.0;
        v.a = 500.0 * (fx - fy);
        v.b = 200.0 * (fy - fz);
    } else {
        // a and b are centred on 32768: a channel value of 32768 gives 0.
        v.L = c.channel[0] * 100.0 / 65535.0;
        v.a = c.channel[1] / 256.0 - 128.0;
        v.b = c.channel[2] / 256.0 - 128.0;
    }
    return v;
}

} // namespace vemora::cms::vemICC::nsp_VCE
