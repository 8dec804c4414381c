// Image memory: alignment of what it hands out, reuse of what comes back,
// the bound of what it keeps, and handing it back to the system.
#include "image_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bitmap_new.h"
#include "test_support.h"

namespace {

namespace memory = vek::image_memory;
constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Bytes that fill n blocks of 2 MiB, with room to spare for the poisoned
// room that a sanitizer build adds after every buffer.
constexpr std::size_t blocks(std::size_t n) { return n * 2 * MiB - 64 * KiB; }

// Every test starts with nothing kept and the default bound, and leaves so.
struct ImageMemory : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        memory::set_kept_limit(0);
        memory::set_idle_delay(std::chrono::seconds(10));
        memory::hand_back();
    }
};

struct alignment_case {
    std::size_t bytes;
    std::size_t alignment;  // what the buffer's address is a multiple of
};

class ImageMemoryAlignment : public ImageMemory, public ::testing::WithParamInterface<alignment_case> {};

TEST_P(ImageMemoryAlignment, BuffersAreAlignedAndWritableToTheirEnd) {
    const alignment_case c = GetParam();
    auto* p = static_cast<unsigned char*>(memory::allocate(c.bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(address(p) % c.alignment, 0u) << c.bytes << " bytes";
    std::memset(p, 0xA5, c.bytes);
    EXPECT_EQ(p[c.bytes - 1], 0xA5);
    memory::release(p, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageMemoryAlignment,
                         ::testing::Values(alignment_case{1, 16},                 // the C++ heap
                                           alignment_case{100 * KiB, 16},         // the C++ heap
                                           alignment_case{300 * KiB, 256 * KiB},  // a slot of a block
                                           alignment_case{1 * MiB - 8 * KiB, 256 * KiB},
                                           alignment_case{1 * MiB + 1, 2 * MiB},  // whole blocks from here
                                           alignment_case{4 * MiB, 2 * MiB}, alignment_case{5 * MiB + 3, 2 * MiB}));

TEST_F(ImageMemory, NothingForNoBytes) {
    EXPECT_EQ(memory::allocate(0), nullptr);
    memory::release(nullptr, 0);
}

TEST_F(ImageMemory, AReleasedBlockServesTheNextBufferOfItsSize) {
    void* first = memory::allocate(blocks(2));
    std::memset(first, 1, blocks(2));
    memory::release(first, blocks(2));
    const memory::usage before = memory::current_usage();
    EXPECT_GE(before.kept, 4 * MiB);

    void* again = memory::allocate(blocks(2));
    const memory::usage after = memory::current_usage();
    EXPECT_EQ(again, first);
    EXPECT_EQ(after.blocks_mapped, before.blocks_mapped);
    EXPECT_EQ(after.blocks_reused, before.blocks_reused + 1);
    EXPECT_EQ(after.kept, before.kept - 4 * MiB);
    memory::release(again, blocks(2));
}

TEST_F(ImageMemory, MasksShareABlockAndItComesBackWhole) {
    // Two masks of a 1000 x 1000 image: slots of one 2 MiB block.
    const std::size_t mask = 1000 * 1000;
    void* a = memory::allocate(mask);
    void* b = memory::allocate(mask);
    EXPECT_EQ(address(a) / (2 * MiB), address(b) / (2 * MiB));
    EXPECT_EQ(memory::current_usage().kept, 0u);
    memory::release(a, mask);
    EXPECT_EQ(memory::current_usage().kept, 1 * MiB);  // the free slot; the block is still half in use
    memory::release(b, mask);
    EXPECT_EQ(memory::current_usage().kept, 2 * MiB);

    // The whole block now serves a buffer of another size.
    void* values = memory::allocate(blocks(1));
    EXPECT_EQ(address(values), address(a) & ~(2 * MiB - 1));
    memory::release(values, blocks(1));
}

TEST_F(ImageMemory, WhatIsKeptStaysWithinTheBound) {
    memory::set_kept_limit(4 * MiB);
    const std::size_t bytes = blocks(1);
    std::vector<void*> buffers;
    for (int i = 0; i < 3; ++i) buffers.push_back(memory::allocate(bytes));
    for (void* p : buffers) memory::release(p, bytes);
    memory::usage u = memory::current_usage();
    EXPECT_EQ(u.bound, 4 * MiB);
    EXPECT_EQ(u.kept, 4 * MiB);

    // Lowering the bound hands back what lies above it.
    memory::set_kept_limit(2 * MiB);
    EXPECT_EQ(memory::current_usage().kept, 2 * MiB);
}

TEST_F(ImageMemory, TheDefaultBoundIsTheMostEverInUseAtOnce) {
    const memory::usage start = memory::current_usage();
    void* a = memory::allocate(blocks(3));
    void* b = memory::allocate(blocks(3));
    memory::release(a, blocks(3));
    memory::release(b, blocks(3));
    memory::usage u = memory::current_usage();
    EXPECT_EQ(u.peak_in_use, start.in_use + 12 * MiB);
    EXPECT_LE(u.kept, u.bound);
    EXPECT_EQ(u.kept, 12 * MiB);
}

TEST_F(ImageMemory, HandBackReturnsEverythingKept) {
    void* p = memory::allocate(blocks(2));
    memory::release(p, blocks(2));
    ASSERT_GT(memory::current_usage().kept, 0u);
    memory::hand_back();
    const memory::usage u = memory::current_usage();
    EXPECT_EQ(u.kept, 0u);
    EXPECT_EQ(u.peak_in_use, u.in_use);

    void* q = memory::allocate(blocks(2));
    EXPECT_EQ(memory::current_usage().blocks_mapped, u.blocks_mapped + 1);
    memory::release(q, blocks(2));
}

TEST_F(ImageMemory, AnIdlePoolHandsItsMemoryBack) {
    memory::set_idle_delay(std::chrono::milliseconds(20));
    void* p = memory::allocate(blocks(2));
    memory::release(p, blocks(2));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (memory::current_usage().kept > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(memory::current_usage().kept, 0u);
}

TEST_F(ImageMemory, ReadersAtOnceGetBuffersOfTheirOwn) {
    const std::size_t in_use = memory::current_usage().in_use;
    const std::size_t sizes[] = {300 * KiB, 1000 * 1000, 4 * MiB, 700 * KiB};
    std::vector<std::thread> threads;
    std::vector<int> faults(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &sizes, &faults] {
            for (int round = 0; round < 50; ++round) {
                const std::size_t n = sizes[(t + round) % 4];
                auto* p = static_cast<unsigned char*>(memory::allocate(n));
                std::memset(p, t, n);
                for (std::size_t i = 0; i < n; i += 4093) faults[t] += p[i] != t;
                memory::release(p, n);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(faults, std::vector<int>(8, 0));
    EXPECT_EQ(memory::current_usage().in_use, in_use);
}

TEST_F(ImageMemory, BitmapsOfImagesLiveInIt) {
    vek::bitmap<float> values(vek::size2d(1024, 1024));
    EXPECT_EQ(address(values.get_data()) % (2 * MiB), 0u);
    EXPECT_GE(memory::current_usage().in_use, 4 * MiB);
    values.release();
    EXPECT_GE(memory::current_usage().kept, 4 * MiB);
    vek::bitmap<float> next(vek::size2d(1024, 1024));
    EXPECT_EQ(memory::current_usage().kept, 0u);
}

// Bytes of this process in memory.
std::size_t resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return got == 2 ? std::size_t(resident) * std::size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

struct partly_used_case {
    std::size_t limit;        // set_kept_limit (0: the default bound)
    std::size_t kept_before;  // kept once three of every four buffers are freed
};

class ImageMemoryPartlyUsedBlocks : public ImageMemory, public ::testing::WithParamInterface<partly_used_case> {};

// 256 buffers of 300 KiB fill 64 blocks in slots of 512 KiB; freeing three
// of every four leaves every block partly in use and 96 MiB of free slots.
TEST_P(ImageMemoryPartlyUsedBlocks, FreeSlotsAreCountedBoundedAndHandedBack) {
    const partly_used_case c = GetParam();
    memory::set_kept_limit(c.limit);
    const std::size_t bytes = 300 * KiB;
    std::vector<void*> buffers;
    for (int i = 0; i < 256; ++i) {
        buffers.push_back(memory::allocate(bytes));
        std::memset(buffers.back(), 0x5A, bytes);
    }
    const std::size_t in_use = memory::current_usage().in_use;
    const std::size_t resident_full = resident_bytes();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (i % 4 != 0) memory::release(buffers[i], bytes);
    }
    memory::usage u = memory::current_usage();
    EXPECT_EQ(u.in_use, in_use - 192 * 512 * KiB);
    EXPECT_EQ(u.kept, c.kept_before);
    EXPECT_LE(u.kept, u.bound);

    memory::hand_back();
    u = memory::current_usage();
    EXPECT_EQ(u.kept, 0u);
    const std::size_t resident_after = resident_bytes();
    EXPECT_GE(resident_full, resident_after + 90 * MiB)
        << "resident " << resident_full / MiB << " MiB before, " << resident_after / MiB << " MiB after";

    // The slots handed back serve buffers again, and read as written.
    std::vector<void*> again;
    for (int i = 0; i < 192; ++i) {
        again.push_back(memory::allocate(bytes));
        std::memset(again.back(), 0x3C, bytes);
        EXPECT_EQ(static_cast<unsigned char*>(again.back())[bytes - 1], 0x3C);
    }
    EXPECT_EQ(memory::current_usage().in_use, in_use);
    for (void* p : again) memory::release(p, bytes);
    for (std::size_t i = 0; i < buffers.size(); i += 4) memory::release(buffers[i], bytes);
}

INSTANTIATE_TEST_SUITE_P(Limits, ImageMemoryPartlyUsedBlocks,
                         ::testing::Values(partly_used_case{0, 96 * MiB},         // within the peak
                                           partly_used_case{40 * MiB, 40 * MiB},  // cut at the limit
                                           partly_used_case{256 * KiB, 0}));      // below one slot

// A child forked while the idle thread waits goes on using images: it must
// not wait for the parent's thread, which does not live on in it.
TEST_F(ImageMemory, AForkedChildAllocatesAfterAnIdleHandBackStarted) {
    memory::set_idle_delay(std::chrono::seconds(60));
    const std::size_t bytes = 4 * MiB;
    for (int run = 0; run < 5; ++run) {
        void* p = memory::allocate(bytes);
        memory::release(p, bytes);  // kept: the idle thread waits for the delay
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The child hangs, ends by a signal or fails: each is an outcome other than "ok".
        const std::string outcome = lumeter_test::run_bounded(
            [&] {
                for (int i = 0; i < 4; ++i) {
                    void* q = memory::allocate(bytes);
                    std::memset(q, i, bytes);
                    memory::release(q, bytes);
                    // Time for the child's own idle thread to start waiting.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                memory::hand_back();
                return 0;
            },
            10);
        ASSERT_EQ(outcome, "ok") << "run " << run;
    }
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(ImageMemory, AnOverrunIsStillReported) {
    const std::size_t bytes = 3 * MiB;
    auto* p = static_cast<volatile unsigned char*>(memory::allocate(bytes));
    EXPECT_DEATH(p[bytes] = 1, "use-after-poison");
    memory::release(const_cast<unsigned char*>(p), bytes);
    EXPECT_DEATH(p[0] = 1, "use-after-poison");
}
#endif

}  // namespace
