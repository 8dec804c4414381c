// Replacing a file so that a failure never destroys what was there: the new
// bytes go to a temporary file beside the target, which is then renamed over
// it. A symbolic link is followed, so the file it names is replaced; an
// existing file keeps its permission bits.
#pragma once

#include <string>

enum class write_result {
    ok,
    open_failed,   // the temporary file could not be created
    write_failed,  // writing, flushing or renaming failed; the target is untouched
};

write_result write_file_atomically(const std::string& path, const std::string& bytes);
