// Reading a file whole into memory, for the readers that parse a document
// at once (data-set files, XML marker files).
#pragma once

#include <cstddef>
#include <string>

#include "text_encoding.h"

namespace vek {

// Asks that the memory of a large block about to be filled (reserved, not yet
// written) be mapped in huge pages. Each first touch of a page costs a fault,
// and a reader of a large file fills several times its size in lines and
// indexes: in pages of 4 KB those faults, not the parsing, take most of the
// time. Blocks under a few MB are left alone; where the system cannot, this
// does nothing.
void prefer_huge_pages(const void* data, std::size_t bytes);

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
