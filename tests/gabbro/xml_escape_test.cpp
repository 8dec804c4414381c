/*
 * Exercises the UTF-8 and XML escaping helpers. utf8_sequence returns the length of one
 * well-formed sequence and its code point, or 0 for overlong, surrogate, above-range, cut-short or
 * stray bytes. xml_can_hold accepts only text made of such sequences whose code points are XML
 * characters. valid_utf8 replaces each byte of a bad sequence with U+FFFD. append_xml_escaped
 * appends text with the references chosen by a flag mask.
 */
#include "xml_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf8Sequence, TellsTheLengthOfWellFormedSequencesOnly) {
    const struct {
        std::string bytes;
        std::size_t length;
        uint32_t code_point;  // when length > 0
    } cases[] = {
        {"a", 1, 'a'},
        {"\0"s, 1, 0},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
        {"\xC0\xAF", 0, 0},          // overlong "/"
        {"\xE0\x80\xAF", 0, 0},      // overlong "/"
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xC3", 0, 0},              // cut short
        {"\xE2\x82", 0, 0},          // cut short
        {"\xC3(", 0, 0},             // no continuation byte
        {"\x80", 0, 0},              // a continuation byte alone
        {"\xFF", 0, 0},
    };
    for (const auto& c : cases) {
        // cp is seeded with 12345 and checked only when a length is returned.
        uint32_t cp = 12345;
        EXPECT_EQ(vek::utf8_sequence(c.bytes, 0, cp), c.length) << c.bytes;
        if (c.length > 0) {
            EXPECT_EQ(cp, c.code_point) << c.bytes;
        }
        // The overload without a code point must give the same length.
        EXPECT_EQ(vek::utf8_sequence(c.bytes, 0), c.length) << c.bytes;
    }
}

TEST(XmlCanHold, WellFormedUtf8OfXmlCharactersOnly) {
    const struct {
        std::string text;
        bool holdable;
    } cases[] = {
        {"", true},
        {"plain <&> \"'", true},
        {"tab\tline\ncr\r", true},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
        {"\x7F", true},
        {"\x01", false},
        {"\0"s, false},
        {"\xEF\xBF\xBD", true},   // U+FFFD
        {"\xEF\xBF\xBE", false},  // U+FFFE
        {"\xEF\xBF\xBF", false},  // U+FFFF
        {"a\xFF", false},
        {"\xED\xA0\x80", false},
    };
    // Tab, newline and CR are allowed controls; DEL passes, while U+0001, NUL, U+FFFE and U+FFFF
    // are refused.
    for (const auto& c : cases) EXPECT_EQ(vek::xml_can_hold(c.text), c.holdable) << c.text;
}

TEST(ValidUtf8, ReplacesEachStrayByteWithTheReplacementCharacter) {
    EXPECT_EQ(vek::valid_utf8("abc"), "abc");
    EXPECT_EQ(vek::valid_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(vek::valid_utf8("a\xFF"
                              "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A cut-short two-byte prefix becomes one replacement character per byte.
    EXPECT_EQ(vek::valid_utf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(vek::valid_utf8("\xEF\xBF\xBF"), "\xEF\xBF\xBF");  // well-formed, if no XML character
}

TEST(AppendXmlEscaped, EscapesWhatEachKindOfTextNeeds) {
    const std::string all = "&<>\"'\t\n\r x\xC3\xA9";
    // 0 escapes only &, < and >; the text set adds CR; the attribute set adds the quote, tab, LF
    // and CR; xml_ref_apos adds the apostrophe; and the rich text set adds only the quote.
    const struct {
        unsigned references;
        std::string expected;
    } cases[] = {
        {0, "&amp;&lt;&gt;\"'\t\n\r x\xC3\xA9"},
        {vek::xml_text_references, "&amp;&lt;&gt;\"'\t\n&#13; x\xC3\xA9"},
        {vek::xml_attribute_references, "&amp;&lt;&gt;&quot;'&#9;&#10;&#13; x\xC3\xA9"},
        {vek::xml_attribute_references | vek::xml_ref_apos, "&amp;&lt;&gt;&quot;&apos;&#9;&#10;&#13; x\xC3\xA9"},
        {vek::rich_text_references, "&amp;&lt;&gt;&quot;'\t\n\r x\xC3\xA9"},
    };
    for (const auto& c : cases) {
        // out starts non-empty to show the escaped text is appended after what is already there.
        std::string out = "kept:";
        vek::append_xml_escaped(out, all, c.references);
        EXPECT_EQ(out, "kept:" + c.expected) << c.references;
    }
}

}  // namespace
