#pragma once
// The 128-byte ICC profile header (ICC.1:2010 section 7.2).
#include "foundation/stream.h"
#include "icc/color_mode.h"
#include "icc/encodings.h"

namespace vemora {
namespace cms {
namespace vemICC {

using Intent = unsigned long;
using ProfileClass = unsigned long; // the class signature: 'mntr', 'prtr', 'scnr', ...

// The rendering intents of ICC.1 (header field "rendering intent", section 7.2.15).
constexpr Intent kIntentPerceptual = 0;
constexpr Intent kIntentRelative = 1;
constexpr Intent kIntentSaturation = 2;
constexpr Intent kIntentAbsolute = 3;

// The profile/device classes of ICC.1 (header field "profile/device class", section 7.2.5).
constexpr ProfileClass kInputClass = sig("scnr");
constexpr ProfileClass kDisplayClass = sig("mntr");
constexpr ProfileClass kOutputClass = sig("prtr");
constexpr ProfileClass kColorSpaceClass = sig("spac");
constexpr ProfileClass kAbstractClass = sig("abst");
constexpr ProfileClass kDeviceLinkClass = sig("link");
constexpr ProfileClass kNamedColorClass = sig("nmcl");

class Header {
public:
    Header();
    void setDefault();
    // Reads a header at the stream's position; the stream is left 128 bytes further.
    void iccRead(dxStream& s);

    ColorMode getDCSColor() const { return colorModeOf(colorSpace); }
    ColorMode getPCSColor() const { return colorModeOf(pcs); }
    Intent getDefaultIntent() const { return renderingIntent.get(); }
    ProfileClass getProfileClass() const { return profileClass.get(); }

    static ColorMode colorModeOf(const Signature& space);

    unsigned long size = 0;
    Signature cmmType;
    Signature version;
    Signature profileClass;
    Signature colorSpace;
    Signature pcs;
    unsigned long year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    Signature platform;
    Signature flags;
    Signature manufacturer;
    Signature model;
    Signature attributes[2]; // high word first
    Signature renderingIntent;
    double illuminant[3] = {0, 0, 0};
    Signature creator;
    unsigned char profileID[16] = {};
};

} // namespace vemICC
} // namespace cms
} // namespace vemora
