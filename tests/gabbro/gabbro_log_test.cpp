/*
 * Tests the logging library: each log_access yields one record in the history with its level, text
 * and a rising sequence number, load_log_settings takes the stderr threshold from the
 * "log"/"stderr_level" setting, and a child forked while another thread logs can still log. The
 * GabbroLog fixture keeps the threshold found before each test and puts it back afterwards, and it
 * empties the setting, so the rows of the threshold test leave nothing behind for later tests.
 */
#include "gabbro_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log_access.h"
#include "registry.h"
#include "test_support.h"

namespace {

// Restores the threshold whatever a test leaves behind.
struct GabbroLog : ::testing::Test {
    // Read when the fixture is built, before the test body changes anything.
    int saved = vek::log_stderr_level();
    ~GabbroLog() override {
        vek::set_log_stderr_level(saved);
        // An empty setting leaves the threshold as it is when settings are loaded (the "" row
        // below), so a later load in another test picks up nothing from this one.
        vek::reg_set_string("log", "stderr_level", "");
    }
};

TEST_F(GabbroLog, HistoryKeepsCommittedRecordsInOrder) {
    lumeter_test::log_capture capture;
    {
        // Each log_access lives in its own block. The test expects exactly one record per access,
        // in the order the blocks ran, with the level given to printf or to set_level.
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

// A host forks while another of its threads logs: the child logs too, and
// every child ends.
TEST_F(GabbroLog, AChildForkedWhileAnotherThreadLogsCanLog) {
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop) {
            log_access log = get_log();
            log.set_level(6);
            log.put("parent");
        }
    });
    std::vector<std::string> outcomes;
    for (int run = 0; run < 12; ++run) {
        outcomes.push_back(lumeter_test::run_bounded(
            [] {
                for (int i = 0; i < 100; ++i) {
                    log_access log = get_log();
                    log.set_level(6);
                    log.put("child");
                }
                // A child that logged has a non-empty history and returns 0. A child that blocks
                // in get_log is ended by run_bounded after 2 s and its outcome is not "ok".
                return vek::log_history().empty() ? 1 : 0;
            },
            2));
    }
    stop = true;
    logger.join();
    EXPECT_EQ(outcomes, std::vector<std::string>(12, "ok"));
}

}  // namespace
