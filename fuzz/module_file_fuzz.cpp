// Fuzz target of the look at a module file before it is loaded: every input
// is written to a file and judged. What is judged safe must have its ELF
// header, program headers and every segment inside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <elf.h>
#include <link.h>

#include "fuzz_files.h"
#include "module_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = fuzz_files::work_file("module_file_fuzz", ".2dio");
    fuzz_files::write_bytes(input, data, size);
    if (!vek::module_file_fault(input).empty()) return 0;
    ElfW(Ehdr) header;
    if (size < sizeof header) std::abort();
    std::memcpy(&header, data, sizeof header);
    if (header.e_phoff > size || header.e_phnum > (size - header.e_phoff) / sizeof(ElfW(Phdr))) std::abort();
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, data + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) std::abort();
    }
    return 0;
}
