#pragma once
// Colour difference in CIEDE2000 (CIE 142-2001; the implementation notes of Sharma, Wu and
// Dalal, 2005), and the engine's PCS colours as CIELab numbers to measure it on.
#include "engine/vce_color.h"

namespace vemora::cms::vemICC::nsp_VCE {

struct LabValue {
    double L = 0, a = 0, b = 0;
};

// ΔE00 with the parametric factors kL = kC = kH = 1; symmetric in its arguments.
double deltaE2000(const LabValue& x, const LabValue& y);

// A colour of type 'Lab ' (L 0 … 65535 for 0 … 100, a and b value / 256 − 128) or 'XYZ ' (16.16
// fixed point, 1.0 = 65536, relative to D50) as CIELab under D50, in double precision.
LabValue labOf(const VCEColor& c);

} // namespace vemora::cms::vemICC::nsp_VCE
