// Feeds arbitrary bytes to the INI reader, then reads, writes and deletes
// keys and saves, and checks that what was written reads back: a value
// holding a ";" or a line break, or blanks at an end, is refused instead.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "vek_errors.h"
#include "vek_ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = fuzz_files::work_file("ini_file_fuzz", ".ini");
    fuzz_files::write_bytes(name, data, size);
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
        // A default taken from the input: a value held comes back whatever
        // it is, and a default the file cannot hold leaves the lines as they
        // were.
        const std::vector<std::string> lines = ini.get_lines();
        try {
            ini.get_value(key, section, text.substr(0, std::min<size_t>(size, 6)));
        } catch (const vek::AlgoError&) {
            if (ini.get_lines() != lines) std::abort();
        }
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
    // A value taken from the input reads back exactly, or its write is
    // refused and the file keeps what it held.
    const std::string value = size > 7 ? text.substr(7, std::min<size_t>(size - 7, 24)) : std::string("value");
    const std::string before = fuzz_files::read_bytes(name);
    if (set_profile_string(name, "s", "v", value)) {
        if (!value.empty() && get_profile_string(name, "s", "v", "d") != value) std::abort();
    } else if (fuzz_files::read_bytes(name) != before) {
        std::abort();
    }
    return 0;
}
