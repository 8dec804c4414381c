#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vek {
namespace {

// Puts the file's data on the disk; 0, or the error.
int sync_path(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The rename is done by then; a failure here loses nothing.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file a chain of symbolic links names, also one that does not exist
// yet; path itself when it is no link.
std::string link_target(const std::string& path) {
    fs::path p(path);
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.string();
}

}  // namespace

file_replacement::file_replacement(const std::string& target) : target_(target) {
    if (target.empty()) {
        error_ = ENOENT;
        return;
    }
    target_ = link_target(target_);
    // Asked with the effective ids, as opening the file for writing would be.
    if (::faccessat(AT_FDCWD, target_.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        error_ = errno;
        protected_ = true;
        return;
    }

    static std::atomic<unsigned> counter{0};
    const fs::path path(target_);
    const fs::path folder = path.parent_path();
    // Hidden, unique in the process and among processes, short enough that a
    // target name near the length limit still leaves room; the extension
    // stays last for writers that look at the name.
    const std::string base = path.filename().string().substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                                 ".tmp" + path.extension().string();
        const std::string candidate = (folder / name).string();
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = candidate;
            break;
        }
        error_ = errno;
        if (error_ != EEXIST) return;
    }
    if (fd_ < 0) return;
    error_ = 0;
    struct stat old;
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 07777);
}

file_replacement::~file_replacement() {
    if (!committed_) discard();
}

bool file_replacement::write(const char* data, std::size_t size) {
    if (fd_ < 0) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            failed_ = true;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool file_replacement::commit() {
    if (fd_ < 0 || committed_) return false;
    bool ok = !failed_;
    if (::close(fd_) != 0 && ok) {
        error_ = errno;
        ok = false;
    }
    fd_ = -1;
    // Synced through the name: a writer of its own may have written there.
    if (ok) {
        if (const int error = sync_path(temp_)) {
            error_ = error;
            ok = false;
        }
    }
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        ok = false;
    }
    if (!ok) {
        discard();
        return false;
    }
    committed_ = true;
    sync_folder(fs::path(target_).parent_path());
    return true;
}

void file_replacement::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace vek
