// Image memory: 2 MiB blocks advised for huge pages, kept for reuse.
#include "image_memory.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#define IMAGE_MEMORY_MMAP 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define IMAGE_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGE_MEMORY_ASAN 1
#endif
#endif

#ifdef IMAGE_MEMORY_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "fork_hold.h"

namespace vek {
namespace image_memory {
namespace {

constexpr std::size_t block = block_alignment;
constexpr std::size_t slot_sizes[] = {smallest_pooled, smallest_pooled * 2, smallest_pooled * 4};
constexpr int slot_classes = 3;
static_assert(slot_sizes[slot_classes - 1] * 2 == block, "the largest slot is half a block");

#ifdef IMAGE_MEMORY_ASAN
// Poisoned room after every buffer, so that an overrun lands in it.
constexpr std::size_t redzone = 4096;
void poison(void* p, std::size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void unpoison(void* p, std::size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
constexpr std::size_t redzone = 0;
void poison(void*, std::size_t) {}
void unpoison(void*, std::size_t) {}
#endif

// The room a buffer of bytes takes: its slot class (-1: a whole block), and
// the bytes of that slot or block.
struct room {
    int slot_class;
    std::size_t size;
};

room room_for(std::size_t padded) {
    for (int c = 0; c < slot_classes; ++c) {
        if (padded <= slot_sizes[c]) return {c, slot_sizes[c]};
    }
    return {-1, (padded + block - 1) / block * block};
}

void* map_block(std::size_t size) {
#ifdef IMAGE_MEMORY_MMAP
    // Map a block more and cut it to the alignment: the kernel gives huge
    // pages only to whole aligned 2 MiB ranges.
    const std::size_t mapped = size + block;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + block - 1) & ~(std::uintptr_t(block) - 1);
    if (aligned > start) ::munmap(p, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#ifdef MADV_HUGEPAGE
    // Refused where the system has no transparent huge pages: plain pages then.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
#else
    return ::operator new(size, std::align_val_t(block), std::nothrow);
#endif
}

// The pages of a free slot go back to the system; its addresses stay ours
// and read as zeros when touched again.
void discard(void* p, std::size_t size) {
#if defined(IMAGE_MEMORY_MMAP) && defined(MADV_DONTNEED)
    ::madvise(p, size, MADV_DONTNEED);
#else
    (void)p;
    (void)size;
#endif
}

void unmap_block(void* p, std::size_t size) {
    // Memory mapped here later must not inherit the poison.
    unpoison(p, size);
#ifdef IMAGE_MEMORY_MMAP
    ::munmap(p, size);
#else
    ::operator delete(p, std::align_val_t(block));
#endif
}

std::size_t quarter_of_physical_memory() {
#ifdef IMAGE_MEMORY_MMAP
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) return std::size_t(pages) / 4 * std::size_t(page);
#endif
    return std::size_t(1) << 30;
}

class pool {
public:
    pool() : physical_bound_(quarter_of_physical_memory()) {}

    // Never destroyed: bitmaps of static objects give their buffers back
    // while the process ends.
    static pool& get() {
        static pool* instance = new pool;
        return *instance;
    }

    void* allocate(std::size_t bytes) {
        const room r = room_for(bytes + redzone);
        std::lock_guard<std::mutex> lock(mutex_);
        touched();
        void* p = r.slot_class < 0 ? take_block(r.size) : take_slot(r.slot_class);
        if (!p) throw std::bad_alloc();
        in_use_ += r.size;
        peak_ = std::max(peak_, in_use_);
        unpoison(p, bytes);
        poison(static_cast<char*>(p) + bytes, r.size - bytes);
        return p;
    }

    void release(void* p, std::size_t bytes) noexcept {
        const room r = room_for(bytes + redzone);
        std::lock_guard<std::mutex> lock(mutex_);
        touched();
        in_use_ -= r.size;
        if (r.slot_class < 0) {
            keep_block(p, r.size);
        } else {
            give_slot(p, r.slot_class);
        }
    }

    void hand_back() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        hand_back_kept();
    }

    usage current() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        usage u;
        u.in_use = in_use_;
        u.kept = kept_bytes_;
        u.bound = bound();
        u.peak_in_use = peak_;
        u.blocks_mapped = mapped_;
        u.blocks_reused = reused_;
        return u;
    }

    void set_limit(std::size_t bytes) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = bytes;
        trim_to(bound());
    }

    void set_idle_delay(std::chrono::milliseconds delay) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_delay_ = delay;
        wake_.notify_all();
    }

private:
    struct slab {
        int slot_class;
        unsigned used;  // slots handed out
    };

    std::size_t bound() const {
        std::size_t b = std::min(peak_, physical_bound_);
        return limit_ ? std::min(b, limit_) : b;
    }

    void touched() { last_activity_ = std::chrono::steady_clock::now(); }

    void* take_block(std::size_t size) {
        const auto kept = kept_.find(size);
        if (kept != kept_.end() && !kept->second.empty()) {
            void* p = kept->second.back();
            kept->second.pop_back();
            kept_bytes_ -= size;
            ++reused_;
            return p;
        }
        void* p = map_block(size);
        if (!p) {
            // Kept blocks of other sizes may be what stands in the way.
            hand_back_kept();
            p = map_block(size);
        }
        if (p) ++mapped_;
        return p;
    }

    void* take_slot(int c) {
        const std::size_t size = slot_sizes[c];
        std::vector<void*>& free = free_slots_[c];
        std::vector<void*>& returned = returned_slots_[c];
        if (!free.empty() || !returned.empty()) {
            void* p;
            if (!free.empty()) {
                p = free.back();
                free.pop_back();
                kept_bytes_ -= size;
            } else {
                p = returned.back();
                returned.pop_back();
            }
            ++slabs_[base_of(p)].used;
            return p;
        }
        const uint64_t reused_before = reused_;
        void* base = take_block(block);
        if (!base) return nullptr;
        const bool resident = reused_ != reused_before;
        const std::size_t per_block = block / size;
        try {
            // Room for every slot of every block of this size in either
            // list, so that giving a slot back never allocates.
            free.reserve(slot_count_[c] + per_block);
            returned.reserve(slot_count_[c] + per_block);
            slabs_[base_of(base)] = slab{c, 1};
        } catch (const std::bad_alloc&) {
            unmap_block(base, block);
            return nullptr;
        }
        slot_count_[c] += per_block;
        poison(base, block);
        // The other slots of a kept block are already in memory: they are
        // kept while the bound allows. Those of a fresh block were never
        // touched and take no memory yet.
        const bool keep_rest = resident && kept_bytes_ + (block - size) <= bound();
        if (resident && !keep_rest) discard(static_cast<char*>(base) + size, block - size);
        for (std::size_t at = block - size; at > 0; at -= size) {
            (keep_rest ? free : returned).push_back(static_cast<char*>(base) + at);
        }
        if (keep_rest) count_kept(block - size);
        return base;
    }

    void give_slot(void* p, int c) {
        const std::size_t size = slot_sizes[c];
        const std::uintptr_t base = base_of(p);
        const auto s = slabs_.find(base);
        if (s == slabs_.end()) return;  // not ours: nothing sensible to do
        if (--s->second.used > 0) {
            poison(p, size);
            if (kept_bytes_ + size <= bound()) {
                free_slots_[c].push_back(p);
                count_kept(size);
            } else {
                discard(p, size);
                returned_slots_[c].push_back(p);
            }
            return;
        }
        // The slab's last slot: the whole block is free again.
        const auto in_block = [base](void* q) { return base_of(q) == base; };
        std::vector<void*>& free = free_slots_[c];
        const auto kept_end = std::remove_if(free.begin(), free.end(), in_block);
        kept_bytes_ -= std::size_t(free.end() - kept_end) * size;
        free.erase(kept_end, free.end());
        std::vector<void*>& returned = returned_slots_[c];
        returned.erase(std::remove_if(returned.begin(), returned.end(), in_block), returned.end());
        slot_count_[c] -= block / size;
        slabs_.erase(s);
        keep_block(reinterpret_cast<void*>(base), block);
    }

    void keep_block(void* p, std::size_t size) {
        if (kept_bytes_ + size > bound()) {
            unmap_block(p, size);
            return;
        }
        try {
            kept_[size].push_back(p);
        } catch (const std::bad_alloc&) {
            unmap_block(p, size);
            return;
        }
        poison(p, size);
        count_kept(size);
    }

    // Memory just kept is handed back by the idle thread once nothing
    // happens here for a while.
    void count_kept(std::size_t bytes) {
        kept_bytes_ += bytes;
        start_trimmer();
        wake_.notify_all();
    }

    // Hands back kept blocks, the largest first, then the pages of free
    // slots, until at most limit is kept.
    void trim_to(std::size_t limit) {
        for (auto k = kept_.rbegin(); k != kept_.rend() && kept_bytes_ > limit; ++k) {
            while (!k->second.empty() && kept_bytes_ > limit) {
                unmap_block(k->second.back(), k->first);
                k->second.pop_back();
                kept_bytes_ -= k->first;
            }
        }
        for (int c = slot_classes - 1; c >= 0 && kept_bytes_ > limit; --c) {
            std::vector<void*>& free = free_slots_[c];
            while (!free.empty() && kept_bytes_ > limit) {
                discard(free.back(), slot_sizes[c]);
                returned_slots_[c].push_back(free.back());  // reserved: never allocates
                free.pop_back();
                kept_bytes_ -= slot_sizes[c];
            }
        }
    }

    void hand_back_kept() {
        trim_to(0);
        kept_.clear();
        peak_ = in_use_;
    }

    static std::uintptr_t base_of(void* p) {
        return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(block) - 1);
    }

    // The idle thread: hands back what is kept once nothing has happened
    // here for idle_delay_.
    void start_trimmer() {
        if (trimmer_started_) return;
        try {
            std::thread([this] { trim_when_idle(); }).detach();
            trimmer_started_ = true;
        } catch (const std::system_error&) {
            // No thread: what is kept goes back with hand_back only.
        }
    }

    void trim_when_idle() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (kept_bytes_ == 0) {
                wake_.wait(lock);
                continue;
            }
            const auto due = last_activity_ + idle_delay_;
            if (std::chrono::steady_clock::now() >= due) {
                hand_back_kept();
            } else {
                wake_.wait_until(lock, due);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;                    // made afresh in a forked child (see fork_hold_)
    std::map<std::size_t, std::vector<void*>> kept_;  // whole free blocks by size
    std::unordered_map<std::uintptr_t, slab> slabs_;  // blocks cut into slots, by address
    // Free slots of blocks still partly in use: those in memory (counted as
    // kept) and those whose pages went back to the system.
    std::vector<void*> free_slots_[slot_classes];
    std::vector<void*> returned_slots_[slot_classes];
    std::size_t slot_count_[slot_classes] = {};  // slots of all blocks cut for each size
    std::size_t kept_bytes_ = 0;
    std::size_t in_use_ = 0;
    std::size_t peak_ = 0;
    std::size_t limit_ = 0;  // 0: none beyond the default bound
    const std::size_t physical_bound_;
    uint64_t mapped_ = 0;
    uint64_t reused_ = 0;
    std::chrono::steady_clock::time_point last_activity_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds idle_delay_{10000};
    bool trimmer_started_ = false;
    // The idle thread does not live on in a forked child. The condition
    // variable still counts that thread as its waiter, so notifying it in the
    // child would wait for a thread that is gone: the child starts with a
    // fresh one (the old one is left as it is, since destroying it would
    // wait for that waiter too).
    fork_hold<std::mutex> fork_hold_{mutex_, [this] {
                                         trimmer_started_ = false;
                                         new (&wake_) std::condition_variable;
                                     }};
};

bool from_heap(std::size_t bytes) { return bytes + redzone < smallest_pooled; }

// The pool and its fork hold are made while the library loads: a fork
// while another thread was still making them would leave the child waiting
// for good on the half-made static.
[[maybe_unused]] pool& pool_at_load = pool::get();

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (from_heap(bytes)) return ::operator new(bytes);
    if (bytes > std::size_t(-1) / 2) throw std::bad_alloc();
    return pool::get().allocate(bytes);
}

void release(void* buffer, std::size_t bytes) noexcept {
    if (!buffer) return;
    if (from_heap(bytes)) {
        ::operator delete(buffer);
    } else {
        pool::get().release(buffer, bytes);
    }
}

void hand_back() noexcept { pool::get().hand_back(); }

usage current_usage() noexcept { return pool::get().current(); }

void set_kept_limit(std::size_t bytes) noexcept { pool::get().set_limit(bytes); }

void set_idle_delay(std::chrono::milliseconds delay) noexcept { pool::get().set_idle_delay(delay); }

}  // namespace image_memory
}  // namespace vek
