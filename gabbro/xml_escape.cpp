/*
 * Checks UTF-8 and prepares text for XML. utf8_sequence decodes one sequence, rejecting overlong
 * forms, surrogates and values above U+10FFFF. xml_can_hold and valid_utf8 walk a string by it:
 * the first stops at the first bad sequence or non-XML character, the second repairs bad bytes.
 * append_xml_escaped works byte by byte, so multi-byte sequences, whose bytes are all 0x80 and up,
 * pass unchanged.
 */
#include "xml_escape.h"

namespace vek {

// Precondition: i < s.size(), since s[i] is read before any length check.
std::size_t utf8_sequence(const std::string& s, std::size_t i, uint32_t& code_point) {
    // Indexed by sequence length: the least value each length may carry. C0 80 decodes to 0, below
    // 0x80, so it is rejected as overlong.
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n;
    uint32_t cp;
    if (c < 0x80) {
        code_point = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07u;
    } else {
        // A continuation byte (10xxxxxx) or F8 to FF starts no sequence.
        return 0;
    }
    // A truncated sequence at the end of s is rejected before its missing bytes are read.
    if (s.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    code_point = cp;
    return n;
}

std::size_t utf8_sequence(const std::string& s, std::size_t i) {
    uint32_t ignored;
    return utf8_sequence(s, i, ignored);
}

bool is_xml_char(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool xml_can_hold(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        uint32_t cp;
        const std::size_t n = utf8_sequence(s, i, cp);
        if (n == 0 || !is_xml_char(cp)) return false;
        i += n;
    }
    return true;
}

std::string valid_utf8(const std::string& s) {
    static const char replacement_character[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence(s, i);
        if (n == 0) {
            out += replacement_character;
            // Advances one byte only, so a valid sequence starting at the next byte is kept; each
            // bad byte gives one U+FFFD.
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

void append_xml_escaped(std::string& out, const std::string& text, unsigned references) {
    // flag 0: always written as a reference.
    static const struct {
        char c;
        unsigned flag;
        const char* reference;
    } table[] = {
        {'&', 0, "&amp;"},
        {'<', 0, "&lt;"},
        {'>', 0, "&gt;"},
        {'"', xml_ref_quot, "&quot;"},
        {'\'', xml_ref_apos, "&apos;"},
        {'\t', xml_ref_tab, "&#9;"},
        {'\n', xml_ref_lf, "&#10;"},
        {'\r', xml_ref_cr, "&#13;"},
    };
    for (char c : text) {
        const char* reference = nullptr;
        // Rows with flag 0 match whatever references holds.
        for (const auto& row : table)
            if (row.c == c && (row.flag == 0 || (references & row.flag))) reference = row.reference;
        if (reference)
            out += reference;
        else
            out += c;
    }
}

}  // namespace vek
