// Text for XML documents and rich text: UTF-8 checked sequence by sequence,
// the characters an XML 1.0 document can hold, and escaping.
//
// Every writer of XML or rich text escapes through append_xml_escaped, each
// choosing which characters beyond "&", "<" and ">" it writes as references:
// the data-set files, the XML marker file and the progress texts of the
// worker differ only in that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vek {

// Length of the UTF-8 sequence that starts at s[i] when it is well-formed,
// in its shortest form and a Unicode scalar value (no surrogate, at most
// U+10FFFF); 0 otherwise. code_point receives its value.
std::size_t utf8_sequence(const std::string& s, std::size_t i, uint32_t& code_point);
std::size_t utf8_sequence(const std::string& s, std::size_t i);

// A character an XML 1.0 document can hold: tab, line feed, carriage return
// and U+0020 up, except the surrogates, U+FFFE and U+FFFF.
bool is_xml_char(uint32_t code_point);

// s is well-formed UTF-8 made only of characters an XML document can hold.
bool xml_can_hold(const std::string& s);

// s with every byte that does not start a well-formed UTF-8 sequence
// replaced by U+FFFD.
std::string valid_utf8(const std::string& s);

// Which characters append_xml_escaped writes as references besides "&",
// "<" and ">" (always "&amp;", "&lt;", "&gt;").
enum xml_references : unsigned {
    xml_ref_quot = 1u << 0,  // '"' as "&quot;"
    xml_ref_apos = 1u << 1,  // '\'' as "&apos;"
    xml_ref_tab = 1u << 2,   // tab as "&#9;"
    xml_ref_lf = 1u << 3,    // line feed as "&#10;"
    xml_ref_cr = 1u << 4,    // carriage return as "&#13;"
};

// Element text: a carriage return would be lost to line-end normalisation.
constexpr unsigned xml_text_references = xml_ref_cr;
// A double-quoted attribute: attribute normalisation would turn tab, line
// feed and carriage return into blanks.
constexpr unsigned xml_attribute_references = xml_ref_quot | xml_ref_tab | xml_ref_lf | xml_ref_cr;
// Text from outside shown as rich text.
constexpr unsigned rich_text_references = xml_ref_quot;

// Appends text to out, escaping "&", "<", ">" and the characters of
// references; every other byte is copied as it is.
void append_xml_escaped(std::string& out, const std::string& text, unsigned references);

}  // namespace vek
