/*
 * Exercises vek's error types and the log they write to. Constructing an error writes one level-2
 * record, "msg in:file:line", and copying it writes none. Each subclass carries its own code in
 * the base, and the logged text is cut at 500 characters while msg keeps all of it. It also checks
 * that lasting_text still works in forked children while another thread calls it, and that
 * log_access chains a level, text and an integer into one record.
 */
#include "vek_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log_access.h"
#include "test_support.h"

namespace {

TEST(GenericError, ConstructionWithoutThrowWritesOneWarning) {
    lumeter_test::log_capture log;
    vek::AlgoError e("vek_ini_file", 216, "Section's name is empty!");
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 2);
    EXPECT_EQ(records[0].text, "Section's name is empty! in:vek_ini_file:216");
}

TEST(GenericError, ThrowAndCatchLogsExactlyOnce) {
    lumeter_test::log_capture log;
    try {
        throw vek::FileError("unit", 7, "File error!");
    } catch (const vek::GenericError& e) {
        vek::GenericError copy = e;  // copies never log
        (void)copy;
        EXPECT_EQ(e.code, 4);
        EXPECT_STREQ(e.msg, "File error!");
        EXPECT_STREQ(e.file, "unit");
        EXPECT_EQ(e.line, 7);
    }
    // The throw, the catch and the copy add no record; only construction logged.
    EXPECT_EQ(log.records().size(), 1u);
}

TEST(GenericError, SubclassCodes) {
    struct row {
        // Rows hold the subclasses sliced to GenericError, and the code stays readable because it
        // lives in the base.
        vek::GenericError error;
        int code;
    };
    const row rows[] = {
        {vek::IndexError("u", 1, "Index error!"), 1},
        {vek::DimError("u", 1, "Array and bkgr have different dimensions!"), 2},
        {vek::FileError("u", 1, "File error!"), 4},
        {vek::StateError("u", 1, "State error!"), 5},
        {vek::AlgoError("u", 1, "Algorithm error!"), 6},
        {vek::BadCast("u", 1, "Bad Any Cast!"), 10},
    };
    for (const row& r : rows) EXPECT_EQ(r.error.code, r.code) << r.error.msg;
}

TEST(GenericError, LongTextIsCutInTheLogButKeptInTheError) {
    static const std::string long_text(700, 'x');
    lumeter_test::log_capture log;
    vek::FileError e("unit", 12, long_text.c_str());
    EXPECT_EQ(std::string(e.msg), long_text);
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    // The log keeps only the first 500 of the 700 characters.
    EXPECT_EQ(records[0].text, std::string(500, 'x'));
}

// A host forks while another of its threads makes error texts: the child
// makes its own, and every child ends.
TEST(LastingText, AChildForkedWhileAnotherThreadMakesTextsCanMakeThem) {
    std::atomic<bool> stop{false};
    std::thread maker([&] {
        // Cycling through 64 texts keeps the maker thread busy while the children fork.
        for (unsigned i = 0; !stop; ++i) vek::lasting_text("parent " + std::to_string(i % 64));
    });
    std::vector<std::string> outcomes;
    for (int run = 0; run < 12; ++run) {
        outcomes.push_back(lumeter_test::run_bounded(
            [] {
                for (int i = 0; i < 100; ++i) {
                    const std::string text = "child " + std::to_string(i);
                    // A child fails as soon as lasting_text gives back text other than what it was
                    // given.
                    if (std::strcmp(vek::lasting_text(text), text.c_str()) != 0) return 1;
                }
                return 0;
            },
            2));
    }
    // stop must be set before join, or the maker loop never ends.
    stop = true;
    maker.join();
    EXPECT_EQ(outcomes, std::vector<std::string>(12, "ok"));
}

TEST(LogOperators, ChainLevelTextAndInteger) {
    lumeter_test::log_capture log;
    {
        log_access a = get_log();
        // The records are read only after this block ends, where a is destroyed.
        a << log_level{1} << "value=" << int32_t(-42);
    }
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, "value=-42");
}

}  // namespace
