#pragma once
// Running the built veriglow-proof as a child process and reading the PNG it writes, with the
// file names of the tool tests.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vgtest {

inline const std::string kSourceDir = VERIGLOW_SOURCE_DIR;
inline const std::string kSRGB = kSourceDir + "/resources/profiles/Veriglow sRGB.icc";
inline const std::string kFogra = kSourceDir + "/resources/profiles/Veriglow Coated FOGRA39.icc";

inline std::string corpus(const std::string& leaf)
{
    const bool jpeg = leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".jpg") == 0;
    return kSourceDir + (jpeg ? "/tests/image/jpeg/" : "/tests/image/tiff/") + leaf;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t p = 0;
    for (std::size_t n; (n = s.find('\n', p)) != std::string::npos; p = n + 1)
        out.push_back(s.substr(p, n - p));
    return out;
}

// The tool run with `args` and -o `out`, which it must write; the PNG as read back.
inline Png renderPng(const std::vector<std::string>& args, const TempDir& config, const std::string& out)
{
    std::vector<std::string> a = args;
    a.push_back("-o");
    a.push_back(out);
    const RunResult r = runTool(a, config);
    EXPECT_EQ(r.status, 0) << r.err;
    Png png;
    EXPECT_TRUE(readPng(out, &png)) << out;
    return png;
}

} // namespace vgtest
