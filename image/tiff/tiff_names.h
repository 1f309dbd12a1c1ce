#pragma once
// The names of TIFF compressions and photometric interpretations, as TIFF 6.0 and its
// supplements call them, for messages that say what a file holds that is not read.
#include <string>

namespace vemora::nsp_TiffNames {

// "CCITT Group 4", "LZW", ...; an unknown code as "number 34713".
std::string compression(int code);
// "RGB", "Palette", "YCbCr", ...; an unknown value as "number 12".
std::string photometric(int value);

} // namespace vemora::nsp_TiffNames
