#include "gabbro_log.h"

#include <gtest/gtest.h>

#include "log_access.h"
#include "registry.h"
#include "test_support.h"

namespace {

// Restores the threshold whatever a test leaves behind.
struct GabbroLog : ::testing::Test {
    int saved = vek::log_stderr_level();
    ~GabbroLog() override {
        vek::set_log_stderr_level(saved);
        vek::reg_set_string("log", "stderr_level", "");
    }
};

TEST_F(GabbroLog, HistoryKeepsCommittedRecordsInOrder) {
    lumeter_test::log_capture capture;
    {
        log_access a = get_log();
        a.printf(3, "first %d", 1);
    }
    {
        log_access b = get_log();
        b.set_level(4);
        b.put("second");
    }
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].text, "first 1");
    EXPECT_EQ(records[1].level, 4);
    EXPECT_EQ(records[1].text, "second");
    EXPECT_LT(records[0].seq, records[1].seq);
}

TEST_F(GabbroLog, ThresholdComesFromTheSettingsWhenReadable) {
    const struct {
        const char* text;
        int expected;  // the threshold afterwards, starting from 1
    } rows[] = {{"3", 3}, {"0", 0}, {"", 1}, {"two", 1}, {"4x", 1}, {"-1", -1}};
    for (const auto& r : rows) {
        vek::set_log_stderr_level(1);
        ASSERT_TRUE(vek::reg_set_string("log", "stderr_level", r.text));
        vek::load_log_settings();
        EXPECT_EQ(vek::log_stderr_level(), r.expected) << '"' << r.text << '"';
    }
}

}  // namespace
