/*
 * Tests the XML reader. Opening a marker file matches its root name without regard to case. Every
 * parse or read failure becomes a vek::FileError whose line tells which check failed. The child
 * helpers find elements by tag and id, return their text as UTF-8 and split it into values. The
 * XmlFile fixture writes each document into a temporary folder and opens it through one reader, so
 * later opens in a test reuse that reader's parser and replace root. The last tests watch files
 * with inotify to show that external entities and DTDs are never read and that entity expansion is
 * bounded.
 */
#include "ioDOM.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/util/XMLString.hpp>

#include <cstring>
#include <sstream>

#include "test_support.h"
#include "vek_errors.h"

using lumeter_test::log_capture;
using lumeter_test::temp_dir;
using lumeter_test::write_file;
using xercesc::DOMElement;

namespace {

// The line of the vek::FileError that open throws (0 when none).
int open_error_line(xmlReader& reader, const std::string& file, const std::string& root) {
    // Every failure is expected as code 4 from "ioDOM" with the generic message, so tests tell
    // failures apart by line alone; a success must also set node.
    DOMElement* node = nullptr;
    try {
        reader.open(file, root, node);
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "File error!");
        EXPECT_EQ(e.code, 4);
        EXPECT_STREQ(e.file, "ioDOM");
        return e.line;
    }
    EXPECT_NE(node, nullptr);
    return 0;
}

std::string name_of(const DOMElement* e) {
    // transcode allocates a local copy of the tag name, which must be handed back through
    // XMLString::release.
    char* s = xercesc::XMLString::transcode(e->getTagName());
    std::string r(s);
    xercesc::XMLString::release(&s);
    return r;
}

struct XmlFile : ::testing::Test {
    temp_dir dir;
    xmlReader reader;
    // Set by each open and overwritten by the next one.
    DOMElement* root = nullptr;

    // Writes text to name in the temp folder and opens it with root "ObjectMarkers".
    void open(const std::string& text, const std::string& name = "a.mrk") {
        write_file(dir.file(name), text);
        reader.open(dir.file(name), "ObjectMarkers", root);
        // ASSERT in a void helper ends only the helper, so a null root still stops the calling
        // test through the fatal failure it records.
        ASSERT_NE(root, nullptr);
    }
};

TEST_F(XmlFile, RootIsMatchedWithoutRegardToCase) {
    open("<?xml version=\"1.0\"?>\n<!-- c -->\n<objectMARKERS><A/></objectMARKERS>");
    EXPECT_EQ(name_of(root), "objectMARKERS");
}

// Two lines appear. A root of another name reports one. Every file the parser can't read reports
// the other, whether malformed, empty, absent, a directory or a named pipe.
TEST_F(XmlFile, FailuresCarryTheirLines) {
    write_file(dir.file("other.xml"), "<Other/>");
    write_file(dir.file("bad.xml"), "<ObjectMarkers><x></ObjectMarkers>");
    write_file(dir.file("empty.xml"), "");
    EXPECT_EQ(open_error_line(reader, dir.file("other.xml"), "ObjectMarkers"), 200);
    EXPECT_EQ(open_error_line(reader, dir.file("bad.xml"), "ObjectMarkers"), 189);
    EXPECT_EQ(open_error_line(reader, dir.file("empty.xml"), "ObjectMarkers"), 189);
    EXPECT_EQ(open_error_line(reader, dir.file("absent.xml"), "ObjectMarkers"), 189);
    EXPECT_EQ(open_error_line(reader, dir.path().string(), "ObjectMarkers"), 189);
    // A pipe under a marker file's name is refused, never waited on.
    ASSERT_EQ(::mkfifo(dir.file("pipe.mrk").c_str(), 0600), 0);
    EXPECT_EQ(open_error_line(reader, dir.file("pipe.mrk"), "ObjectMarkers"), 189);
}

// A 99-character root still matches. A 120-character root is reported as a mismatch although the
// file's root has that same name, so longer names never match.
TEST_F(XmlFile, RootNameIsHeldTo99Characters) {
    std::string n99 = "R" + std::string(98, 'o');
    std::string n120 = "R" + std::string(119, 'o');
    write_file(dir.file("99.xml"), "<" + n99 + "/>");
    write_file(dir.file("120.xml"), "<" + n120 + "/>");
    EXPECT_EQ(open_error_line(reader, dir.file("99.xml"), n99), 0);
    EXPECT_EQ(open_error_line(reader, dir.file("120.xml"), n120), 200);
}

TEST_F(XmlFile, MalformedFileIsReportedToLogAndStandardError) {
    write_file(dir.file("bad.mrk"), "<ObjectMarkers>\n  <x>\n</ObjectMarkers>");
    log_capture log;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open_error_line(reader, dir.file("bad.mrk"), "ObjectMarkers"), 189);
    std::string err = ::testing::internal::GetCapturedStderr();

    std::string head = "Fatal Error at file \"" + dir.file("bad.mrk") + "\"";
    // rfind from position 0 returns 0 only for a prefix. The stderr form separates line and column
    // with a comma; the log form below puts a newline before the column.
    EXPECT_EQ(err.rfind(head + ", line 3, column ", 0), 0u) << err;
    EXPECT_NE(err.find("\n   Message: "), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');

    bool reported = false;
    for (const auto& r : log.records()) {
        if (r.text.rfind(head + " line 3\ncolumn ", 0) == 0) {
            EXPECT_EQ(r.level, 4);
            EXPECT_NE(r.text.find(" Message: "), std::string::npos);
            reported = true;
        }
    }
    EXPECT_TRUE(reported);
}

TEST_F(XmlFile, SecondOpenReusesTheParser) {
    open("<ObjectMarkers><a/></ObjectMarkers>", "1.xml");
    // The parser is owned by the reader, so its address can be compared across opens.
    const domParser* first = reader.parser.get();
    open("<ObjectMarkers><b/></ObjectMarkers>", "2.xml");
    EXPECT_EQ(reader.parser.get(), first);
    // root now belongs to the second document.
    EXPECT_EQ(name_of(static_cast<DOMElement*>(root->getFirstChild())), "b");
}

// ---------------------------------------------------------------------------

TEST_F(XmlFile, FindChildMatchesTagAndIdWithoutRegardToCaseAndSkipsOtherNodes) {
    open(
        "<ObjectMarkers>text<!--Function--><?Function x?>"
        "<Function id=\"y\">1</Function>"
        "<function ID=\"x\">wrong attribute case</function>"
        "<FUNCTION id=\"X\">2</FUNCTION>"
        "<Function>3</Function>"
        "<Other id=\"x\">4</Other>"
        "</ObjectMarkers>");
    // Tag and id value compare without case, but the attribute must be spelled id. <function
    // ID="x"> is passed over, and Function/x finds <FUNCTION id="X">. An empty id takes the first
    // element of the tag whatever its id. The names DOM gives comments and text never match.
    struct row {
        const char* tag;
        const char* id;
        const char* text;  // null: no child
    } rows[] = {
        {"Function", "", "1"},   {"function", "Y", "1"},     {"Function", "x", "2"},
        {"fUnCtIoN", "X", "2"},  {"Function", "z", nullptr}, {"Other", "X", "4"},
        {"Absent", "", nullptr}, {"#comment", "", nullptr},  {"#text", "", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.tag) + "/" + r.id);
        // Starts non-null so the row shows find_child writes nullptr itself when nothing matches.
        DOMElement* child = reinterpret_cast<DOMElement*>(1);
        find_child(root, r.tag, r.id, child);
        EXPECT_EQ(child != nullptr, r.text != nullptr);
        EXPECT_EQ(get_child_string(root, r.tag, r.id, "default"), r.text ? r.text : "default");
    }
}

TEST_F(XmlFile, ChildTextValuesAndLength) {
    open(
        "<ObjectMarkers>"
        "<Empty></Empty><Empty2/>"
        "<V>  1.5\t2\r\n  -3e2 abc  </V>"
        "<U>\xC3\xA9&amp;&lt;&#x1F600;</U>"
        "</ObjectMarkers>");
    // Starts non-empty to show get_child_values clears the vector before filling it.
    std::vector<std::string> values{"stale"};
    // The tag "v" finds <V>; runs of spaces, tabs and CR LF all separate values.
    get_child_values(root, "v", "", values);
    EXPECT_EQ(values, (std::vector<std::string>{"1.5", "2", "-3e2", "abc"}));
    get_child_values(root, "Empty", "", values);
    EXPECT_TRUE(values.empty());
    // A self-closing element has no text, so the default comes back.
    EXPECT_EQ(get_child_string(root, "Empty2", "", "d"), "d");

    int length = -1;
    char* text = get_child_text(root, "U", "", length);
    ASSERT_NE(text, nullptr);
    // Text comes back as UTF-8 whatever the locale; the length counts XML
    // (UTF-16) characters: é & < and a surrogate pair.
    EXPECT_STREQ(text, "\xC3\xA9&<\xF0\x9F\x98\x80");
    EXPECT_EQ(length, 5);
    xercesc::XMLString::release(&text);
    // An element with no text gives nullptr rather than an empty string.
    EXPECT_EQ(get_child_text(root, "Empty", "", length), nullptr);
}

// An element's text is that of all its text and CDATA children, wherever
// comments and processing instructions stand among them.
TEST_F(XmlFile, ChildTextJoinsTextAndCdataAndSkipsCommentsAndInstructions) {
    // An empty CDATA section yields an empty string, while an element holding only a comment or an
    // instruction has no text at all.
    struct row {
        const char* inner;  // of <V>
        const char* text;   // null: no text
    } rows[] = {
        {"<!-- note -->5 6", "5 6"},
        {"<?pi data?>5 6", "5 6"},
        {"1 <![CDATA[2]]> 3", "1 2 3"},
        {"<![CDATA[<a&b>]]>", "<a&b>"},
        {"1<!-- a --> 2<?pi b?> 3<!-- c -->", "1 2 3"},
        {"a&amp;b<!--x-->&lt;c", "a&b<c"},
        {"<!-- only a comment -->", nullptr},
        {"<?pi only?>", nullptr},
        {"<![CDATA[]]>", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.inner);
        open(std::string("<ObjectMarkers><V>") + r.inner + "</V></ObjectMarkers>");
        int length = -1;
        char* text = get_child_text(root, "V", "", length);
        if (!r.text) {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(get_child_string(root, "V", "", "d"), "d");
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, r.text);
        // These texts are ASCII, so the UTF-16 length equals the byte count.
        EXPECT_EQ(length, int(std::string(r.text).size()));
        xercesc::XMLString::release(&text);
        std::vector<std::string> values;
        get_child_values(root, "V", "", values);
        std::vector<std::string> words;
        std::istringstream split(r.text);
        for (std::string w; split >> w;) words.push_back(w);
        EXPECT_EQ(values, words);
    }
}

// Values split where a stream in the classic locale splits them, words of
// characters beyond ASCII (several bytes each) kept whole to their end.
TEST_F(XmlFile, ValuesSplitAtWhiteSpaceWithWordsBeyondAscii) {
    // Words mix two- and four-byte UTF-8 sequences with tabs, CR LF and runs of spaces; each
    // multibyte word must stay whole.
    const std::string text = "\xC3\xA9\xC3\xA9 1\t2\r\n\xF0\x9F\x98\x80x   3 \xC2\xB5m";
    open("<ObjectMarkers><V>" + xml_escape(text) + "</V></ObjectMarkers>");
    std::vector<std::string> values{"stale"};
    get_child_values(root, "V", "", values);
    std::vector<std::string> words;
    std::istringstream split(get_child_string(root, "V", "", ""));
    split.imbue(std::locale::classic());
    for (std::string w; split >> w;) words.push_back(w);
    EXPECT_EQ(values, words);
    EXPECT_EQ(values, (std::vector<std::string>{"\xC3\xA9\xC3\xA9", "1", "2", "\xF0\x9F\x98\x80x", "3", "\xC2\xB5m"}));
}

// The declared Latin-1 byte 0xB5 arrives as its two-byte UTF-8 form.
TEST_F(XmlFile, DeclaredEncodingsArriveAsUtf8) {
    open("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ObjectMarkers><U>\xB5m</U></ObjectMarkers>");
    EXPECT_EQ(get_child_string(root, "U", "", ""), "\xC2\xB5m");
}

TEST_F(XmlFile, EscapedTextReadsBackUnchanged) {
    const std::string texts[] = {
        "plain", "a<b&c>d", "quote \" and ' apostrophe", "tab\tnew\nline\r\nend", "\xC2\xB5m",
    };
    // Each text goes in once as element content and once as an attribute value, and both must read
    // back unchanged.
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        open("<ObjectMarkers><U>" + xml_escape(t) + "</U><F name=\"" + xml_escape(t) + "\"/></ObjectMarkers>");
        EXPECT_EQ(get_child_string(root, "U", "", ""), t);
        DOMElement* f = nullptr;
        find_child(root, "F", "", f);
        ASSERT_NE(f, nullptr);
        // getAttribute takes an XMLCh string, built here character by character.
        static const XMLCh name[] = {'n', 'a', 'm', 'e', 0};
        xml_text value(f->getAttribute(name));
        EXPECT_EQ(std::string(value.local()), t);
    }
    // What XML cannot hold at all is mended rather than making the file unreadable.
    open("<ObjectMarkers><U>" + xml_escape(std::string("a\x01z\xFF") + "\xEF\xBF\xBF") + "</U></ObjectMarkers>");
    EXPECT_EQ(get_child_string(root, "U", "", ""), "az\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Local text is held to 99 bytes and cut only between whole characters.
TEST(XmlShortText, LongTextsAreCutBetweenCharacters) {
    std::string two_byte(60, 'x');
    for (int i = 0; i < 30; ++i) two_byte += "\xC3\xA9";  // 60 + 60 bytes
    xml_short_text cut(two_byte.c_str());
    // 60 ASCII bytes plus 30 two-byte characters make 120 bytes but 90 UTF-16 characters, all kept
    // in the XML form.
    EXPECT_EQ(xercesc::XMLString::stringLen(cut.xml()), 90u);
    xml_short_text back(cut.xml());
    // 60 + 19 * 2 = 98 bytes: the twentieth é would pass the 99 bytes.
    EXPECT_EQ(std::strlen(back.local()), 98u);
    EXPECT_TRUE(back.equals(two_byte.substr(0, 98).c_str()));
    // equals compares the whole text, so a prefix one byte shorter does not match.
    EXPECT_FALSE(back.equals(two_byte.substr(0, 97).c_str()));
}

// ---------------------------------------------------------------------------
// Documents that try to reach outside themselves.

// Watches one file for being opened or read.
class open_watch {
public:
    explicit open_watch(const std::string& path) {
        // Non-blocking, so touched() returns at once instead of waiting for an event.
        fd_ = inotify_init1(IN_NONBLOCK);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~open_watch() { close(fd_); }
    bool touched() {
        char buf[4096];
        // With nothing queued, read fails rather than blocking, so only a queued open or access
        // event makes this true.
        return read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_ = -1;
};

// Five routes to outside files are tried: a relative, a file: and an absolute system entity, a
// parameter entity, and an external DTD subset. Each document must fail to open, with the catch
// checking the parse-failure line. Neither watched file may be opened or read, and the secret may
// not reach text, standard error or the log.
TEST_F(XmlFile, ExternalEntitiesAndDtdsAreNeverRead) {
    std::string secret = dir.file("secret.txt");
    std::string dtd = dir.file("outside.dtd");
    write_file(secret, "SECRET");
    write_file(dtd, "<!ELEMENT ObjectMarkers ANY><!ENTITY e SYSTEM \"secret.txt\">");
    const std::string documents[] = {
        "<!DOCTYPE ObjectMarkers [<!ENTITY e SYSTEM \"secret.txt\">]><ObjectMarkers><U>&e;</U></ObjectMarkers>",
        "<!DOCTYPE ObjectMarkers [<!ENTITY e SYSTEM \"file://" + secret +
            "\">]><ObjectMarkers><U>&e;</U></ObjectMarkers>",
        "<!DOCTYPE ObjectMarkers [<!ELEMENT ObjectMarkers ANY><!ELEMENT U ANY><!ENTITY e SYSTEM \"" + secret +
            "\">]><ObjectMarkers><U>&e;</U></ObjectMarkers>",
        "<!DOCTYPE ObjectMarkers [<!ENTITY % p SYSTEM \"secret.txt\"> %p;]><ObjectMarkers/>",
        "<!DOCTYPE ObjectMarkers SYSTEM \"outside.dtd\"><ObjectMarkers><U>&e;</U></ObjectMarkers>",
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d);
        write_file(dir.file("x.mrk"), d);
        // The watches are created fresh for each document, so any event belongs to that document's
        // open.
        open_watch secret_watch(secret);
        open_watch dtd_watch(dtd);
        log_capture log;
        ::testing::internal::CaptureStderr();
        DOMElement* node = nullptr;
        std::string text;
        try {
            reader.open(dir.file("x.mrk"), "ObjectMarkers", node);
            text = get_child_string(node, "U", "", "");
        } catch (const vek::FileError& e) {
            EXPECT_EQ(e.line, 189);
        }
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(node, nullptr) << "accepted, text: " << text;
        EXPECT_FALSE(secret_watch.touched());
        EXPECT_FALSE(dtd_watch.touched());
        EXPECT_EQ(text.find("SECRET"), std::string::npos);
        EXPECT_EQ(err.find("SECRET"), std::string::npos);
        for (const auto& t : log.texts()) EXPECT_EQ(t.find("SECRET"), std::string::npos);
    }
}

// Ten levels of ten references each, so &l9; would expand to 10^9 copies of "lol"; the reader must
// refuse it at the parse-failure line instead.
TEST_F(XmlFile, EntityExpansionIsLimited) {
    std::string laughs =
        "<!DOCTYPE ObjectMarkers [<!ELEMENT ObjectMarkers ANY><!ELEMENT U ANY>"
        "<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><ObjectMarkers><U>&l9;</U></ObjectMarkers>";
    write_file(dir.file("laughs.mrk"), laughs);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open_error_line(reader, dir.file("laughs.mrk"), "ObjectMarkers"), 189);
    ::testing::internal::GetCapturedStderr();

    // The predefined entities are characters, not expansions: a text full of
    // them reads as usual.
    std::string many;
    // 1000 pairs of predefined entities read as 2000 characters.
    for (int i = 0; i < 1000; ++i) many += "&amp;&lt;";
    open("<ObjectMarkers><U>" + many + "</U></ObjectMarkers>");
    EXPECT_EQ(get_child_string(root, "U", "", "").size(), 2000u);
}

}  // namespace
