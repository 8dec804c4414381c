/*
 * Exercises the file and debug sinks and their ring of records. A record is acquired from a sink,
 * filled through log_access and submitted; ready records drain in order to the callback, and the
 * file sink appends a "<letter>:<text>" line for each record at or below its threshold. The file
 * sink drains when 42 records wait, on an urgent record, on flush, in immediate mode and at
 * destruction; in deferred mode it drains only on flush and at destruction. The debug sink writes
 * each text to standard error at once. Later tests cover full rings, records held back, callbacks
 * that throw, many threads and fork.
 */
#include "log_sinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"
#include "vek_errors.h"

namespace {

using lumeter_test::read_file;
using lumeter_test::run_bounded;
using lumeter_test::temp_dir;
using lumeter_test::write_file;

// Remembers every record handed to a sink's callback, in order.
struct drained_records {
    std::vector<std::string> texts;
    std::vector<int> levels;

    // user is the drained_records passed to set_callback; the text is copied out of the record
    // into the vector.
    static void callback(void* user, const log_record* record) {
        auto* self = static_cast<drained_records*>(user);
        self->texts.emplace_back(record->text);
        self->levels.push_back(record->level);
    }
    void attach(log_sink& sink) { sink.set_callback(&drained_records::callback, this); }
};

// Writes one record through an accessor, as get_log() users do.
void log_text(log_sink& sink, const std::string& text, int level = log_debug, bool urgent = false) {
    // The accessor submits when it leaves scope, so each call is one submitted record. The urgent
    // flag asks the sink to drain it at once.
    log_access log(sink.acquire(), &sink);
    log.set_level(level);
    log.put(text.c_str());
    if (urgent) log.put_flag(log_flag_urgent);
}

std::string numbered(int i) { return "r" + std::to_string(i); }

// The file text of records r<first> .. r<last> at level 2.
std::string warning_lines(int first, int last) {
    // Each record r<i> gives the line "W:r<i>\n", as the file sink writes level 2; for example, 1
    // to 2 gives "W:r1\nW:r2\n".
    std::string out;
    for (int i = first; i <= last; ++i) out += "W:" + numbered(i) + "\n";
    return out;
}

// A log file in a fresh folder, and what its sink's callback received.
struct LogFileSink : ::testing::Test {
    temp_dir dir;
    std::string path = dir.file("a.log");
    drained_records drained;

    // A sink on path with the callback attached; reset it to close the file.
    std::unique_ptr<log_file_sink> open_sink(bool deferred = false) {
        // The constructor opens the file at path, and every test on this fixture expects that to
        // work.
        auto sink = std::make_unique<log_file_sink>(path.c_str(), deferred);
        EXPECT_TRUE(sink->is_open());
        drained.attach(*sink);
        return sink;
    }
};

TEST_F(LogFileSink, FileBytes) {
    const struct {
        const char* what;
        std::string before;  // the file's content before the sink opens it
        int threshold;
        std::vector<std::pair<int, std::string>> records;  // level, text
        std::string after;
    } rows[] = {
        {"one record", "", 6, {{2, "text"}}, "W:text\n"},
        {"level letters",
         "",
         7,  // the default 6 would keep level 7 out
         {{0, "x0"}, {1, "x1"}, {2, "x2"}, {3, "x3"}, {4, "x4"}, {5, "x5"}, {7, "x7"}, {-1, "x-1"}},
         "F:x0\nC:x1\nW:x2\nN:x3\nI:x4\nD:x5\nD:x7\nD:x-1\n"},
        {"appended", "I:earlier\n", 6, {{3, "later"}}, "I:earlier\nN:later\n"},
        {"empty text", "", 6, {{1, ""}}, "C:\n"},
    };
    // Each row starts from its prior content: an existing file is appended to, and an empty text
    // still gives its letter and a newline.
    for (const auto& r : rows) {
        write_file(path, r.before);
        auto sink = open_sink();
        sink->set_threshold(r.threshold);
        for (const auto& [level, text] : r.records) log_text(*sink, text, level);
        // Resetting the sink drains what waits and closes the file, so the file is read only after
        // that.
        sink.reset();
        EXPECT_EQ(read_file(path), r.after) << r.what;
    }
}

// 41 non-urgent records stay in the ring, and the 42nd drains all 42 in order. r43 then waits
// alone until destruction, so the file ends with 43 lines.
TEST_F(LogFileSink, FortyOneRecordsWaitTheFortySecondDrainsAll) {
    auto sink = open_sink();
    for (int i = 1; i <= 41; ++i) log_text(*sink, numbered(i), log_warning);
    EXPECT_TRUE(drained.texts.empty());
    log_text(*sink, numbered(42), log_warning);
    ASSERT_EQ(drained.texts.size(), 42u);
    EXPECT_EQ(drained.texts.front(), "r1");
    EXPECT_EQ(drained.texts.back(), "r42");
    // The next batch starts afresh.
    log_text(*sink, numbered(43), log_warning);
    EXPECT_EQ(drained.texts.size(), 42u);
    sink.reset();
    EXPECT_EQ(drained.texts.size(), 43u);
    EXPECT_EQ(read_file(path), warning_lines(1, 43));
}

// An urgent record drains the ready records before it too, in their order.
TEST_F(LogFileSink, UrgentRecordDrainsWithOlderReadyOnes) {
    auto sink = open_sink();
    log_text(*sink, "one", log_info);
    log_text(*sink, "two", log_info);
    EXPECT_TRUE(drained.texts.empty());
    log_text(*sink, "three", log_critical, true);
    EXPECT_EQ(drained.texts, (std::vector<std::string>{"one", "two", "three"}));
}

// Switching immediate on drains what waits, and after that every submitted record drains on
// submit.
TEST_F(LogFileSink, ImmediateDrainsEveryRecordAndSwitchingItOnDrainsTheReadyOnes) {
    auto sink = open_sink();
    log_text(*sink, "waiting");
    EXPECT_TRUE(drained.texts.empty());
    sink->set_immediate(true);
    EXPECT_EQ(drained.texts, std::vector<std::string>{"waiting"});
    log_text(*sink, "at once");
    EXPECT_EQ(drained.texts.size(), 2u);
}

// Deferred mode outweighs both immediate and urgent. Nothing drains until flush, which drains 52
// records, and "c" waits for destruction.
TEST_F(LogFileSink, DeferredWritesOnlyOnFlushOrDestruction) {
    auto sink = open_sink(true);
    sink->set_immediate(true);
    log_text(*sink, "a", log_warning);
    log_text(*sink, "b", log_warning, true);
    for (int i = 0; i < 50; ++i) log_text(*sink, numbered(i), log_warning);
    EXPECT_TRUE(drained.texts.empty());
    sink->flush();
    EXPECT_EQ(drained.texts.size(), 52u);
    log_text(*sink, "c", log_warning, true);
    EXPECT_EQ(drained.texts.size(), 52u);
    sink.reset();
    EXPECT_EQ(drained.texts.size(), 53u);
    EXPECT_EQ(read_file(path), "W:a\nW:b\n" + warning_lines(0, 49) + "W:c\n");
}

// Threshold 3 keeps levels 4 and 5 out of the file, but the callback still gets all four levels.
TEST_F(LogFileSink, ThresholdKeepsLowerLevelsOutOfTheFileButNotTheCallback) {
    auto sink = open_sink();
    sink->set_threshold(3);
    for (int level : {2, 3, 4, 5}) log_text(*sink, "l" + std::to_string(level), level);
    sink->flush();
    EXPECT_EQ(drained.levels, (std::vector<int>{2, 3, 4, 5}));
    sink.reset();
    EXPECT_EQ(read_file(path), "W:l2\nN:l3\n");
}

// 65 acquisitions in deferred mode: the 65th drops r1, so r2 to r65 reach both the callback and
// the file.
TEST_F(LogFileSink, SixtyFifthAcquisitionDropsTheOldest) {
    auto sink = open_sink(true);
    for (int i = 1; i <= 65; ++i) log_text(*sink, numbered(i), log_warning);
    sink.reset();
    ASSERT_EQ(drained.texts.size(), 64u);
    EXPECT_EQ(drained.texts.front(), "r2");
    EXPECT_EQ(read_file(path), warning_lines(2, 65));
}

// held has no sink, so it is never submitted. Because records drain in order, it holds back even
// urgent ones and flush.
TEST_F(LogFileSink, UnsubmittedRecordBlocksLaterOnesUntilDropped) {
    auto sink = open_sink();
    sink->set_immediate(true);
    log_access held(sink->acquire(), nullptr);  // written but never submitted
    held.put("held");
    for (int i = 1; i <= 63; ++i) log_text(*sink, numbered(i), log_warning, true);
    sink->flush();
    EXPECT_TRUE(drained.texts.empty());
    // 64 pending: the next acquisition drops the held record and frees the rest.
    log_text(*sink, numbered(64), log_warning);
    EXPECT_EQ(drained.texts.size(), 64u);
    sink.reset();
    EXPECT_EQ(read_file(path), warning_lines(1, 64));
}

// A file in a missing folder cannot be opened, but records still drain to the callback.
TEST_F(LogFileSink, UnopenableFileStillDrainsToTheCallback) {
    std::string missing = dir.file("missing/a.log");
    log_file_sink sink(missing.c_str(), false);
    EXPECT_FALSE(sink.is_open());
    drained.attach(sink);
    log_text(sink, "x", log_warning, true);
    EXPECT_EQ(drained.texts, std::vector<std::string>{"x"});
}

// open closes the current file, so "one" is in it before the second open. open's second argument
// sets the stored deferred flag.
TEST_F(LogFileSink, OpenClosesTheFirstFileAndWritesToTheSecond) {
    std::string second = dir.file("2.log");
    auto sink = open_sink();
    log_text(*sink, "one", log_warning, true);
    sink->open(second.c_str(), true);
    EXPECT_TRUE(sink->deferred());
    EXPECT_EQ(read_file(path), "W:one\n");
    log_text(*sink, "two", log_warning, true);
    sink->open(nullptr, false);
    EXPECT_FALSE(sink->is_open());
    EXPECT_EQ(read_file(second), "");
    sink.reset();
    EXPECT_EQ(read_file(path), "W:one\n");
}

// A default-made sink has no file, deferred and immediate off, and threshold 6; the setters store
// values that the getters read back.
TEST_F(LogFileSink, DefaultsAndStoredSettings) {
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

// Each record handed out after the old one is cleared: empty text, length 0, level 5 and not
// urgent.
TEST_F(LogFileSink, AcquiredRecordIsFresh) {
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

// submit ignores a record not taken from its ring, and ignores nullptr. Nothing drains, and the
// foreign record keeps level 5 from its reset.
TEST_F(LogFileSink, ForeignRecordIsIgnored) {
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

// On a 4-slot ring, six acquisitions return 0, 1, 2, 3, 0, 1, the counter modulo 4. pending stays
// at 4 and last is 5. The front is slot 2, so the two oldest were dropped. Marking the front ready
// and dropping it moves the front to slot 3.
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

// Four threads each take 16 of the 64 slots at once. 64 distinct values show that no two
// acquisitions got the same slot.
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

// Level and deferred mode do not hold anything back. Each text goes to standard error as given,
// with no letter or added newline, and to the callback; open creates no file.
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

// The held record keeps "later" from draining. Once the held record is submitted empty, both drain
// in order, the empty one first, and only "later" prints anything.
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

// A full ring whose oldest record another thread still writes: that record
// is kept and written whole, and the new one is dropped instead of sharing
// its slot.
TEST_F(LogFileSink, ARecordAnotherThreadStillWritesIsNeverHandedOutAgain) {
    // The writer holds its record while 64 more are logged into the deferred ring. The held record
    // is kept and written whole, and r64 is the one dropped.
    auto sink = open_sink(true);
    std::promise<void> acquired, finish;
    std::future<void> go = finish.get_future();
    std::thread writer([&] {
        log_access log(sink->acquire(), sink.get());
        log.set_level(log_warning);
        log.put("held");
        acquired.set_value();
        // The bounded wait keeps the writer from waiting forever if the main thread never sets
        // finish.
        go.wait_for(std::chrono::seconds(20));
        log.put(" to the end");
    });
    acquired.get_future().wait();
    for (int i = 1; i <= 64; ++i) log_text(*sink, numbered(i), log_warning);
    finish.set_value();
    writer.join();
    sink.reset();
    std::vector<std::string> expected{"held to the end"};
    for (int i = 1; i <= 63; ++i) expected.push_back(numbered(i));
    EXPECT_EQ(drained.texts, expected);
    EXPECT_EQ(read_file(path), "W:held to the end\n" + warning_lines(1, 63));
}

// A callback that throws for records whose text asks for it.
struct throwing_callback {
    drained_records seen;

    // Every record is kept before any throw. "throw-int" and "throw-lines" also start with
    // "throw", so they are tested first, each as a prefix through rfind at 0.
    static void callback(void* user, const log_record* record) {
        auto* self = static_cast<throwing_callback*>(user);
        drained_records::callback(&self->seen, record);
        const std::string text = record->text;
        if (text.rfind("throw-int", 0) == 0) throw 7;
        if (text.rfind("throw-lines", 0) == 0) throw std::runtime_error("two\r\nlines\n");
        if (text.rfind("throw", 0) == 0) throw std::runtime_error("refused " + text);
    }
    void attach(log_sink& sink) { sink.set_callback(&throwing_callback::callback, this); }
};

// A callback that throws is reported after its record; later records, the
// buffered lines and the program go on.
TEST_F(LogFileSink, ACallbackThatThrowsIsReportedAndStopsNothing) {
    const struct {
        const char* what;
        bool deferred;
        bool flush;  // flush after the first records, before the last one
    } rows[] = {
        {"drained on urgent records", false, false},
        {"drained on urgent records, flushed", false, true},
        {"deferred, flushed", true, true},
        {"deferred, written at destruction", true, false},
    };
    // Each failure is reported as a level 2 line right after its record: "Log callback failed: "
    // with the message, or "unknown exception" for an int. All four drain modes give these same
    // bytes.
    const std::string expected =
        "W:a\nW:throw b\nW:Log callback failed: refused throw b\nW:c\nW:throw-int d\n"
        "W:Log callback failed: unknown exception\nW:e\nW:f\n";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        write_file(path, "");
        throwing_callback callback;
        {
            log_file_sink sink(path.c_str(), r.deferred);
            callback.attach(sink);
            EXPECT_NO_THROW({
                log_text(sink, "a", log_warning);
                log_text(sink, "throw b", log_warning, true);
                log_text(sink, "c", log_warning, true);
                log_text(sink, "throw-int d", log_warning);
                log_text(sink, "e", log_warning, true);
                if (r.flush) sink.flush();
                log_text(sink, "f", log_warning, true);
            });
        }
        EXPECT_EQ(read_file(path), expected);
        EXPECT_EQ(callback.seen.texts, (std::vector<std::string>{"a", "throw b", "c", "throw-int d", "e", "f"}));
    }
}

TEST(LogDebugSink, ACallbackThatThrowsIsReportedAndStopsNothing) {
    throwing_callback callback;
    testing::internal::CaptureStderr();
    {
        log_debug_sink sink;
        callback.attach(sink);
        EXPECT_NO_THROW({
            log_text(sink, "a");
            log_text(sink, "throw b");
            log_text(sink, "c");
        });
    }
    // "throw b" has no line end, so one is added before the report, and the report ends with its
    // own newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "athrow b\nLog callback failed: refused throw b\nc");
    EXPECT_EQ(callback.seen.texts, (std::vector<std::string>{"a", "throw b", "c"}));
}

// Splits on '\n' and drops the newlines. A last piece without one is still a line, and an empty
// text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Read back line by line, every record a host wrote is a line of its own, and
// so is each report of a failed callback, whatever the failure's text holds
// and whether or not the failed record ended its line.
TEST(LogSinks, EveryRecordAndEveryReportOfAFailedCallbackIsALineOfItsOwn) {
    const std::vector<std::string> records{"good1", "throw bad",   "good2", "throw-lines x",
                                           "good3", "throw-int y", "good4"};
    // The message "two\r\nlines\n" comes out as the single line "two lines".
    const std::vector<std::string> expected{"good1", "throw bad",     "Log callback failed: refused throw bad",
                                            "good2", "throw-lines x", "Log callback failed: two lines",
                                            "good3", "throw-int y",   "Log callback failed: unknown exception",
                                            "good4"};
    temp_dir dir;
    const std::string path = dir.file("lines.log");
    for (const bool file : {true, false}) {
        SCOPED_TRACE(file ? "file sink" : "debug sink");
        throwing_callback callback;
        testing::internal::CaptureStderr();
        {
            std::unique_ptr<log_sink> sink;
            if (file)
                sink = std::make_unique<log_file_sink>(path.c_str(), false);
            else
                sink = std::make_unique<log_debug_sink>();
            callback.attach(*sink);
            // Debugger output carries the line ends its writer gives it;
            // the one record without one is the last before its report.
            for (const std::string& text : records)
                log_text(*sink, file || text == "throw-int y" ? text : text + "\n", log_warning);
        }
        const std::string out = testing::internal::GetCapturedStderr();
        std::vector<std::string> lines = lines_of(file ? read_file(path) : out);
        // The file sink writes nothing to standard error, and each of its lines starts with "W:",
        // which is stripped before comparing.
        if (file) {
            EXPECT_EQ(out, "");
            for (std::string& line : lines) {
                EXPECT_EQ(line.substr(0, 2), "W:");
                line.erase(0, 2);
            }
        }
        EXPECT_EQ(lines, expected);
    }
}

// What a sink's callback saw of records "<thread> <index>" from several
// threads: each at most once, and each thread's records in their order.
struct threaded_records {
    // seen has one flag for each thread and index; last has the newest index seen for each thread;
    // the counters sum the faults.
    int threads;
    int per_thread;
    std::unique_ptr<std::atomic<unsigned char>[]> seen;
    std::unique_ptr<std::atomic<int>[]> last;
    std::atomic<int> calls{0};
    std::atomic<int> twice{0};
    std::atomic<int> out_of_order{0};

    threaded_records(int t, int n)
        : threads(t),
          per_thread(n),
          seen(new std::atomic<unsigned char>[size_t(t * n)]),
          last(new std::atomic<int>[size_t(t)]) {
        // Every flag and index is set before any thread logs.
        for (int i = 0; i < t * n; ++i) seen[size_t(i)] = 0;
        for (int i = 0; i < t; ++i) last[size_t(i)] = -1;
    }
    static void callback(void* user, const log_record* record) {
        auto* self = static_cast<threaded_records*>(user);
        int t = -1, i = -1;
        if (std::sscanf(record->text, "%d %d", &t, &i) != 2 || t < 0 || t >= self->threads || i < 0 ||
            i >= self->per_thread) {
            ++self->twice;  // a record torn or mixed up counts as a fault too
            return;
        }
        ++self->calls;
        // exchange returns the old flag, so 1 means this record already reached the callback.
        if (self->seen[size_t(t * self->per_thread + i)].exchange(1)) ++self->twice;
        // Each thread logs rising indices, so a previous index of i or more means out of order,
        // while gaps from dropped records pass.
        if (self->last[size_t(t)].exchange(i) >= i) ++self->out_of_order;
    }
};

struct threaded_logging_case {
    bool file;  // a file sink drained on submit; else a debug sink
    int threads;
    int per_thread;
};

class LogSinkThreads : public ::testing::TestWithParam<threaded_logging_case> {};

// Several threads log into one sink that drains on submit: nothing hangs, no
// record leaves twice or out of its thread's order, and the file holds a
// line for every record the callback saw.
TEST_P(LogSinkThreads, ManyThreadsLogIntoOneSinkAtOnce) {
    const threaded_logging_case c = GetParam();
    temp_dir dir;
    const std::string log_path = dir.file("threads.log");
    const std::string err_path = dir.file("stderr.txt");
    // Three runs, each with a 60-second bound and its standard error sent to err_path. The codes
    // 10 to 13 each mark one failed check.
    for (int run = 0; run < 3; ++run) {
        const std::string outcome = run_bounded(
            [&]() -> int {
                threaded_records records(c.threads, c.per_thread);
                std::unique_ptr<log_sink> sink;
                if (c.file)
                    sink = std::make_unique<log_file_sink>(log_path.c_str(), false);
                else
                    sink = std::make_unique<log_debug_sink>();
                sink->set_callback(&threaded_records::callback, &records);
                std::vector<std::thread> threads;
                for (int t = 0; t < c.threads; ++t) {
                    threads.emplace_back([&, t] {
                        for (int i = 0; i < c.per_thread; ++i) {
                            log_access log(sink->acquire(), sink.get());
                            log.set_level(log_warning);
                            log.put(t);
                            log.put(' ');
                            log.put(i);
                            // Every 97th record, starting with index 0, is urgent, so urgent
                            // drains mix with ordinary ones.
                            if (i % 97 == 0) log.put_flag(log_flag_urgent);
                        }
                    });
                }
                for (std::thread& t : threads) t.join();
                sink->flush();
                sink.reset();
                if (records.twice) return 10;
                if (records.out_of_order) return 11;
                // A full ring may drop records, so fewer calls than records written are allowed,
                // but not zero and not more.
                if (records.calls == 0 || records.calls > c.threads * c.per_thread) return 12;
                if (c.file) {
                    const std::string text = read_file(log_path);
                    // The file must hold one line for each record the callback saw.
                    if (std::count(text.begin(), text.end(), '\n') != records.calls) return 13;
                }
                return 0;
            },
            60, err_path);
        std::string err = read_file(err_path);
        // Only the last 4000 characters of the captured error output go into the failure message.
        if (err.size() > 4000) err = err.substr(err.size() - 4000);
        ASSERT_EQ(outcome, "ok") << "run " << run << "\n" << err;
        // The log file is removed so the next run starts from an empty file.
        std::remove(log_path.c_str());
    }
}

// Two and four threads into a file sink, and four into a debug sink, each thread logging 20000
// records.
INSTANTIATE_TEST_SUITE_P(Sinks, LogSinkThreads,
                         ::testing::Values(threaded_logging_case{true, 2, 20000}, threaded_logging_case{true, 4, 20000},
                                           threaded_logging_case{false, 4, 20000}));

// A host forks while another of its threads logs into a sink: the child goes
// on logging into that sink and flushing it, and every child ends.
TEST(LogSinkFork, AChildForkedWhileAnotherThreadLogsCanLog) {
    temp_dir dir;
    const std::string log_path = dir.file("fork.log");
    const std::string err_path = dir.file("stderr.txt");
    for (bool file : {true, false}) {
        SCOPED_TRACE(file ? "file sink" : "debug sink");
        std::unique_ptr<log_sink> sink;
        if (file)
            sink = std::make_unique<log_file_sink>(log_path.c_str(), false);
        else
            sink = std::make_unique<log_debug_sink>();
        std::atomic<bool> stop{false};
        // The logger acquires and submits urgent records without pause, so a fork is likely to
        // land mid-logging.
        std::thread logger([&] {
            while (!stop) {
                log_access log(sink->acquire(), sink.get());
                log.put("parent");
                log.put_flag(log_flag_urgent);
            }
        });
        std::vector<std::string> outcomes;
        for (int run = 0; run < 12; ++run) {
            // Each child logs 100 records into the inherited sink and flushes it, with a 2-second
            // bound, and every child must end as "ok".
            outcomes.push_back(run_bounded(
                [&]() -> int {
                    for (int i = 0; i < 100; ++i) {
                        log_access log(sink->acquire(), sink.get());
                        log.put("child");
                    }
                    sink->flush();
                    return 0;
                },
                2, err_path));
        }
        stop = true;
        logger.join();
        EXPECT_EQ(outcomes, std::vector<std::string>(12, "ok"));
    }
}

}  // namespace
