/*
 * Decides whether a module file may be handed to the dynamic loader. It opens the file read-only,
 * reads only the ELF identification, and compares word size and byte order with this library's own
 * header. Then it reads the full header and checks the version, machine and shared-object type.
 * Last, it bounds-checks every program header, segment and section against the file size. The
 * first failed check returns its phrase; an empty string means every check passed.
 */
#include "module_file.h"

#include <cstdint>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

// This library's own ELF header, placed by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace vek {
namespace {

// Closes a descriptor when it goes.
struct descriptor {
    // Any descriptor from 0 up is closed when the scope ends, so each early return below closes
    // the file.
    int fd;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool read_at(int fd, void* out, std::size_t bytes, std::uint64_t offset) {
    auto* to = static_cast<char*>(out);
    while (bytes > 0) {
        // A short read continues where it stopped. A read that returns 0 (end of file) or fails
        // gives false rather than a partial buffer.
        const ssize_t n = ::pread(fd, to, bytes, static_cast<off_t>(offset));
        if (n <= 0) return false;
        to += n;
        bytes -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

// Whether count entries of size bytes from offset lie inside a file of
// file_size bytes.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t size, std::uint64_t file_size) {
    if (offset > file_size) return false;
    // Dividing instead of multiplying count by size cannot overflow. For example, with offset 100,
    // file_size 1000 and size 56, (1000 - 100) / 56 is 16: a count of 16 fits and 17 does not. A
    // size of 0 passes any count.
    if (size != 0 && count > (file_size - offset) / size) return false;
    return true;
}

}  // namespace

std::string module_file_fault(const std::string& file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then rejects anything that is not a
    // regular file.
    descriptor d{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st;
    if (d.fd < 0 || ::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return "cannot be read";
    const std::uint64_t file_size = std::uint64_t(st.st_size);

    ElfW(Ehdr) header;
    // Only the identification bytes are read first, because the layout of the rest depends on the
    // class and byte order checked next.
    if (file_size < EI_NIDENT || !read_at(d.fd, header.e_ident, EI_NIDENT, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "is not an ELF file";
    const ElfW(Ehdr)& own = __ehdr_start;
    if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS]) return "is built for another word size";
    if (header.e_ident[EI_DATA] != own.e_ident[EI_DATA]) return "is built for another byte order";
    if (file_size < sizeof header || !read_at(d.fd, &header, sizeof header, 0))
        return "is cut short: its ELF header ends beyond the file";
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        return "is of an unknown ELF version";
    if (header.e_machine != own.e_machine) return "is built for another machine";
    if (header.e_type != ET_DYN) return "is not a shared object";

    // PN_XNUM means the real count is stored elsewhere; such files are refused rather than
    // followed.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return "has no usable program headers";
    if (!fits(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), file_size))
        return "is cut short: its program headers end beyond the file";
    bool loadable = false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (!read_at(d.fd, &segment, sizeof segment, header.e_phoff + std::uint64_t(i) * sizeof segment))
            return "cannot be read";
        // Every segment is bounded, not just the PT_LOAD ones.
        if (!fits(segment.p_offset, segment.p_filesz, 1, file_size))
            return "is cut short: its segments end beyond the file";
        if (segment.p_type == PT_LOAD) {
            loadable = true;
            if (segment.p_filesz > segment.p_memsz) return "has a segment larger in the file than in memory";
        }
    }
    if (!loadable) return "has no loadable segment";

    if (header.e_shoff != 0) {
        if (header.e_shentsize != sizeof(ElfW(Shdr))) return "has section headers of a wrong size";
        ElfW(Shdr) section;
        if (!fits(header.e_shoff, 1, sizeof section, file_size) ||
            !read_at(d.fd, &section, sizeof section, header.e_shoff))
            return "is cut short: its section headers end beyond the file";
        // With very many sections the first header holds their number.
        const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : section.sh_size;
        // The check is repeated with the count that is actually used, which may come from the
        // first section header.
        if (!fits(header.e_shoff, count, sizeof section, file_size))
            return "is cut short: its section headers end beyond the file";
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!read_at(d.fd, &section, sizeof section, header.e_shoff + i * sizeof section)) return "cannot be read";
            // SHT_NOBITS sections occupy no bytes in the file, so their size is not bounded.
            if (section.sh_type != SHT_NOBITS && !fits(section.sh_offset, section.sh_size, 1, file_size))
                return "is cut short: its sections end beyond the file";
        }
    }
    return std::string();
}

}  // namespace vek
