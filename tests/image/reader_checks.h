#pragma once
// What the tests of the readers that check against other programs' output share: a file's
// bytes, and a shell command's success.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vgtest {

inline std::vector<unsigned char> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace vgtest
