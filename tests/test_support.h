// Helpers shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gabbro_log.h"
#include "text_encoding.h"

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

// The text (ASCII) as a file in that encoding holds it, byte-order mark first.
std::string in_encoding(const std::string& ascii, vek::text_encoding encoding);
// The encodings that text files reach the readers in: no mark, and a UTF-8,
// UTF-16 little-endian and UTF-16 big-endian mark; for tables of readers.
extern const vek::text_encoding text_file_encodings[4];
// A test-name suffix for an encoding ("plain", "utf8_bom", "utf16le", ...).
std::string encoding_test_name(const ::testing::TestParamInfo<vek::text_encoding>& info);

// Runs body in a forked child that may take at most seconds; its standard
// error goes to err_path unless that is empty. What became of the child:
// "ok", "hangs", "exits with N", "ends by signal N", "fork failed" or "lost".
std::string run_bounded(const std::function<int()>& body, int seconds, const std::string& err_path = "");

// Forks runs children one after another while another thread repeats busy
// without pause; each child runs body within seconds (run_bounded). What
// became of each child, in order.
std::vector<std::string> fork_while_busy(const std::function<void()>& busy, const std::function<int()>& body, int runs,
                                         int seconds = 3);

// Copies of the module file source that cannot be loaded safely, written
// into folder as "<damage>.<extension>": cut at several lengths (the ELF
// identification, the header, into the program headers, into the last
// loadable segment, 4000 bytes, half, one byte short) and whole but for
// another machine, word size, byte order or file type. Their names.
std::vector<std::string> write_unloadable_modules(const std::string& source, const std::string& folder,
                                                  const std::string& extension);

// Runs step in a forked child as a user without privileges: the user the
// tests run as when that is not root, otherwise the user and group 65534
// ("nobody"). The child is killed after 30 s. Returns what step returned
// (0 to 120), 121 when step threw, -1 when the child could not drop root (the
// caller skips), -2 when the child died or was killed.
int run_unprivileged(const std::function<int()>& step);
constexpr int unprivileged_no_drop = -1;
// Lets every user reach folder and create files in it, for run_unprivileged.
void open_folder_to_all(const std::string& folder);

// For its lifetime, a write that makes a file of this process larger than
// bytes fails (EFBIG), as on a disk that is full; SIGXFSZ is ignored.
class file_size_limit {
public:
    explicit file_size_limit(unsigned long bytes);
    ~file_size_limit();
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    unsigned long long soft_;
    void (*handler_)(int);
};

// Log records committed since the object was made.
class log_capture {
public:
    log_capture();
    std::vector<vek::log_entry> records() const;
    std::vector<std::string> texts() const;

private:
    unsigned long long start_;  // sequence number of the last record before
};

// The least-squares coefficients c of sum over k of c[k] columns[k][i]
// against rhs[i], solved by modified Gram-Schmidt in long double: a check of
// the program's fits that shares none of their code.
std::vector<long double> least_squares(std::vector<std::vector<long double>> columns, const std::vector<double>& rhs);

}  // namespace lumeter_test

#define EXPECT_REL_NEAR(actual, expected, tol) EXPECT_PRED_FORMAT3(::lumeter_test::rel_near, actual, expected, tol)
#define ASSERT_REL_NEAR(actual, expected, tol) ASSERT_PRED_FORMAT3(::lumeter_test::rel_near, actual, expected, tol)
