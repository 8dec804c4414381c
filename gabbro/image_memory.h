// Image memory: the buffers of image values and masks (every owned bitmap)
// and other large work buffers come from here.
//
// On virtual machines the first touch of a fresh 4 KiB page costs far more
// than reading an image's pixels into it, so large buffers live in blocks
// that are aligned to 2 MiB and advised for transparent huge pages (where the
// system offers them; plain pages otherwise), and a freed block is kept for
// the next images instead of being handed back to the system and faulted in
// again. Buffers of 1 MiB or less share 2 MiB blocks in slots of 256 KiB,
// 512 KiB or 1 MiB; smaller than 256 KiB come from the C++ heap, which keeps
// such buffers itself.
//
// What is kept is bounded: never more than the most the pool had handed out
// at once since it last handed its memory back (what the largest set of
// images needed), and never more than a quarter of the physical memory.
// Free slots of blocks still partly in use are kept and counted alike; when
// they go back, their pages return to the system and their addresses stay
// the pool's. Kept memory goes back to the system when nothing has been allocated or
// freed here for a while (the program is idle: 10 s unless set otherwise)
// and when hand_back is called (the images are gone for good).
//
// Every function is safe to call from several threads at once. allocate
// throws std::bad_alloc when memory runs out; release never throws.
//
// Under AddressSanitizer each buffer gets poisoned room after its end and
// kept memory is poisoned as a whole, so overruns and uses after release are
// still reported.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vek {
namespace image_memory {

constexpr std::size_t block_alignment = std::size_t(2) << 20;  // one huge page
constexpr std::size_t smallest_pooled = std::size_t(256) << 10;

// A buffer of at least bytes bytes, aligned to 16 bytes at least (to 2 MiB
// when larger than 1 MiB); null for 0 bytes.
void* allocate(std::size_t bytes);
// Gives back a buffer of allocate(bytes), with the same bytes; null: nothing.
void release(void* buffer, std::size_t bytes) noexcept;

// Hands every kept block back to the system now.
void hand_back() noexcept;

struct usage {
    std::size_t in_use = 0;       // bytes of the blocks and slots handed out
    std::size_t kept = 0;         // bytes kept for reuse: whole blocks and free slots
    std::size_t bound = 0;        // the most that may be kept now
    std::size_t peak_in_use = 0;  // the most in use at once since the last hand-back
    uint64_t blocks_mapped = 0;   // blocks taken from the system, ever
    uint64_t blocks_reused = 0;   // blocks handed out again from the kept ones, ever
};
usage current_usage() noexcept;

// Caps what is kept (0: the default bound above). Lowering it hands back
// what lies above the new bound.
void set_kept_limit(std::size_t bytes) noexcept;
// How long the pool must see no allocation or release before it hands its
// kept memory back.
void set_idle_delay(std::chrono::milliseconds delay) noexcept;

}  // namespace image_memory
}  // namespace vek
