#pragma once
// The bundled profiles the benchmarks convert through, and their file locations.
#include "foundation/carbon_file.h"
#include "foundation/location.h"

#include <string>

namespace benchsupport {

inline std::string source(const char* rel) { return std::string(VERIGLOW_SOURCE_DIR) + "/" + rel; }
inline const std::string kSrgb = source("resources/profiles/Veriglow sRGB.icc");
inline const std::string kPress = source("resources/profiles/Veriglow Coated FOGRA39.icc");

inline vemora::FileLocation locationOf(const std::string& path)
{
    vemora::FSRef ref;
    vemora::nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path);
    return vemora::FileLocation(ref);
}

} // namespace benchsupport
