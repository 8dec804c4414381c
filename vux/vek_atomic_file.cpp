/*
 * Writes bytes through a vek::file_replacement and maps its creation, write and commit failures to
 * write_result codes.
 */
#include "vek_atomic_file.h"

#include "atomic_file.h"

write_result write_file_atomically(const std::string& path, const std::string& bytes) {
    vek::file_replacement file(path);
    if (!file.created()) return write_result::open_failed;
    // Short-circuit: commit is attempted only after a successful write, and either failure yields
    // write_failed.
    if (!file.write(bytes) || !file.commit()) return write_result::write_failed;
    return write_result::ok;
}
