// Helpers shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gabbro_log.h"

namespace lumeter_test {

// Passes when |actual - expected| <= tolerance * max(|expected|, tiny).
::testing::AssertionResult rel_near(const char* actual_expr, const char* expected_expr, const char* tol_expr,
                                    double actual, double expected, double tolerance);

// A fresh folder removed with everything in it when the object goes.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // path() / name as a string.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Log records committed since the object was made.
class log_capture {
public:
    log_capture();
    std::vector<vek::log_entry> records() const;
    std::vector<std::string> texts() const;

private:
    unsigned long long start_;  // sequence number of the last record before
};

}  // namespace lumeter_test

#define EXPECT_REL_NEAR(actual, expected, tol) EXPECT_PRED_FORMAT3(::lumeter_test::rel_near, actual, expected, tol)
#define ASSERT_REL_NEAR(actual, expected, tol) ASSERT_PRED_FORMAT3(::lumeter_test::rel_near, actual, expected, tol)
