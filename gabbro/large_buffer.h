// Large buffers (a file read whole, a long text of a parsed document, the
// markers of a large file) in huge pages where the system offers them on
// request. The first write to each page of a new buffer traps into the
// system; on a virtual machine that costs microseconds a page, so that the
// 4 KiB pages of a few hundred megabytes cost more than the reading done in
// them. A huge page of 2 MiB takes one trap.
#pragma once

#include <cstddef>

namespace vek {

// Smaller buffers are left as they are.
constexpr std::size_t large_buffer_bytes = std::size_t(4) << 20;

// Asks the system to back the whole huge pages inside [data, data + bytes)
// with huge pages, when bytes is at least large_buffer_bytes; to be called
// before the buffer is first written. Only advice: where the system has no
// huge pages, or declines, nothing changes.
void advise_large_buffer(const void* data, std::size_t bytes);

}  // namespace vek
