// Feeds arbitrary bytes to the data-set XML reader. Whatever it accepts must
// write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data_set_xml.h"
#include "vek_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vek::simpleNamedDataSet set;
    try {
        vek::data_set_from_xml(std::string(reinterpret_cast<const char*>(data), size), set);
    } catch (const vek::FileError&) {
        return 0;
    }
    std::string once = vek::data_set_to_xml(set);
    vek::simpleNamedDataSet again;
    vek::data_set_from_xml(once, again);
    if (vek::data_set_to_xml(again) != once) __builtin_trap();
    return 0;
}
