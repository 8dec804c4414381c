/*
 * Exercises reading files whole and as text. read_whole_file returns every byte of a regular file.
 * For anything it cannot open as one, it returns cannot_open and leaves the string empty.
 * encoding_of finds the encoding from a byte-order mark at the very start, byte_order_mark_size
 * gives that mark's length, and readable_encoding accepts only plain and UTF-8 with a mark.
 * read_text_file reports the encoding and returns the bytes after the mark. skip_byte_order_mark
 * leaves a stream just past the mark, and consumes nothing when no whole mark is there.
 */
#include "whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "large_buffer.h"
#include "test_support.h"

namespace {

using lumeter_test::temp_dir;

// A file large enough for its buffer to be taken in huge pages reads the same.
TEST(WholeFile, ReadsALargeFileWhole) {
    temp_dir dir;
    // Twice large_buffer_bytes plus an odd remainder, so the size is no whole multiple of the
    // buffer.
    std::string bytes(vek::large_buffer_bytes * 2 + 12345, '\0');
    // i * 131 % 251 gives a varied byte pattern that includes zeros, so a dropped or shifted byte
    // shows in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    lumeter_test::write_file(dir.file("large.xml"), bytes);
    std::string read;
    ASSERT_EQ(vek::read_whole_file(dir.file("large.xml"), read), vek::read_result::ok);
    // EXPECT_TRUE avoids printing both large strings when they differ.
    EXPECT_TRUE(read == bytes);
}

TEST(WholeFile, ReadsEveryByte) {
    temp_dir dir;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
    lumeter_test::write_file(dir.file("a.xml"), bytes);
    // Starting from "stale" shows that read is replaced, not appended to.
    std::string read = "stale";
    ASSERT_EQ(vek::read_whole_file(dir.file("a.xml"), read), vek::read_result::ok);
    EXPECT_EQ(read, bytes);

    lumeter_test::write_file(dir.file("empty.xml"), "");
    // An empty file is read successfully and empties read.
    ASSERT_EQ(vek::read_whole_file(dir.file("empty.xml"), read), vek::read_result::ok);
    EXPECT_EQ(read, "");
}

TEST(WholeFile, OpensRegularFilesOnly) {
    temp_dir dir;
    std::filesystem::create_directory(dir.file("folder.mrk"));
    // A pipe without a writer would block whoever opens it for reading.
    ASSERT_EQ(::mkfifo(dir.file("pipe.mrk").c_str(), 0600), 0);
    // An absent path, a directory, a pipe, an empty name and a device are all refused, and each
    // leaves read empty.
    for (const std::string& name : {dir.file("absent.mrk"), dir.file("folder.mrk"), dir.file("pipe.mrk"), std::string(),
                                    std::string("/dev/null")}) {
        std::string read = "stale";
        EXPECT_EQ(vek::read_whole_file(name, read), vek::read_result::cannot_open) << name;
        EXPECT_EQ(read, "") << name;
    }
}


// What a text's first bytes announce, and how much of it is the mark.
TEST(TextEncoding, TheMarkAtTheStartDecides) {
    using vek::text_encoding;
    // The UTF-32 LE mark begins with the UTF-16 LE mark, so the four-byte row shows the longer
    // mark is chosen.
    const struct {
        std::string bytes;
        text_encoding encoding;
        std::size_t mark;
    } rows[] = {
        {"", text_encoding::plain, 0},
        {"[s]\n", text_encoding::plain, 0},
        {"\xEF\xBB\xBF[s]", text_encoding::utf8_bom, 3},
        {"\xEF\xBB\xBF", text_encoding::utf8_bom, 3},
        {"\xEF\xBB", text_encoding::plain, 0},  // cut short: no mark
        {"\xFF\xFE[\0", text_encoding::utf16le, 2},
        {std::string("\xFF\xFE", 2), text_encoding::utf16le, 2},
        {std::string("\xFE\xFF\0[", 4), text_encoding::utf16be, 2},
        {std::string("\xFF\xFE\0\0", 4), text_encoding::utf32le, 4},
        {std::string("\0\0\xFE\xFF", 4), text_encoding::utf32be, 4},
        {"\xFE", text_encoding::plain, 0},
        {" \xEF\xBB\xBF", text_encoding::plain, 0},  // a mark is only one at the start
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(vek::encoding_of(row.bytes), row.encoding);
        EXPECT_EQ(vek::byte_order_mark_size(row.encoding), row.mark);
    }
    EXPECT_TRUE(vek::readable_encoding(text_encoding::plain));
    EXPECT_TRUE(vek::readable_encoding(text_encoding::utf8_bom));
    for (text_encoding e : {text_encoding::utf16le, text_encoding::utf16be, text_encoding::utf32le,
                            text_encoding::utf32be}) {
        EXPECT_FALSE(vek::readable_encoding(e));
        // A refusal names the file and the encoding.
        const std::string why = vek::unreadable_encoding_text("/d/a.ini", e);
        EXPECT_NE(why.find("/d/a.ini"), std::string::npos) << why;
        EXPECT_NE(why.find(vek::encoding_name(e)), std::string::npos) << why;
        EXPECT_NE(why.find("UTF-"), std::string::npos) << why;
    }
}

class TextFile : public ::testing::TestWithParam<vek::text_encoding> {};

TEST_P(TextFile, ReadsWhatFollowsTheMark) {
    temp_dir dir;
    const std::string text = "[s]\r\nk=5\n";
    const std::string bytes = lumeter_test::in_encoding(text, GetParam());
    lumeter_test::write_file(dir.file("a.txt"), bytes);
    std::string read = "stale";
    // The encoding is preset to a wrong value so the test sees read_text_file overwrite it.
    vek::text_encoding encoding = vek::text_encoding::utf32be;
    ASSERT_EQ(vek::read_text_file(dir.file("a.txt"), read, encoding), vek::read_result::ok);
    EXPECT_EQ(encoding, GetParam());
    // For any encoding, read is the bytes after the mark; for readable ones it is the original
    // text, with its "\r\n" kept.
    EXPECT_EQ(read, bytes.substr(vek::byte_order_mark_size(GetParam())));
    if (vek::readable_encoding(GetParam())) {
        EXPECT_EQ(read, text);
    }

    // A stream is left just behind the mark.
    std::ifstream in(dir.file("a.txt"), std::ios::binary);
    EXPECT_EQ(vek::skip_byte_order_mark(in), GetParam());
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream after skipping holds exactly what read_text_file returned.
    EXPECT_EQ(rest, read);
}

// One instance runs for each encoding in lumeter_test::text_file_encodings, named by
// encoding_test_name.
INSTANTIATE_TEST_SUITE_P(Encodings, TextFile, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

TEST(TextFile, ShortStreamsAndAbsentFiles) {
    // Streams shorter than any mark, including two of the three UTF-8 mark bytes, are plain and
    // come back whole.
    for (const std::string& bytes : {std::string(), std::string("7"), std::string("\xEF\xBB")}) {
        std::istringstream in(bytes);
        EXPECT_EQ(vek::skip_byte_order_mark(in), vek::text_encoding::plain);
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, bytes);
    }
    std::istringstream only_mark("\xEF\xBB\xBF");
    EXPECT_EQ(vek::skip_byte_order_mark(only_mark), vek::text_encoding::utf8_bom);
    // A stream holding only the mark is left at its end.
    EXPECT_EQ(only_mark.get(), std::char_traits<char>::eof());

    temp_dir dir;
    std::string read = "stale";
    vek::text_encoding encoding = vek::text_encoding::utf16le;
    EXPECT_EQ(vek::read_text_file(dir.file("absent"), read, encoding), vek::read_result::cannot_open);
    // A failed open resets the encoding to plain as well as emptying read.
    EXPECT_EQ(encoding, vek::text_encoding::plain);
    EXPECT_EQ(read, "");
}

}  // namespace
