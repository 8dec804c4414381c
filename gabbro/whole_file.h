// Reading a file whole into memory, for the readers that parse a document
// at once (data-set files, XML marker files).
#pragma once

#include <string>

namespace vek {

enum class read_result {
    ok,
    cannot_open,  // absent, no regular file, or not readable
    read_failed,  // opened, but reading failed part way
};

// bytes receives the whole file. Only regular files are opened: a folder
// holds no document, and a device or a pipe named here could block forever.
read_result read_whole_file(const std::string& path, std::string& bytes);

}  // namespace vek
