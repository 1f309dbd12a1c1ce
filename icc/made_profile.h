#pragma once
// Display profiles made in memory from a colour description that is not an ICC profile: the
// chromaticities and gamma of a PNG (gAMA, cHRM) or the code points of an nclx box (ITU-T H.273).
// The result is an ICC.1:2010 version 4 matrix/TRC profile (or a grey 'kTRC' profile): primaries
// and white adapted to the D50 connection space by the Bradford transform, the adaptation kept in
// 'chad' and the media white D50, as ICC.1 Annex D asks of a display profile.
#include <string>
#include <vector>

namespace vemora {
namespace cms {

// A CIE 1931 chromaticity.
struct Chromaticity {
    double x = 0, y = 0;
};

// Device value to linear light, as a 'para' curve can hold it.
enum class Transfer {
    gamma,  // v^gamma
    srgb,   // IEC 61966-2-1
    bt709,  // the inverse of the ITU-R BT.709 / BT.601 / BT.2020 camera curve
    linear, // v
};

struct RgbDescription {
    Chromaticity red, green, blue, white;
    Transfer transfer = Transfer::srgb;
    double gamma = 2.2; // for Transfer::gamma
};

// The primaries and white of IEC 61966-2-1 (ITU-R BT.709 primaries, D65).
RgbDescription srgb_description();

// An RGB profile of `description`; empty when the chromaticities make no profile (a y of 0, a
// white outside the triangle's plane, primaries in a line) or the gamma is not a positive number
// below 16. `name` goes into the 'desc' tag.
std::vector<unsigned char> make_rgb_profile(const RgbDescription& description, const std::string& name);

// A grey profile whose grey has `white`'s chromaticity and the given transfer; empty as above.
std::vector<unsigned char> make_gray_profile(Chromaticity white, Transfer transfer, double gamma,
                                             const std::string& name);

// The colour description of nclx code points (ITU-T H.273 colour primaries and transfer
// characteristics; 2 "unspecified" is BT.709 primaries and the sRGB function, as for AVIF). False
// when either is not made into a profile; `refusal` then says which in words ("the nclx transfer
// function PQ", "the nclx colour primaries 10").
bool nclx_description(int primaries, int transfer, RgbDescription* description, std::string* refusal);

} // namespace cms
} // namespace vemora
