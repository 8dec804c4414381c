// The encoding a text file announces by a byte-order mark at its start.
//
// Every text reader asks this before it parses: a UTF-8 mark is skipped (and
// the INI files that are rewritten in place write it back), while text in
// UTF-16 or UTF-32 is refused with a text naming the encoding, since the
// readers parse bytes and would otherwise take such a file for one without
// any of its lines. Header only, so that the plug-in modules, which do not
// link this library, decide in the same way.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace vek {

enum class text_encoding {
    plain,     // no mark: bytes read as they are (ASCII, UTF-8 or a local code page)
    utf8_bom,  // UTF-8 behind the mark EF BB BF
    utf16le,   // FF FE
    utf16be,   // FE FF
    utf32le,   // FF FE 00 00
    utf32be,   // 00 00 FE FF
};

inline constexpr char utf8_byte_order_mark[] = "\xEF\xBB\xBF";

// The encoding that the first bytes of a text announce (as many as it has,
// up to four).
inline text_encoding encoding_of(const char* bytes, std::size_t size) {
    auto at = [&](std::size_t i) { return i < size ? static_cast<unsigned char>(bytes[i]) : -1; };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return text_encoding::utf8_bom;
    if (at(0) == 0xFF && at(1) == 0xFE) {
        return at(2) == 0 && at(3) == 0 ? text_encoding::utf32le : text_encoding::utf16le;
    }
    if (at(0) == 0xFE && at(1) == 0xFF) return text_encoding::utf16be;
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return text_encoding::utf32be;
    return text_encoding::plain;
}

inline text_encoding encoding_of(const std::string& bytes) { return encoding_of(bytes.data(), bytes.size()); }

// The bytes of the mark itself.
inline std::size_t byte_order_mark_size(text_encoding encoding) {
    switch (encoding) {
        case text_encoding::plain: return 0;
        case text_encoding::utf8_bom: return 3;
        case text_encoding::utf16le:
        case text_encoding::utf16be: return 2;
        case text_encoding::utf32le:
        case text_encoding::utf32be: return 4;
    }
    return 0;
}

// Whether the byte readers can read what follows the mark.
inline bool readable_encoding(text_encoding encoding) {
    return encoding == text_encoding::plain || encoding == text_encoding::utf8_bom;
}

inline const char* encoding_name(text_encoding encoding) {
    switch (encoding) {
        case text_encoding::plain: return "plain";
        case text_encoding::utf8_bom: return "UTF-8";
        case text_encoding::utf16le: return "UTF-16 (little-endian)";
        case text_encoding::utf16be: return "UTF-16 (big-endian)";
        case text_encoding::utf32le: return "UTF-32 (little-endian)";
        case text_encoding::utf32be: return "UTF-32 (big-endian)";
    }
    return "unknown";
}

// Why file cannot be read, naming its encoding: for a refusal.
inline std::string unreadable_encoding_text(const std::string& file, text_encoding encoding) {
    return "The file " + file + " is " + encoding_name(encoding) +
           " text, which cannot be read; save it as UTF-8 or ASCII text!";
}

// Leaves in after the byte-order mark at its start (at its start when it has
// none) and tells what the mark announced. in must be at its start.
inline text_encoding skip_byte_order_mark(std::istream& in) {
    char head[4];
    in.read(head, sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    const text_encoding encoding = encoding_of(head, got);
    in.clear();
    in.seekg(static_cast<std::streamoff>(byte_order_mark_size(encoding)), std::ios::beg);
    return encoding;
}

}  // namespace vek
