/*
 * Exercises the process-wide message hooks in vek. message(text) informs and message(text, true)
 * asks, each through a function installed by set_custom_message_fun or, by default, through
 * standard error, where a question answers no. The fixture restores the defaults after each case
 * because installed functions outlive it. The last case forks while another thread uses or
 * replaces the hooks and checks that every child can install its own functions and finish.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Every test leaves the defaults in place for the next.
struct Messages : ::testing::Test {
    // TearDown runs even after a failed expectation, so a function that captured a finished case's
    // local vectors by reference is never called by a later case.
    void TearDown() override { vek::set_default_message_fun(); }
};

TEST_F(Messages, DefaultInformationGoesToStandardError) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vek::message("Calibration saved"));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Calibration saved"), std::string::npos) << out;
}

TEST_F(Messages, DefaultQuestionAnswersNoWithoutBlocking) {
    testing::internal::CaptureStderr();
    // The default asker prints the question and returns false instead of waiting for input, so a
    // run without a terminal still finishes.
    EXPECT_FALSE(vek::message("Overwrite the file?", true));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Overwrite the file?"), std::string::npos) << out;
}

TEST_F(Messages, CustomFunctionsReplaceBothAndDefaultsComeBack) {
    std::vector<std::string> informed, asked;
    vek::set_custom_message_fun([&](const std::string& t) { informed.push_back(t); },
                                [&](const std::string& t) {
                                    asked.push_back(t);
                                    return true;
                                });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vek::message("info"));
    EXPECT_TRUE(vek::message("question", true));
    // The empty capture shows the custom functions replace the standard-error output rather than
    // adding to it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(informed, std::vector<std::string>{"info"});
    EXPECT_EQ(asked, std::vector<std::string>{"question"});

    vek::set_default_message_fun();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vek::message("again?", true));
    vek::message("again");
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("again?"), std::string::npos);
    // Both vectors staying at one entry show that the reset dropped both custom functions.
    EXPECT_EQ(informed.size(), 1u);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(Messages, AnEmptyFunctionKeepsTheDefaultForItsKind) {
    std::vector<std::string> asked;
    // Passing nullptr for the inform function keeps standard error for information while questions
    // go to the custom asker.
    vek::set_custom_message_fun(nullptr, [&](const std::string& t) {
        asked.push_back(t);
        return true;
    });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vek::message("shown on stderr"));
    EXPECT_TRUE(vek::message("asked", true));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("shown on stderr"), std::string::npos);
    EXPECT_EQ(asked, std::vector<std::string>{"asked"});
}

// A host forks while another of its threads shows messages or installs its
// message functions: every child shows messages through the functions it
// installs, and ends.
TEST_F(Messages, AChildForkedWhileAnotherThreadUsesTheMessagesCanUseThem) {
    const auto quiet = [](const std::string&) {};
    const auto yes = [](const std::string&) { return true; };
    // Installed before forking, so the parent's busy thread in the first row gets its answer at
    // once and prints nothing.
    vek::set_custom_message_fun(quiet, yes);
    const struct {
        const char* busy;
        std::function<void()> work;
    } rows[] = {
        {"showing messages", [] { vek::message("parent", true); }},
        {"installing functions", [&] { vek::set_custom_message_fun(quiet, yes); }},
    };
    for (const auto& row : rows) {
        // Each of the 16 children runs the lambda below while row.work keeps another parent thread
        // busy; a child returning 0 is expected to be reported as "ok".
        const std::vector<std::string> outcomes = lumeter_test::fork_while_busy(
            row.work,
            [] {
                int shown = 0;
                vek::set_custom_message_fun([&](const std::string&) { ++shown; },
                                            [&](const std::string&) {
                                                ++shown;
                                                return true;
                                            });
                const bool yes_answer = vek::message("child", true);
                vek::message("child");
                vek::set_default_message_fun();
                // Returns 0 only if the child's asker answered yes and both of its functions ran,
                // which shows the child's own installation took effect.
                return yes_answer && shown == 2 ? 0 : 1;
            },
            16);
        EXPECT_EQ(outcomes, std::vector<std::string>(16, "ok")) << "another thread " << row.busy;
    }
}

}  // namespace
