// Work files of the fuzz targets: one per process and purpose under /tmp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzz_files {

// Builds "/tmp/<target>_<pid><suffix>", so parallel fuzzing processes never share a file; target
// "ini", pid 42, ".in" gives "/tmp/ini_42.in".
inline std::string work_file(const std::string& target, const char* suffix) {
    return "/tmp/" + target + "_" + std::to_string(getpid()) + suffix;
}

// Replaces the file's contents, and aborts if it cannot be opened; a size of zero leaves an empty
// file.
inline void write_bytes(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline std::string read_bytes(const std::string& name) {
    std::string out;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) std::abort();
    char buf[4096];
    // Appends 4096-byte chunks until fread returns zero, so a file of any length is read whole.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace fuzz_files
