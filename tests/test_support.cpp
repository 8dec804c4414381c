#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumeter_test {

::testing::AssertionResult rel_near(const char* actual_expr, const char* expected_expr, const char*, double actual,
                                    double expected, double tolerance) {
    double scale = std::max(std::fabs(expected), 1e-300);
    if (std::fabs(actual - expected) <= tolerance * scale) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out.precision(17);
    out << actual_expr << " = " << actual << " is not within relative " << tolerance << " of " << expected_expr << " = "
        << expected;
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

std::string run_bounded(const std::function<int()>& body, int seconds, const std::string& err_path) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        if (!err_path.empty()) {
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, 2);
        }
        ::alarm(unsigned(seconds));
        ::_exit(body());
    }
    // Polled, so that a child that ignores its alarm is still ended.
    int status = 0;
    pid_t done = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 10);
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return "hangs";
    }
    if (done < 0) return "lost";
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "hangs" : "ends by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "exits with " + std::to_string(WEXITSTATUS(status));
    return "ok";
}

int run_unprivileged(const std::function<int()>& step) {
    constexpr int threw = 121;
    constexpr int cannot_drop = 122;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -2;
    if (child == 0) {
        ::alarm(30);
        if (::geteuid() == 0) {
            const gid_t nobody_group = 65534;
            const uid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_group) != 0 || ::setuid(nobody) != 0 ||
                ::geteuid() == 0)
                ::_exit(cannot_drop);
        }
        int code = threw;
        try {
            code = step();
        } catch (...) {
            code = threw;
        }
        ::_exit(code < 0 || code > 120 ? threw : code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -2;
    if (!WIFEXITED(status)) return -2;
    const int code = WEXITSTATUS(status);
    return code == cannot_drop ? unprivileged_no_drop : code;
}

void open_folder_to_all(const std::string& folder) { ::chmod(folder.c_str(), 0777); }

file_size_limit::file_size_limit(unsigned long bytes) {
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    soft_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

file_size_limit::~file_size_limit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = soft_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler_);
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
