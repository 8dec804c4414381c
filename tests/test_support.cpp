/*
 * Implements the shared test helpers: a relative-tolerance gtest predicate, a self-removing
 * temporary folder with whole-file reads and writes, and ASCII text re-encoded behind a byte-order
 * mark. Several fork-based runners bound a body's time, fork while another thread keeps working,
 * or drop root before running a step; each flushes stdio before forking. Further helpers write
 * damaged copies of an ELF module from its header and program headers, cap file size through
 * RLIMIT_FSIZE for an object's lifetime, pick log records out by sequence number, and solve least
 * squares by modified Gram-Schmidt.
 */
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumeter_test {

::testing::AssertionResult rel_near(const char* actual_expr, const char* expected_expr, const char*, double actual,
                                    double expected, double tolerance) {
    // The floor keeps the bound nonzero when expected is 0, though then it is tiny: with tolerance
    // 1e-9 it is 1e-309, so only an actual of (almost) exactly zero passes.
    double scale = std::max(std::fabs(expected), 1e-300);
    if (std::fabs(actual - expected) <= tolerance * scale) return ::testing::AssertionSuccess();
    std::ostringstream out;
    // Seventeen significant digits keep two distinct doubles distinct in the failure message.
    out.precision(17);
    out << actual_expr << " = " << actual << " is not within relative " << tolerance << " of " << expected_expr << " = "
        << expected;
    return ::testing::AssertionFailure() << out.str();
}

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeter-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer rather
    // than the string's own storage.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string temp_dir::file(const std::string& name) const { return (path_ / name).string(); }

std::string read_file(const std::string& path) {
    // Binary mode passes every byte through without newline translation.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string in_encoding(const std::string& ascii, vek::text_encoding encoding) {
    using vek::text_encoding;
    switch (encoding) {
        case text_encoding::plain: return ascii;
        case text_encoding::utf8_bom: return vek::utf8_byte_order_mark + ascii;
        default: break;
    }
    // Example: 'A' (0x41) in utf16be is written 00 41, in utf16le 41 00; the mark 0xFEFF in
    // utf16le becomes FF FE.
    const bool wide32 = encoding == text_encoding::utf32le || encoding == text_encoding::utf32be;
    const bool little = encoding == text_encoding::utf16le || encoding == text_encoding::utf32le;
    const int width = wide32 ? 4 : 2;
    std::string out;
    auto put = [&](unsigned code) {
        for (int i = 0; i < width; ++i) {
            // Little-endian puts the low byte first: i = 0 shifts by 0; big-endian with width 4
            // starts at a shift of 24.
            const int shift = 8 * (little ? i : width - 1 - i);
            out += static_cast<char>((code >> shift) & 0xFF);
        }
    };
    put(0xFEFF);
    // The unsigned char cast keeps a byte above 0x7F from sign-extending into a huge code.
    for (char c : ascii) put(static_cast<unsigned char>(c));
    return out;
}

const vek::text_encoding text_file_encodings[4] = {vek::text_encoding::plain, vek::text_encoding::utf8_bom,
                                                   vek::text_encoding::utf16le, vek::text_encoding::utf16be};

std::string encoding_test_name(const ::testing::TestParamInfo<vek::text_encoding>& info) {
    switch (info.param) {
        case vek::text_encoding::plain: return "plain";
        case vek::text_encoding::utf8_bom: return "utf8_bom";
        case vek::text_encoding::utf16le: return "utf16le";
        case vek::text_encoding::utf16be: return "utf16be";
        case vek::text_encoding::utf32le: return "utf32le";
        case vek::text_encoding::utf32be: return "utf32be";
    }
    return "unknown";
}

std::string run_bounded(const std::function<int()>& body, int seconds, const std::string& err_path) {
    // Flushing first keeps the child from inheriting buffered output and writing it a second time.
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
    // The ten extra seconds let the child's own alarm fire first, so the parent kills only a child
    // that outlives it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 10);
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // The blocking waitpid after SIGKILL reaps the child so it does not linger.
        return "hangs";
    }
    if (done < 0) return "lost";
    // SIGALRM is the child's own alarm, so it counts as a hang, not as a crash.
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "hangs" : "ends by signal " + std::to_string(WTERMSIG(status));
    // Only the low 8 bits of body's return value survive _exit, so 256 reads as 0.
    if (WEXITSTATUS(status) != 0) return "exits with " + std::to_string(WEXITSTATUS(status));
    return "ok";
}

std::vector<std::string> fork_while_busy(const std::function<void()>& busy, const std::function<int()>& body, int runs,
                                         int seconds) {
    // stop ends the worker; rounds counts its finished calls to busy, which the fork loop watches.
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::thread worker([&] {
        while (!stop) {
            busy();
            ++rounds;
        }
    });
    std::vector<std::string> outcomes;
    for (int run = 0; run < runs; ++run) {
        // Forks land at different points of the other thread's work.
        const long seen = rounds.load();
        while (rounds.load() == seen) std::this_thread::yield();
        // Waiting for a new round and then a varying pause spreads the forks: run 0 waits 0 µs,
        // run 1 137 µs, run 8 96 µs.
        std::this_thread::sleep_for(std::chrono::microseconds(137 * run % 1000));
        outcomes.push_back(run_bounded(body, seconds));
    }
    stop = true;
    worker.join();
    return outcomes;
}

std::vector<std::string> write_unloadable_modules(const std::string& source, const std::string& folder,
                                                  const std::string& extension) {
    const std::string whole = read_file(source);
    ElfW(Ehdr) header;
    if (whole.size() < sizeof header) throw std::runtime_error("no ELF header in " + source);
    std::memcpy(&header, whole.data(), sizeof header);
    std::size_t loaded_end = 0;  // where the last loadable segment's bytes end
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        // Only PT_LOAD segments count; the largest file end among them marks where loaded bytes
        // stop.
        if (segment.p_type == PT_LOAD)
            loaded_end = std::max<std::size_t>(loaded_end, segment.p_offset + segment.p_filesz);
    }
    // cut-segment-table keeps the first program header plus 8 bytes of the next, e.g. 64 + 56 + 8
    // = 128 bytes for a typical 64-bit file; cut-segment stops one byte before loaded_end.
    std::vector<std::pair<std::string, std::string>> modules{
        {"cut-ident", whole.substr(0, EI_NIDENT)},
        {"cut-header", whole.substr(0, sizeof header)},
        {"cut-segment-table", whole.substr(0, header.e_phoff + header.e_phentsize + 8)},
        {"cut-segment", whole.substr(0, loaded_end - 1)},
        {"cut-4000", whole.substr(0, 4000)},
        {"cut-half", whole.substr(0, whole.size() / 2)},
        {"cut-end", whole.substr(0, whole.size() - 1)},
    };
    // Each changed module is a full copy with count bytes overwritten at offset at, so the file
    // length stays intact.
    const auto changed = [&](std::size_t at, const void* bytes, std::size_t count) {
        std::string copy = whole;
        std::memcpy(&copy[at], bytes, count);
        return copy;
    };
    // AArch64 becomes x86-64 and every other machine becomes AArch64, so the value always differs
    // from the original.
    const ElfW(Half) machine = header.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    const ElfW(Half) executable = ET_EXEC;
    const unsigned char other_class = header.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
    const unsigned char other_order = header.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
    modules.emplace_back("machine", changed(offsetof(ElfW(Ehdr), e_machine), &machine, sizeof machine));
    // ET_EXEC marks the file as an executable, not a shared object a loader could load.
    modules.emplace_back("type", changed(offsetof(ElfW(Ehdr), e_type), &executable, sizeof executable));
    modules.emplace_back("class", changed(EI_CLASS, &other_class, 1));
    modules.emplace_back("order", changed(EI_DATA, &other_order, 1));
    std::vector<std::string> names;
    for (const auto& [damage, bytes] : modules) {
        names.push_back(damage + "." + extension);
        write_file((std::filesystem::path(folder) / names.back()).string(), bytes);
    }
    return names;
}

int run_unprivileged(const std::function<int()>& step) {
    // Both codes lie outside the 0..120 range passed through from step, so the parent can tell
    // them apart.
    constexpr int threw = 121;
    constexpr int cannot_drop = 122;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -2;
    if (child == 0) {
        ::alarm(30);
        // Only root drops privileges; any other user runs step as itself.
        if (::geteuid() == 0) {
            const gid_t nobody_group = 65534;
            const uid_t nobody = 65534;
            // Groups are dropped before the user, because after setuid the process can no longer
            // change them; geteuid confirms the drop took hold.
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
    // waitpid is retried when interrupted by a signal; any other error counts as a lost child.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -2;
    // A child killed by its 30-second alarm or any other signal has no exit status, so it returns
    // -2.
    if (!WIFEXITED(status)) return -2;
    const int code = WEXITSTATUS(status);
    return code == cannot_drop ? unprivileged_no_drop : code;
}

// Mode 0777 lets the unprivileged child enter and create files; chmod's result is not checked.
void open_folder_to_all(const std::string& folder) { ::chmod(folder.c_str(), 0777); }

file_size_limit::file_size_limit(unsigned long bytes) {
    // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the process; the
    // old handler is kept for the destructor.
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed and later restored; the hard limit stays as it was.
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
    // start_ is the last sequence number present; with an empty history it is 0, so every record
    // with a positive number counts.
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

// columns arrives by value, so orthogonalising it in place leaves the caller's data untouched; the
// columns must be linearly independent, or r[k][k] is zero.
std::vector<long double> least_squares(std::vector<std::vector<long double>> q, const std::vector<double>& P) {
    const std::size_t m = P.size();
    const std::size_t n = q.size();
    std::vector<std::vector<long double>> r(n, std::vector<long double>(n, 0.0L));
    std::vector<long double> rhs(P.begin(), P.end()), qty(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Each projection is taken from the already reduced column, which is what makes the
        // Gram-Schmidt modified and steadier in rounding.
        for (std::size_t j = 0; j < k; ++j) {
            long double dot = 0;
            for (std::size_t i = 0; i < m; ++i) dot += q[j][i] * q[k][i];
            r[j][k] = dot;
            for (std::size_t i = 0; i < m; ++i) q[k][i] -= dot * q[j][i];
        }
        long double norm = 0;
        for (std::size_t i = 0; i < m; ++i) norm += q[k][i] * q[k][i];
        r[k][k] = std::sqrt(norm);
        for (std::size_t i = 0; i < m; ++i) q[k][i] /= r[k][k];
        long double dot = 0;
        // Projecting rhs onto each new unit column builds Q^T rhs one entry at a time.
        for (std::size_t i = 0; i < m; ++i) dot += q[k][i] * rhs[i];
        qty[k] = dot;
        for (std::size_t i = 0; i < m; ++i) rhs[i] -= dot * q[k][i];
    }
    std::vector<long double> c(n);
    // Back substitution of R c = Q^T rhs from the last row up; k-- > 0 stops at 0 without unsigned
    // wrap. Example: one all-ones column with rhs {1, 2, 3} gives r = √3, qty = 6/√3 and c = 2,
    // the mean.
    for (std::size_t k = n; k-- > 0;) {
        long double v = qty[k];
        for (std::size_t j = k + 1; j < n; ++j) v -= r[k][j] * c[j];
        c[k] = v / r[k][k];
    }
    return c;
}

}  // namespace lumeter_test
