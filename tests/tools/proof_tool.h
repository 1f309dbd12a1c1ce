#pragma once
// Running the built veriglow-proof as a child process and reading the PNG it writes, with the
// file names of the tool tests.
#include "tool_run.h"

#include <string>

namespace vgtest {

inline const std::string kSourceDir = VERIGLOW_SOURCE_DIR;
inline const std::string kSRGB = kSourceDir + "/resources/profiles/Veriglow sRGB.icc";
inline const std::string kFogra = kSourceDir + "/resources/profiles/Veriglow Coated FOGRA39.icc";

inline std::string corpus(const std::string& leaf)
{
    const bool jpeg = leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".jpg") == 0;
    return kSourceDir + (jpeg ? "/tests/image/jpeg/" : "/tests/image/tiff/") + leaf;
}

} // namespace vgtest
