#include "large_buffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The flags of the mapping that holds address, as /proc/self/smaps lists
// them ("rd wr mr mw me ac hg", say); empty when none holds it.
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
        } else if (inside && line.compare(0, 8, "VmFlags:") == 0) {
            return line.substr(8) + " ";
        }
    }
    return std::string();
}

bool huge_advised(const void* address) { return mapping_flags(address).find(" hg ") != std::string::npos; }

struct LargeBuffer : ::testing::Test {
    void SetUp() override {
        if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
            GTEST_SKIP() << "no huge pages on this system";
        page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        size = vek::large_buffer_bytes * 4;
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        base = static_cast<char*>(mapped);
    }
    void TearDown() override {
        if (base) ::munmap(base, size);
    }
    std::size_t page = 0;
    std::size_t size = 0;
    char* base = nullptr;
};

// Only the pages wholly inside the buffer are advised: the pages it shares
// with its neighbours stay as they were.
TEST_F(LargeBuffer, OnlyWholePagesInsideALargeBufferAreAdvised) {
    char* const data = base + 100;
    const std::size_t bytes = size - 200;
    vek::advise_large_buffer(data, bytes);
    EXPECT_FALSE(huge_advised(base)) << mapping_flags(base);
    EXPECT_TRUE(huge_advised(base + page)) << mapping_flags(base + page);
    EXPECT_TRUE(huge_advised(base + size - page - 1)) << mapping_flags(base + size - page - 1);
    EXPECT_FALSE(huge_advised(base + size - 1)) << mapping_flags(base + size - 1);

    // The advice changes nothing of what the buffer holds.
    std::memset(data, 0x5a, bytes);
    EXPECT_EQ(data[0], 0x5a);
    EXPECT_EQ(data[bytes - 1], 0x5a);
}

TEST_F(LargeBuffer, SmallerBuffersAndNoBufferAreLeftAlone) {
    vek::advise_large_buffer(base, vek::large_buffer_bytes - 1);
    EXPECT_FALSE(huge_advised(base + page)) << mapping_flags(base + page);
    vek::advise_large_buffer(nullptr, size);
    vek::advise_large_buffer(base, 0);
    EXPECT_FALSE(huge_advised(base + page)) << mapping_flags(base + page);
}

}  // namespace
