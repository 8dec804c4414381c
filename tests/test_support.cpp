#include "test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace lumeter_test {

::testing::AssertionResult rel_near(const char* actual_expr, const char* expected_expr, const char*,
                                    double actual, double expected, double tolerance) {
    double scale = std::max(std::fabs(expected), 1e-300);
    if (std::fabs(actual - expected) <= tolerance * scale) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out.precision(17);
    out << actual_expr << " = " << actual << " is not within relative " << tolerance << " of " << expected_expr
        << " = " << expected;
    return ::testing::AssertionFailure() << out.str();
}

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeter-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

temp_dir::~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string temp_dir::file(const std::string& name) const { return (path_ / name).string(); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

log_capture::log_capture() {
    std::vector<vek::log_entry> now = vek::log_history();
    start_ = now.empty() ? 0 : now.back().seq;
}

std::vector<vek::log_entry> log_capture::records() const {
    std::vector<vek::log_entry> out;
    for (auto& r : vek::log_history())
        if (r.seq > start_) out.push_back(std::move(r));
    return out;
}

std::vector<std::string> log_capture::texts() const {
    std::vector<std::string> out;
    for (const auto& r : records()) out.push_back(r.text);
    return out;
}

}  // namespace lumeter_test
