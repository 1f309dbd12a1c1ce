#pragma once
// The libraries the application runs on, for the about panel: each one's name, the version of
// it that is loaded (read at run time where the library offers it, else from the loaded file's
// name or the headers built against) and its licence.
#include <string>
#include <vector>

namespace vemoraVeriglow {

struct LinkedLibrary {
    std::string name;
    std::string version; // empty when neither the library nor its file tells
    std::string licence; // SPDX identifier
};

std::vector<LinkedLibrary> linked_libraries();

// The version in a shared object's file name ("libz.so.1.2.13" gives "1.2.13"), of the loaded
// object whose name starts with `stem` ("libz.so."); empty when none is loaded.
std::string loaded_library_version(const std::string& stem);

} // namespace vemoraVeriglow
