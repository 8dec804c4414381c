// What the marker-file fuzz targets share: a file name of their own in the
// temporary folder, and a check that stops the run when a property breaks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace markers_fuzz {

// <temp>/<target>_<pid><tail>: several fuzzing processes never share a file.
inline std::string temp_name(const char* target, const char* tail) {
    return (std::filesystem::temp_directory_path() / (target + ("_" + std::to_string(getpid())) + tail)).string();
}

inline void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace markers_fuzz
