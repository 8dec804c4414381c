/*
 * Checks that building a vek::SystemError writes two log records, that catching it as
 * vek::GenericError keeps its fields, and that system_error_text gives a message for each code.
 */
#include "vek_system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "test_support.h"

namespace {

TEST(SystemError, WritesTheBaseRecordThenItsCode) {
    // Zero, a standard errno value and a negative code must each appear unchanged in the second
    // record.
    const int codes[] = {0, EACCES, -3};
    for (int code : codes) {
        // The capture is made before the error, so both records the constructor writes land in it.
        lumeter_test::log_capture log;
        vek::SystemError e("fft_convolver", 70, "FFT error!", code);
        auto records = log.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].level, 2);
        EXPECT_EQ(records[0].text, "FFT error! in:fft_convolver:70");
        EXPECT_EQ(records[1].level, 2);
        EXPECT_EQ(records[1].text, "System error # " + std::to_string(code));
    }
}

TEST(SystemError, CaughtAsGenericErrorKeepsItsFields) {
    try {
        throw vek::SystemError("vek_threads", 151, "Error starting thread", EAGAIN);
    } catch (const vek::GenericError& e) {
        EXPECT_EQ(e.code, EAGAIN);
        EXPECT_STREQ(e.msg, "Error starting thread");
        EXPECT_STREQ(e.file, "vek_threads");
        EXPECT_EQ(e.line, 151);
        // Returning here skips the FAIL below, which is reached only if the catch does not match.
        return;
    }
    FAIL() << "not caught";
}

TEST(SystemError, TextOfACode) {
    // Code 0 gives a fixed text rather than the system category's message.
    EXPECT_EQ(vek::system_error_text(0), "System Error");
    EXPECT_EQ(vek::system_error_text(EACCES), std::system_category().message(EACCES));
    EXPECT_FALSE(vek::system_error_text(ENOENT).empty());
}

}  // namespace
