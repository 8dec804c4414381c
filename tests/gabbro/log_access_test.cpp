/*
 * Checks log_access, which writes into one log_record taken from a sink and submits it to that
 * sink once, when the accessor leaves scope. The tests use a sink with a single record, so they
 * can read what was written and count submits. Text is capped at 500 characters, numbers are
 * formatted into the same buffer, and an accessor without a record ignores every call.
 */
#include "log_access.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// A sink that keeps one record and remembers what was submitted.
struct one_record_sink : log_sink {
    log_record record;
    int submitted = 0;
    // Each acquire resets the one record, so each accessor starts from a fresh record. The other
    // overrides do nothing.
    log_record* acquire() override {
        record.reset();
        return &record;
    }
    void submit(log_record*) override { ++submitted; }
    void set_threshold(int) override {}
    void flush() override {}
    void set_callback(log_callback, void*) override {}
    void open(const char*, bool) override {}
    void set_deferred(bool) override {}
    void set_immediate(bool) override {}
};

// 600 characters exceed the cap: the third put keeps only 100 'c', and the later char and number
// add nothing. Leaving the scope submits once.
TEST(LogAccess, TextIsCutAt500Characters) {
    one_record_sink sink;
    {
        log_access a(sink.acquire(), &sink);
        a.put(std::string(200, 'a').c_str());
        a.put(std::string(200, 'b').c_str());
        a.put(std::string(200, 'c').c_str());
        a.put('z');
        a.put(12345);
    }
    EXPECT_EQ(sink.record.length, 500);
    EXPECT_EQ(std::string(sink.record.text), std::string(200, 'a') + std::string(200, 'b') + std::string(100, 'c'));
    EXPECT_EQ(sink.submitted, 1);
}

// printf sets the level and writes "x=5", and later puts append. The count is 5 + 5 for "65535" +
// 2 for "-2" + 8 for "0.500000", which gives 20.
TEST(LogAccess, PrintfThenPutAppendsAfterTheFormattedText) {
    one_record_sink sink;
    {
        log_access a(sink.acquire(), &sink);
        a.printf(3, "x=%d", 5);
        a.put(" y");
        a.put(static_cast<unsigned short>(65535));
        a.put(static_cast<short>(-2));
        a.put(0.5);
    }
    EXPECT_EQ(sink.record.level, 3);
    EXPECT_STREQ(sink.record.text, "x=5 y65535-20.500000");
    EXPECT_EQ(sink.record.length, 20);
}

// With 498 characters written, 123456 is cut to its first two digits, "12", so the text stops at
// 500.
TEST(LogAccess, NumbersCutAtTheLimit) {
    one_record_sink sink;
    log_access a(sink.acquire(), &sink);
    a.put(std::string(498, 'a').c_str());
    a.put(123456);
    EXPECT_EQ(sink.record.length, 500);
    EXPECT_EQ(std::string(sink.record.text).substr(498), "12");
}

// The moved-from accessor no longer holds the record, so only b submits.
TEST(LogAccess, MovedAccessorCommitsOnce) {
    one_record_sink sink;
    {
        log_access a(sink.acquire(), &sink);
        log_access b(std::move(a));
        b.put_flag(3);
        b.put_flag(1);
    }
    EXPECT_EQ(sink.submitted, 1);
    EXPECT_EQ(sink.record.urgent, 1);
}

// Levels 0 to 4 map to F, C, W, N, I; 5 and any other value, higher or negative, map to D.
TEST(LogAccess, LevelLetters) {
    const struct {
        int level;
        const char* letter;
    } rows[] = {{0, "F:"}, {1, "C:"}, {2, "W:"}, {3, "N:"}, {4, "I:"}, {5, "D:"}, {7, "D:"}, {-1, "D:"}};
    for (const auto& r : rows) EXPECT_STREQ(log_level_letter(r.level), r.letter) << r.level;
}

// With a null record and a null sink, put, set_level and printf do nothing, and record() stays
// null.
TEST(LogAccess, WithoutRecordNothingHappens) {
    log_access a(nullptr, nullptr);
    a.put("x");
    a.set_level(1);
    a.printf(1, "%d", 3);
    EXPECT_EQ(a.record(), nullptr);
}

// log_text writes through the process log that log_capture catches, so 600 characters come out as
// one record cut to 500.
TEST(LogAccess, LogTextWritesOneRecordOfTheLevel) {
    lumeter_test::log_capture capture;
    log_text(log_notice, std::string(600, 'x'));
    log_text(log_critical, "File /p/a.mrk not exists");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, log_notice);
    EXPECT_EQ(records[0].text, std::string(500, 'x'));
    EXPECT_EQ(records[1].level, log_critical);
    EXPECT_EQ(records[1].text, "File /p/a.mrk not exists");
}

}  // namespace
