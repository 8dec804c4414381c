// Replacing a file so that a failure never destroys what was there: the new
// content goes to a temporary file beside the target, which is flushed to the
// disk and then renamed over the target. Readers see the old file or the new
// one, never a part of either.
//
// A symbolic link stays a link: the file it names is replaced. A file that is
// replaced keeps its permission bits; a new one gets those of any new file.
// A file the user may not write is refused, although the rename itself would
// need only a writable folder: write protection must hold for every writer.
#pragma once

#include <cstddef>
#include <string>

namespace vek {

class file_replacement {
public:
    // Creates the temporary file beside target (see created()).
    explicit file_replacement(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~file_replacement();
    file_replacement(const file_replacement&) = delete;
    file_replacement& operator=(const file_replacement&) = delete;

    // The temporary file exists, open for writing; otherwise error() tells why.
    bool created() const { return fd_ >= 0; }
    // The system's error number of the last failure, 0 when none.
    int error() const { return error_; }
    // No temporary file was made because the target exists and the user may
    // not write it (error() tells why).
    bool target_protected() const { return protected_; }
    // Where the new content goes: written with write(), or by a writer of
    // its own that opens this name (and does not rename it).
    const std::string& temp_path() const { return temp_; }

    // Appends bytes to the temporary file; false on failure.
    bool write(const char* data, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

    // Flushes the temporary file to the disk and renames it over the target;
    // false, with the target untouched and the temporary file removed, when
    // any step fails.
    bool commit();

private:
    void discard();

    std::string target_;  // the file to replace (a link's target when target named a link)
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
    bool failed_ = false;  // a write failed: commit must not replace the target
    bool committed_ = false;
    bool protected_ = false;
};

}  // namespace vek
