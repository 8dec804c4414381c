// Feeds arbitrary bytes to the INI reader, then reads, writes and deletes
// keys and saves, and checks that what was written reads back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "vek_errors.h"
#include "vek_ini_file.h"

namespace {

std::string work_file() {
    static const std::string name = "/tmp/ini_file_fuzz_" + std::to_string(getpid()) + ".ini";
    return name;
}

void write_bytes(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name = work_file();
    write_bytes(name, data, size);
    // Names taken from the input itself, so look-ups hit existing lines.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string section = text.substr(0, std::min<size_t>(size, 4));
    std::string key = size > 4 ? text.substr(4, std::min<size_t>(size - 4, 3)) : "k";
    if (section.empty()) section = "s";
    if (key.empty()) key = "k";
    try {
        vek_ini_file ini;
        ini.open(name, false);
        ini.get_value(section, key, "d");
        ini.get_value("s", "k", "d");
        try {
            ini.delete_key(section, key);
        } catch (const vek::AlgoError&) {
        }
        ini.set_value(section, "fuzz", "value");
        ini.save();
        ini.close();
        // A section name that the syntax can carry must read back what was set.
        bool clean = section.find_first_of("\n\r]") == std::string::npos &&
                     section.find_first_of(" \t\v\f") != 0 &&
                     section.find_last_of(" \t\v\f") != section.size() - 1;
        if (clean && get_profile_string(name, section, "fuzz", "d") != "value") std::abort();
    } catch (const vek::GenericError&) {
    }
    return 0;
}
