// Reading a file whole into memory, for the readers that parse a document
// at once (data-set files, XML marker files).
#pragma once

#include <string>

#include "text_encoding.h"

namespace vek {

enum class read_result {
    ok,
    cannot_open,  // absent, no regular file, or not readable
    read_failed,  // opened, but reading failed part way
};

// Whether path names a regular file (symbolic links followed). Readers ask
// this before they open a name: a folder holds no document, and opening a
// pipe or a device can block forever or read without end.
bool is_regular_file(const std::string& path);

// bytes receives the whole file. Only regular files are opened: a folder
// holds no document, and a device or a pipe named here could block forever.
read_result read_whole_file(const std::string& path, std::string& bytes);

// As read_whole_file, for a text: text receives what follows the byte-order
// mark, and encoding what the mark announced (plain when there is none). The
// caller refuses an encoding it cannot read.
read_result read_text_file(const std::string& path, std::string& text, text_encoding& encoding);

}  // namespace vek
