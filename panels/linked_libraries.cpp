#include "panels/linked_libraries.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <link.h>
#include <zlib.h>

// The 6b API header needs the standard definitions (stdio's FILE, size_t) before it.
extern "C" {
#include <jpeglib.h>
}
#include <libdeflate.h>
#include <wayland-version.h>

namespace vemoraVeriglow {

namespace {

#define VG_TEXT(x) #x
#define VG_STRINGIFY(x) VG_TEXT(x)

struct Search {
    std::string stem;
    std::string version;
};

// The dynamic linker lists every loaded object with the path it was opened by (usually the
// soname's link); the link's target carries the full version.
int visit(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    if (!info->dlpi_name || !*info->dlpi_name)
        return 0;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(info->dlpi_name, ec);
    const std::string file = (ec ? std::filesystem::path(info->dlpi_name) : real).filename().string();
    if (file.rfind(search->stem, 0) != 0)
        return 0;
    search->version = file.substr(search->stem.size());
    return 1;
}

} // namespace

std::string loaded_library_version(const std::string& stem)
{
    Search search{stem, {}};
    dl_iterate_phdr(&visit, &search);
    return search.version;
}

std::vector<LinkedLibrary> linked_libraries()
{
    std::vector<LinkedLibrary> out;
    // The user interface (Qt's file name carries its release).
    out.push_back({"Qt", loaded_library_version("libQt6Core.so."), "LGPL-3.0-only"});
    // The image readers: zlib answers itself; libjpeg-turbo and libdeflate by their headers.
    out.push_back({"libjpeg-turbo", std::string(VG_STRINGIFY(LIBJPEG_TURBO_VERSION)) + " (libjpeg " +
                                        std::to_string(JPEG_LIB_VERSION / 10) + "." +
                                        std::to_string(JPEG_LIB_VERSION % 10) + " API)",
                   "IJG AND BSD-3-Clause AND Zlib"});
    out.push_back({"zlib", zlibVersion(), "Zlib"});
    out.push_back({"libdeflate", LIBDEFLATE_VERSION_STRING, "MIT"});
    // The display's window system: libxcb tells no release (its file names carry the ABI's
    // version, not the release), the Wayland client its header's.
    out.push_back({"libxcb", std::string(), "MIT"});
    out.push_back({"libwayland-client", WAYLAND_VERSION, "MIT"});
    return out;
}

} // namespace vemoraVeriglow
