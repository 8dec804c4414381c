#include "log_sinks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vek_errors.h"

namespace {

using lumeter_test::read_file;
using lumeter_test::temp_dir;
using lumeter_test::write_file;

// Remembers every record handed to a sink's callback, in order.
struct drained_records {
    std::vector<std::string> texts;
    std::vector<int> levels;

    static void callback(void* user, const log_record* record) {
        auto* self = static_cast<drained_records*>(user);
        self->texts.emplace_back(record->text);
        self->levels.push_back(record->level);
    }
    void attach(log_sink& sink) { sink.set_callback(&drained_records::callback, this); }
};

// Writes one record through an accessor, as get_log() users do.
void log_text(log_sink& sink, const std::string& text, int level = log_debug, bool urgent = false) {
    log_access log(sink.acquire(), &sink);
    log.set_level(level);
    log.put(text.c_str());
    if (urgent) log.put_flag(log_flag_urgent);
}

std::string numbered(int i) { return "r" + std::to_string(i); }

// The file text of records r<first> .. r<last> at level 2.
std::string warning_lines(int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) out += "W:" + numbered(i) + "\n";
    return out;
}

TEST(LogFileSink, WritesLevelLetterTextAndLineEnd) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    {
        log_file_sink sink(path.c_str(), false);
        ASSERT_TRUE(sink.is_open());
        log_text(sink, "text", log_warning);
    }
    EXPECT_EQ(read_file(path), "W:text\n");
}

TEST(LogFileSink, LevelLettersInTheFile) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    {
        log_file_sink sink(path.c_str(), false);
        sink.set_threshold(7);  // the default 6 would keep level 7 out
        for (int level : {0, 1, 2, 3, 4, 5, 7, -1}) log_text(sink, "x" + std::to_string(level), level);
    }
    EXPECT_EQ(read_file(path), "F:x0\nC:x1\nW:x2\nN:x3\nI:x4\nD:x5\nD:x7\nD:x-1\n");
}

TEST(LogFileSink, AppendsToAnExistingFile) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    write_file(path, "I:earlier\n");
    {
        log_file_sink sink(path.c_str(), false);
        log_text(sink, "later", log_notice);
    }
    EXPECT_EQ(read_file(path), "I:earlier\nN:later\n");
}

TEST(LogFileSink, FortyOneRecordsWaitTheFortySecondDrainsAll) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    drained_records drained;
    {
        log_file_sink sink(path.c_str(), false);
        drained.attach(sink);
        for (int i = 1; i <= 41; ++i) log_text(sink, numbered(i), log_warning);
        EXPECT_TRUE(drained.texts.empty());
        log_text(sink, numbered(42), log_warning);
        ASSERT_EQ(drained.texts.size(), 42u);
        EXPECT_EQ(drained.texts.front(), "r1");
        EXPECT_EQ(drained.texts.back(), "r42");
        // The next batch starts afresh.
        log_text(sink, numbered(43), log_warning);
        EXPECT_EQ(drained.texts.size(), 42u);
    }
    EXPECT_EQ(drained.texts.size(), 43u);
    EXPECT_EQ(read_file(path), warning_lines(1, 43));
}

TEST(LogFileSink, UrgentRecordDrainsWithOlderReadyOnes) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    drained_records drained;
    log_file_sink sink(path.c_str(), false);
    drained.attach(sink);
    log_text(sink, "one", log_info);
    log_text(sink, "two", log_info);
    EXPECT_TRUE(drained.texts.empty());
    log_text(sink, "three", log_critical, true);
    EXPECT_EQ(drained.texts, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(LogFileSink, ImmediateDrainsEveryRecordAndSwitchingItOnDrainsTheReadyOnes) {
    drained_records drained;
    log_file_sink sink;
    drained.attach(sink);
    log_text(sink, "waiting");
    EXPECT_TRUE(drained.texts.empty());
    sink.set_immediate(true);
    EXPECT_EQ(drained.texts, std::vector<std::string>{"waiting"});
    log_text(sink, "at once");
    EXPECT_EQ(drained.texts.size(), 2u);
}

TEST(LogFileSink, DeferredWritesOnlyOnFlushOrDestruction) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    drained_records drained;
    {
        log_file_sink sink(path.c_str(), true);
        drained.attach(sink);
        sink.set_immediate(true);
        log_text(sink, "a", log_warning);
        log_text(sink, "b", log_warning, true);
        for (int i = 0; i < 50; ++i) log_text(sink, numbered(i), log_warning);
        EXPECT_TRUE(drained.texts.empty());
        sink.flush();
        EXPECT_EQ(drained.texts.size(), 52u);
        log_text(sink, "c", log_warning, true);
        EXPECT_EQ(drained.texts.size(), 52u);
    }
    EXPECT_EQ(drained.texts.size(), 53u);
    EXPECT_EQ(read_file(path), "W:a\nW:b\n" + warning_lines(0, 49) + "W:c\n");
}

TEST(LogFileSink, ThresholdKeepsLowerLevelsOutOfTheFileButNotTheCallback) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    drained_records drained;
    {
        log_file_sink sink(path.c_str(), false);
        sink.set_threshold(3);
        drained.attach(sink);
        for (int level : {2, 3, 4, 5}) log_text(sink, "l" + std::to_string(level), level);
        sink.flush();
        EXPECT_EQ(drained.levels, (std::vector<int>{2, 3, 4, 5}));
    }
    EXPECT_EQ(read_file(path), "W:l2\nN:l3\n");
}

TEST(LogFileSink, SixtyFifthAcquisitionDropsTheOldest) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    drained_records drained;
    {
        log_file_sink sink(path.c_str(), true);
        drained.attach(sink);
        for (int i = 1; i <= 65; ++i) log_text(sink, numbered(i), log_warning);
    }
    ASSERT_EQ(drained.texts.size(), 64u);
    EXPECT_EQ(drained.texts.front(), "r2");
    EXPECT_EQ(read_file(path), warning_lines(2, 65));
}

TEST(LogFileSink, UnsubmittedRecordBlocksLaterOnesUntilDropped) {
    temp_dir dir;
    std::string path = dir.file("a.log");
    drained_records drained;
    {
        log_file_sink sink(path.c_str(), false);
        sink.set_immediate(true);
        drained.attach(sink);
        log_record* held = sink.acquire();
        log_access held_log(held, nullptr);  // written but never submitted
        held_log.put("held");
        for (int i = 1; i <= 63; ++i) log_text(sink, numbered(i), log_warning, true);
        sink.flush();
        EXPECT_TRUE(drained.texts.empty());
        // 64 pending: the next acquisition drops the held record and frees the rest.
        log_text(sink, numbered(64), log_warning);
        EXPECT_EQ(drained.texts.size(), 64u);
    }
    EXPECT_EQ(read_file(path), warning_lines(1, 64));
}

TEST(LogFileSink, UnopenableFileStillDrainsToTheCallback) {
    temp_dir dir;
    std::string path = dir.file("missing/a.log");
    drained_records drained;
    log_file_sink sink(path.c_str(), false);
    EXPECT_FALSE(sink.is_open());
    drained.attach(sink);
    log_text(sink, "x", log_warning, true);
    EXPECT_EQ(drained.texts, std::vector<std::string>{"x"});
}

TEST(LogFileSink, OpenClosesTheFirstFileAndWritesToTheSecond) {
    temp_dir dir;
    std::string first = dir.file("1.log");
    std::string second = dir.file("2.log");
    {
        log_file_sink sink(first.c_str(), false);
        log_text(sink, "one", log_warning, true);
        sink.open(second.c_str(), true);
        EXPECT_TRUE(sink.deferred());
        EXPECT_EQ(read_file(first), "W:one\n");
        log_text(sink, "two", log_warning, true);
        sink.open(nullptr, false);
        EXPECT_FALSE(sink.is_open());
        EXPECT_EQ(read_file(second), "");
    }
    EXPECT_EQ(read_file(first), "W:one\n");
}

TEST(LogFileSink, DefaultsAndStoredSettings) {
    log_file_sink sink;
    EXPECT_FALSE(sink.is_open());
    EXPECT_FALSE(sink.deferred());
    EXPECT_FALSE(sink.immediate());
    EXPECT_EQ(sink.threshold(), 6);
    sink.set_threshold(2);
    sink.set_deferred(true);
    EXPECT_EQ(sink.threshold(), 2);
    EXPECT_TRUE(sink.deferred());
}

TEST(LogFileSink, AcquiredRecordIsFresh) {
    log_file_sink sink;
    log_record* record = sink.acquire();
    std::strcpy(record->text, "old");
    record->length = 3;
    record->level = 1;
    record->urgent = 1;
    sink.submit(record);
    sink.flush();
    for (int i = 0; i < 64; ++i) {
        log_record* fresh = sink.acquire();
        EXPECT_STREQ(fresh->text, "");
        EXPECT_EQ(fresh->length, 0);
        EXPECT_EQ(fresh->level, 5);
        EXPECT_EQ(fresh->urgent, 0);
    }
}

TEST(LogFileSink, ForeignRecordIsIgnored) {
    drained_records drained;
    log_file_sink sink;
    sink.set_immediate(true);
    drained.attach(sink);
    log_record foreign;
    foreign.reset();
    sink.submit(&foreign);
    sink.submit(nullptr);
    EXPECT_TRUE(drained.texts.empty());
    EXPECT_EQ(foreign.level, 5);
}

TEST(LogRing, CountersAndSlots) {
    log_ring ring(4);
    EXPECT_EQ(ring.pending(), 0u);
    EXPECT_FALSE(ring.front_ready());
    ring.drop_front();  // nothing pending: nothing happens
    EXPECT_EQ(ring.pending(), 0u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ring.acquire(), i % 4);
    EXPECT_EQ(ring.pending(), 4u);
    EXPECT_EQ(ring.last(), 5u);
    EXPECT_EQ(&ring.front(), &ring.slot(2));
    EXPECT_FALSE(ring.front_ready());
    EXPECT_TRUE(ring.mark_ready(&ring.slot(2), true));
    EXPECT_TRUE(ring.front_ready());
    ring.drop_front();
    EXPECT_EQ(ring.pending(), 3u);
    EXPECT_EQ(&ring.front(), &ring.slot(3));
}

TEST(LogRing, CapacityMustBeAPowerOfTwo) {
    EXPECT_THROW(log_ring(0), vek::AlgoError);
    EXPECT_THROW(log_ring(48), vek::AlgoError);
    EXPECT_NO_THROW(log_ring(64));
}

TEST(LogRing, ConcurrentAcquisitionsGetDistinctSlots) {
    log_ring ring(64);
    std::vector<std::vector<uint32_t>> got(4);
    std::vector<std::thread> threads;
    for (auto& slots : got)
        threads.emplace_back([&ring, &slots] {
            for (int i = 0; i < 16; ++i) slots.push_back(ring.acquire());
        });
    for (auto& t : threads) t.join();
    std::set<uint32_t> all;
    for (const auto& slots : got) all.insert(slots.begin(), slots.end());
    EXPECT_EQ(all.size(), 64u);
    EXPECT_EQ(ring.pending(), 64u);
}

TEST(LogDebugSink, WritesEachTextAloneToStandardErrorAtOnce) {
    drained_records drained;
    log_debug_sink sink;
    drained.attach(sink);
    sink.set_threshold(0);
    sink.set_deferred(true);
    sink.open("ignored.log", true);
    EXPECT_TRUE(sink.deferred());
    testing::internal::CaptureStderr();
    log_text(sink, "abc", log_debug);
    log_text(sink, "def\n", 7);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "abcdef\n");
    EXPECT_EQ(drained.texts, (std::vector<std::string>{"abc", "def\n"}));
    EXPECT_FALSE(std::filesystem::exists("ignored.log"));
}

TEST(LogDebugSink, UnsubmittedRecordHoldsBackLaterOnesUntilDestruction) {
    drained_records drained;
    testing::internal::CaptureStderr();
    {
        log_debug_sink sink;
        drained.attach(sink);
        log_record* held = sink.acquire();
        log_text(sink, "later");
        EXPECT_TRUE(drained.texts.empty());
        sink.submit(held);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "later");
    EXPECT_EQ(drained.texts, (std::vector<std::string>{"", "later"}));
}

}  // namespace
