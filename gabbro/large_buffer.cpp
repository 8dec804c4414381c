/*
 * Advises huge pages for the whole pages inside a large buffer and ignores any refusal; where
 * MADV_HUGEPAGE is not defined, it does nothing.
 */
#include "large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vek {

void advise_large_buffer(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (!data || bytes < large_buffer_bytes) return;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    // The advice takes whole pages: those that lie wholly in the buffer.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up and end rounds down to page boundaries. For example, with 4096-byte pages,
    // start 5000 and bytes 4194304 give begin 8192 and end 4198400, so 1023 pages are advised.
    const std::uintptr_t begin = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace vek
