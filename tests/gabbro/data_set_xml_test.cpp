/*
 * Tests for saving data sets to XML files and loading them back. The `DataSetXml` fixture gives
 * each test a temporary folder and one target path. `round_trip` saves a set, loads it into a
 * fresh set and compares the two in depth with `same_set` and `same_value`. Refusal cases go
 * through `expect_refused`, which snapshots the set as XML text before a load that must throw and
 * checks the text is unchanged afterwards. Other tests cover the exact output text, hand-written
 * input, nesting limits, file-system failures, concurrent parser start-up and error logging.
 */
#include "data_set_xml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"
#include "vekDataTypes.h"
#include "xerces_init.h"

namespace {

using lumeter_test::read_file;
using lumeter_test::temp_dir;
using lumeter_test::write_file;
using vek::simpleNamedDataSet;

// Doubles compare by bits (so -0 and 0 differ), NaNs by their sign alone.
bool same_double(double a, double b) {
    // A NaN matches only another NaN of the same sign, so its payload bits are ignored. A NaN
    // against any number is a mismatch.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    // `memcmp` sees the sign bit, so 0.0 against -0.0 fails here even though `==` would call them
    // equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult same_value(const vek::valueNode& a, const vek::valueNode& b) {
    // An empty value has no entry, so this check must come before `entry()` is dereferenced. Two
    // empties match each other and nothing else.
    if (a.is_empty() || b.is_empty()) {
        if (a.is_empty() == b.is_empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "one value is empty";
    }
    // Type ids are compared first, so the later branches need only test `a`. For example, int 1
    // against double 1.0 fails here.
    if (a.entry()->type()->type_id() != b.entry()->type()->type_id())
        return ::testing::AssertionFailure() << "types differ";
    if (a.holds_type(vek::VekTypeTraits<int>::vek_type)) {
        if (vek::get_value<int>(a) == vek::get_value<int>(b)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << vek::get_value<int>(a) << " != " << vek::get_value<int>(b);
    }
    if (a.holds_type(vek::VekTypeTraits<double>::vek_type)) {
        if (same_double(vek::get_value<double>(a), vek::get_value<double>(b))) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "doubles differ";
    }
    // A value that is neither an int nor a double is read as a string.
    if (vek::get_value<std::string>(a) == vek::get_value<std::string>(b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "strings differ";
}

// Deep comparison of two sets: same keys, same nested sets, same values.
::testing::AssertionResult same_set(const simpleNamedDataSet& a, const simpleNamedDataSet& b,
                                    const std::string& where = "/") {
    // Counts are checked first, so that once every key of `a` is found in `b`, `b` cannot hold
    // extra keys either.
    if (a.values().size() != b.values().size() || a.nodes().size() != b.nodes().size())
        return ::testing::AssertionFailure() << "different counts at " << where;
    for (const auto& [name, value] : a.values()) {
        auto it = b.values().find(name);
        if (it == b.values().end()) return ::testing::AssertionFailure() << "missing key at " << where;
        auto r = same_value(*value, *it->second);
        if (!r) return r << " at " << where;
    }
    for (const auto& [name, child] : a.nodes()) {
        auto it = b.nodes().find(name);
        if (it == b.nodes().end()) return ::testing::AssertionFailure() << "missing node at " << where;
        // The failure location grows one name per level, e.g. "/project/sens_paint/".
        auto r = same_set(*child, *it->second, where + name + "/");
        if (!r) return r;
    }
    return ::testing::AssertionSuccess();
}

// `dir` is declared before `file` because `file`'s initializer calls `dir.file`, and members are
// built in declaration order.
struct DataSetXml : ::testing::Test {
    temp_dir dir;
    std::string file = dir.file("set.xml");

    // Saves set, loads the file into a fresh set and expects the two to agree.
    std::unique_ptr<simpleNamedDataSet> round_trip(const simpleNamedDataSet& set) {
        // Every call writes to the same fixture path, so each save replaces the previous file.
        vek::save_xml(set, file);
        auto back = std::make_unique<simpleNamedDataSet>();
        vek::load_xml(*back, file);
        EXPECT_TRUE(same_set(set, *back));
        return back;
    }
};

// The exact bytes the writer must produce. Values come before nodes, the indent is two spaces per
// level, and quotes stay raw. The carriage return is written as a character reference while the
// newline stays raw.
const char* const expected_text =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<data_set version=\"1\">\n"
    "  <double key=\"d\">0.10000000000000001</double>\n"
    "  <empty key=\"e\"/>\n"
    "  <int key=\"i\">-42</int>\n"
    "  <string key=\"s\"> a &lt;b&gt; &amp; \"c\" 'd'&#13;\n"
    "x </string>\n"
    "  <node key=\"empty node\"/>\n"
    "  <node key=\"project\">\n"
    "    <string key=\"file\">/p/a.xml</string>\n"
    "    <node key=\"sens_paint\">\n"
    "      <int key=\"roi_x1\">3</int>\n"
    "    </node>\n"
    "  </node>\n"
    "</data_set>\n";

TEST_F(DataSetXml, WritesTheExpectedTextAndReadsItBack) {
    simpleNamedDataSet set;
    vek::set_entry(set, "d", 0.1);
    // Calling `value` alone creates an entry with no value, which is written as `<empty>`.
    set.value("e");
    vek::set_entry(set, "i", -42);
    vek::set_entry<std::string>(set, "s", " a <b> & \"c\" 'd'\r\nx ");
    // The trailing slash names a node, so this creates an empty node, written self-closing.
    set.node("empty node/");
    vek::set_entry<std::string>(set, "project/file", "/p/a.xml");
    vek::set_entry(set, "project/sens_paint/roi_x1", 3);

    auto back = round_trip(set);
    EXPECT_EQ(read_file(file), expected_text);
    // An XML parser turns a raw carriage return into a newline, so only the `&#13;` reference lets
    // the `\r` come back intact.
    EXPECT_EQ(vek::get_value<std::string>(back->value("s")), " a <b> & \"c\" 'd'\r\nx ");
}

TEST_F(DataSetXml, RoundTripsEveryNumberExactly) {
    // These values hit the edge cases: both signs of zero, a subnormal, the extremes, the
    // neighbour of 1, both infinities and NaNs of both signs.
    const double doubles[] = {0.1,
                              -0.0,
                              0.0,
                              1.0 / 3.0,
                              std::acos(-1.0),
                              -2.5e-310,  // subnormal
                              DBL_MIN,
                              DBL_MAX,
                              -DBL_MAX,
                              std::nextafter(1.0, 2.0),
                              123456789012345678.0,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN()};
    const int ints[] = {0, 1, -1, INT_MAX, INT_MIN};
    simpleNamedDataSet set;
    // `n` runs on across both loops, so the keys stay unique: d0 to d14, then i15 to i19.
    int n = 0;
    for (double d : doubles) vek::set_entry(set, "d" + std::to_string(n++), d);
    for (int i : ints) vek::set_entry(set, "i" + std::to_string(n++), i);
    // `round_trip` does the checking, and its returned set is not needed.
    round_trip(set);
}

TEST_F(DataSetXml, RoundTripsAnyStringAndAnyKey) {
    // These texts include ones that XML text cannot carry directly, yet each must come back byte
    // for byte, both as a value and as a name.
    const std::string texts[] = {"",
                                 " ",
                                 "  leading and trailing  ",
                                 "<&>\"' ",
                                 "]]>",
                                 "line\nline\r\nline\rend\n",
                                 "\ttab\t",
                                 "\xc3\xbc \xe2\x82\xac \xf0\x9d\x84\x9e",  // two-, three- and four-byte UTF-8
                                 "&amp; &#13; &lt;",
                                 std::string("nul\0inside", 10),
                                 "\x01\x1f control",
                                 "\xff\xfe not UTF-8",
                                 "\xc3",          // cut sequence
                                 "\xc0\xaf",      // overlong
                                 "\xed\xa0\x80",  // surrogate
                                 "\xef\xbf\xbe",  // U+FFFE
                                 "\x7f\xc2\x85",  // DEL and NEL, allowed in XML 1.0
                                 std::string(10000, 'x') + "\n"};
    simpleNamedDataSet set;
    int n = 0;
    for (const std::string& t : texts) {
        vek::set_entry<std::string>(set, "s" + std::to_string(n++), t);
        // An empty text cannot be a key, and a slash would split the text into a path, so such
        // texts are stored only as values.
        if (t.empty() || t.find('/') != std::string::npos) continue;
        vek::set_entry<std::string>(set, t, t);  // the text as a key of its own
        // `n` has already been incremented, so the node for `texts[k]` holds k + 1.
        vek::set_entry(set.node(t), "n", n);     // and as a node name
    }
    auto back = round_trip(set);
    // Only the s-keyed values are checked by hand here, because `same_set` in `round_trip` already
    // compared every key and node.
    for (n = 0; n < static_cast<int>(std::size(texts)); ++n)
        EXPECT_EQ(vek::get_value<std::string>(back->value("s" + std::to_string(n))), texts[n]) << n;
}

TEST_F(DataSetXml, AKeyMayBeBothAValueAndANode) {
    simpleNamedDataSet set;
    vek::set_entry(set, "a", 1);
    // This creates node "a" beside the value "a". The test shows that values and nodes with the
    // same name must both survive the file.
    vek::set_entry(set, "a/a", 2.0);
    round_trip(set);
}

TEST_F(DataSetXml, LoadingReplacesTheNodesContent) {
    simpleNamedDataSet saved;
    vek::set_entry(saved, "new", 1);
    vek::set_entry(saved, "both", 2.5);
    vek::save_xml(saved, file);

    simpleNamedDataSet set;
    vek::set_entry<std::string>(set, "old", "gone");
    vek::set_entry<std::string>(set, "both", "string before");
    vek::set_entry(set, "kept/x", 1);
    vek::set_entry(set, "project/other", 7);
    // Loading into a nested node replaces only that node's content: "other" disappears and "both"
    // becomes a double.
    vek::load_xml(set.node("project/"), file);
    EXPECT_EQ(vek::get_value<int>(set.value("kept/x")), 1);  // outside the node: untouched
    EXPECT_TRUE(same_set(set.node("project/"), saved));
    EXPECT_FALSE(set.has_key("project/other"));

    // Loading into the root replaces everything, so "kept" and "old" are gone as well.
    vek::load_xml(set, file);
    EXPECT_TRUE(same_set(set, saved));
}

TEST_F(DataSetXml, TheProcessDataSetNodeRoundTrips) {
    // `vek_db` returns one set shared by the whole process. The "xml_test/" prefix keeps these
    // keys apart from other users of that set.
    vek::simpleNamedDataSet& db = vek::vek_db();
    vek::set_entry<std::string>(db, "xml_test/project/head/file", "/p/x.xml");
    vek::set_entry(db, "xml_test/project/sens_paint/roi_x1", 12);
    vek::save_xml(db.node("xml_test/project/", true), file.c_str());
    // The value is changed between save and load, so reading 12 back proves the load restored it.
    vek::set_entry(db, "xml_test/project/sens_paint/roi_x1", 99);
    vek::load_xml(db.node("xml_test/project/", true), file.c_str());
    EXPECT_EQ(vek::get_value<int>(db.value("xml_test/project/sens_paint/roi_x1")), 12);
    EXPECT_EQ(vek::get_value<std::string>(db.value("xml_test/project/head/file")), "/p/x.xml");
}

// Files written by hand or by other tools: line ends, comments, other encodings.
TEST_F(DataSetXml, ReadsWhatAPersonMightWrite) {
    // Each row pairs a file someone might write by hand with the int and string it must yield.
    const struct {
        const char* name;
        std::string text;
        int i;
        std::string s;
    } rows[] = {
        {"crlf line ends",
         "<?xml version=\"1.0\"?>\r\n<data_set version=\"1\">\r\n  <int key=\"i\">5</int>\r\n"
         "  <string key=\"s\">a\r\nb</string>\r\n</data_set>\r\n",
         5, "a\nb"},
        {"comments, blanks around numbers, CDATA",
         "<!-- saved by hand --><data_set version=\"1\"><!-- x -->\n<int key=\"i\"> 7 \n</int>"
         "<string key=\"s\"><![CDATA[<raw & text>]]> tail</string></data_set>",
         7, "<raw & text> tail"},
        {"comments and processing instructions before and inside the values",
         "<data_set version=\"1\"><int key=\"i\"><!-- count --><?pi x?>4<!-- y -->2</int>"
         "<string key=\"s\"><?pi?>a<!--b-->c<![CDATA[d]]><!-- e --></string></data_set>",
         42, "acd"},
        {"latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><data_set version=\"1\"><int key=\"i\">1</int>"
         "<string key=\"s\">caf\xe9</string></data_set>",
         1, "caf\xc3\xa9"},
        {"byte order mark and character references",
         "\xef\xbb\xbf<data_set version=\"1\"><int key=\"i\">-3</int><string key=\"s\">&#x1D11E;&#65;</string>"
         "</data_set>",
         -3,
         "\xf0\x9d\x84\x9e"
         "A"},
    };
    for (const auto& r : rows) {
        write_file(file, r.text);
        simpleNamedDataSet set;
        // `ASSERT` ends the loop at the first row that throws, so later rows are not run against a
        // failed load.
        ASSERT_NO_THROW(vek::load_xml(set, file)) << r.name;
        EXPECT_EQ(vek::get_value<int>(set.value("i")), r.i) << r.name;
        EXPECT_EQ(vek::get_value<std::string>(set.value("s")), r.s) << r.name;
    }
}

// A file the reader refuses leaves the set exactly as it was.
void expect_refused(const std::string& text, const std::string& file, const char* why) {
    // The set holds both a value and a nested node, so a failed load must keep both levels intact.
    simpleNamedDataSet set;
    vek::set_entry(set, "before", 1);
    vek::set_entry<std::string>(set, "node/text", "unchanged");
    // Serializing to text gives an exact picture of keys, types and values to compare after the
    // load.
    std::string snapshot = vek::data_set_to_xml(set);
    write_file(file, text);
    EXPECT_THROW(vek::load_xml(set, file), vek::FileError) << why;
    EXPECT_EQ(vek::data_set_to_xml(set), snapshot) << why;
}

// The root and version are valid, so each row wrapped this way can fail only because of its body.
std::string wrapped(const std::string& body) { return "<data_set version=\"1\">" + body + "</data_set>"; }

TEST_F(DataSetXml, RefusesMalformedFilesAndKeepsTheSet) {
    // Each row breaks a single rule. The DOCTYPE rows check that entities and external definitions
    // are refused rather than expanded or fetched.
    const struct {
        const char* why;
        std::string text;
    } rows[] = {
        {"empty file", ""},
        {"not XML", "key=value\n"},
        {"no root element", "<?xml version=\"1.0\"?>"},
        {"unclosed root", "<data_set version=\"1\"><int key=\"i\">1</int>"},
        {"another root", "<project version=\"1\"/>"},
        {"no version", "<data_set/>"},
        {"unknown version", "<data_set version=\"2\"/>"},
        {"unknown root attribute", "<data_set version=\"1\" x=\"1\"/>"},
        {"unknown element", wrapped("<float key=\"f\">1</float>")},
        {"unknown attribute", wrapped("<int key=\"i\" unit=\"mm\">1</int>")},
        {"encoding on an int", wrapped("<int key=\"i\" encoding=\"hex\">31</int>")},
        {"unknown encoding", wrapped("<string key=\"s\" encoding=\"base64\">QQ==</string>")},
        {"no key", wrapped("<int>1</int>")},
        {"empty key", wrapped("<int key=\"\">1</int>")},
        {"key with a slash", wrapped("<int key=\"a/b\">1</int>")},
        {"node name with a slash", wrapped("<node key=\"a/b\"/>")},
        {"key and key_hex", wrapped("<int key=\"a\" key_hex=\"61\">1</int>")},
        {"odd hex key", wrapped("<int key_hex=\"616\">1</int>")},
        {"bad hex key", wrapped("<int key_hex=\"zz\">1</int>")},
        {"bad hex text", wrapped("<string key=\"s\" encoding=\"hex\">0g</string>")},
        {"duplicate key", wrapped("<int key=\"i\">1</int><double key=\"i\">1</double>")},
        {"duplicate node", wrapped("<node key=\"n\"/><node key=\"n\"/>")},
        {"int with letters", wrapped("<int key=\"i\">12x</int>")},
        {"int out of range", wrapped("<int key=\"i\">2147483648</int>")},
        {"int as a double", wrapped("<int key=\"i\">1.5</int>")},
        {"int with a plus sign", wrapped("<int key=\"i\">+1</int>")},
        {"empty int", wrapped("<int key=\"i\"></int>")},
        {"cut double", wrapped("<double key=\"d\">1.5e</double>")},
        {"double with a comma", wrapped("<double key=\"d\">1,5</double>")},
        {"element inside a value", wrapped("<string key=\"s\">a<b/>c</string>")},
        {"text between entries", wrapped("stray<int key=\"i\">1</int>")},
        {"text in empty", wrapped("<empty key=\"e\">x</empty>")},
        {"undeclared entity", wrapped("<string key=\"s\">&nbsp;</string>")},
        {"control character reference", wrapped("<string key=\"s\">&#1;</string>")},
        {"bytes that are not UTF-8", wrapped("<string key=\"s\">\xff</string>")},
        {"internal entity", "<!DOCTYPE data_set [<!ENTITY e \"x\">]>" + wrapped("<string key=\"s\">&e;</string>")},
        {"entity expansion",
         "<!DOCTYPE data_set [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>" +
             wrapped("<string key=\"s\">&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</string>")},
        {"external entity", "<!DOCTYPE data_set [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" +
                                wrapped("<string key=\"s\">&e;</string>")},
        {"external document type", "<!DOCTYPE data_set SYSTEM \"http://127.0.0.1:9/d.dtd\">" + wrapped("")},
    };
    // Every row starts from a fresh set inside `expect_refused`.
    for (const auto& r : rows) expect_refused(r.text, file, r.why);
}

TEST_F(DataSetXml, RefusesEveryTruncationOfAGoodFile) {
    std::string good = expected_text;
    // Every prefix is tried, from the empty file upward.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::string part = good.substr(0, cut);
        // Only blanks after the root's end tag may go without changing the content.
        if (good.compare(cut, std::string::npos, std::string(good.size() - cut, '\n')) == 0) break;
        // `expected_text` ends in a single newline, so the loop stops at cut = size - 1. Prefixes
        // of length 0 to size - 2 must all be refused.
        expect_refused(part, file, ("cut at " + std::to_string(cut)).c_str());
    }
}

TEST_F(DataSetXml, NestingDepthIsLimitedBothWays) {
    std::string path;
    // The path holds exactly `data_set_xml_max_depth` nested nodes before the value, which is the
    // deepest allowed, and it must round-trip.
    for (int i = 0; i < vek::data_set_xml_max_depth; ++i) path += "n/";
    simpleNamedDataSet set;
    vek::set_entry(set, path + "x", 1);
    round_trip(set);

    std::string too_deep = dir.file("deep.xml");
    // This adds one level more than the limit. The save must fail and must leave no file at its
    // own target path.
    set.node(path + "n/");
    EXPECT_THROW(vek::save_xml(set, too_deep), vek::FileError);
    EXPECT_FALSE(std::filesystem::exists(too_deep));

    std::string body;
    // The reader gets the same limit plus one in nesting, even though the tags are properly
    // closed.
    for (int i = 0; i <= vek::data_set_xml_max_depth; ++i) body += "<node key=\"n\">";
    for (int i = 0; i <= vek::data_set_xml_max_depth; ++i) body += "</node>";
    expect_refused(wrapped(body), file, "too deep");
    body.clear();
    // 100000 opening tags with no closing ones must be refused, whether for depth or for
    // truncation.
    for (int i = 0; i < 100000; ++i) body += "<node key=\"n\">";
    expect_refused(wrapped(body), file, "deep and cut");
}

TEST_F(DataSetXml, MissingUnreadableOrUnnamedFiles) {
    simpleNamedDataSet set;
    vek::set_entry(set, "k", 1);
    // The four loads cover a missing file, a folder, a null name and an empty name.
    EXPECT_THROW(vek::load_xml(set, dir.file("missing.xml")), vek::FileError);
    EXPECT_THROW(vek::load_xml(set, dir.path().string()), vek::FileError);
    EXPECT_THROW(vek::load_xml(set, static_cast<const char*>(nullptr)), vek::FileError);
    EXPECT_THROW(vek::load_xml(set, ""), vek::FileError);
    EXPECT_THROW(vek::save_xml(set, static_cast<const char*>(nullptr)), vek::FileError);
    EXPECT_THROW(vek::save_xml(set, ""), vek::FileError);
    // None of the failed loads may touch the set.
    EXPECT_EQ(vek::get_value<int>(set.value("k")), 1);
}

TEST_F(DataSetXml, SaveIntoAMissingFolderFails) {
    simpleNamedDataSet set;
    vek::set_entry(set, "k", 1);
    std::string target = dir.file("no such folder/set.xml");
    try {
        vek::save_xml(set, target);
        FAIL() << "no error";
    } catch (const vek::FileError& e) {
        // The exact message is part of what the test expects from the writer.
        EXPECT_STREQ(e.msg, "Can't open file for writing!");
    }
    // Saving must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no such folder")));
}

TEST_F(DataSetXml, SaveReplacesTheFileAtomically) {
    simpleNamedDataSet set;
    vek::set_entry(set, "k", 1);
    write_file(file, "old content");
    round_trip(set);
    // Nothing is left beside the target.
    int entries = 0;
    // Any entry other than the target would be a file left over from saving.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path() == file ? 0 : 1;
    EXPECT_EQ(entries, 0);

    // A target that cannot be replaced stays as it was, and nothing is left beside it.
    std::string folder = dir.file("folder.xml");
    // A non-empty folder in the target's place cannot be replaced by the new file.
    std::filesystem::create_directory(folder);
    write_file(folder + "/inside", "x");
    EXPECT_THROW(vek::save_xml(set, folder), vek::FileError);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(read_file(folder + "/inside"), "x");
    entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    // The two entries are set.xml from the round trip above and folder.xml itself, so nothing else
    // was left behind.
    EXPECT_EQ(entries, 2);
}

TEST_F(DataSetXml, ReadOnlyFolderFailsWithoutTouchingTheOldFile) {
    // Root ignores permission bits, so the save would succeed and the test would mean nothing.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    std::string folder = dir.file("ro");
    std::filesystem::create_directory(folder);
    std::string target = folder + "/set.xml";
    write_file(target, "old");
    // With read and execute only, nothing can be created in the folder, so the save must fail and
    // the old file must remain.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    simpleNamedDataSet set;
    vek::set_entry(set, "k", 1);
    EXPECT_THROW(vek::save_xml(set, target), vek::FileError);
    // Write permission is restored before reading the file, and so that the temporary folder can
    // be removed afterwards.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(read_file(target), "old");
}

TEST_F(DataSetXml, AFileTheUserMayNotWriteIsRefusedAndStays) {
    lumeter_test::open_folder_to_all(dir.path().string());
    write_file(file, "old");
    ::chmod(file.c_str(), 0444);
    simpleNamedDataSet set;
    vek::set_entry(set, "k", 1);
    // 0: refused with the writer's error, 1: saved.
    const int code = lumeter_test::run_unprivileged([&] {
        try {
            vek::save_xml(set, file);
            return 1;
        } catch (const vek::FileError& e) {
            // 2 marks a `FileError` with a different message, so the wrong failure cannot pass for
            // code 0.
            return std::string(e.msg) == "Can't open file for writing!" ? 0 : 2;
        }
    });
    // The helper reports when it could not drop root, and the test is skipped instead of failing.
    if (code == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests cannot drop root here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(file), "old");
}

TEST_F(DataSetXml, OnlyTheNamedDataSetIsSupported) {
    // This type fulfils the interface by forwarding to a `simpleNamedDataSet`. Saving and loading
    // still throw `AlgoError`, so the check is on the set's concrete type, not on what it can do.
    struct other_set : vek::dataSetInterface {
        vek::simpleNamedDataSet inner;
        vek::dataSetInterface& node(const std::string& path, bool create) override { return inner.node(path, create); }
        vek::valueNode& value(const std::string& key, bool create) override { return inner.value(key, create); }
        bool has_key(const std::string& key) const override { return inner.has_key(key); }
    } other;
    EXPECT_THROW(vek::save_xml(other, file), vek::AlgoError);
    EXPECT_THROW(vek::load_xml(other, file), vek::AlgoError);
}

TEST_F(DataSetXml, ThreadsStartTheParserAndReadAtOnce) {
    // Each test runs in a process of its own, so the threads race to start Xerces.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Four threads run twenty parses each, so 80 matching results are expected.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&good] {
            // The threads call `ensure_xerces` at the same time, and the parser must come up
            // correctly despite the race.
            vek::ensure_xerces();
            for (int i = 0; i < 20; ++i) {
                simpleNamedDataSet set;
                vek::data_set_from_xml(expected_text, set);
                // Parsing and writing happen in memory, with no file involved. The text must come
                // back exactly as it went in.
                if (vek::data_set_to_xml(set) == expected_text) ++good;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 80);
}

TEST_F(DataSetXml, ParseErrorsAreLogged) {
    lumeter_test::log_capture log;
    // The `int` element is closed by `</data_set>`, so the mismatched end tag is a parse error.
    write_file(file, "<data_set version=\"1\"><int key=\"i\">1</data_set>");
    simpleNamedDataSet set;
    EXPECT_THROW(vek::load_xml(set, file), vek::FileError);
    bool reported = false;
    for (const auto& r : log.records())
        reported = reported || (r.level == 4 && r.text.find("XML data set, line 1") == 0);
    EXPECT_TRUE(reported);
}

}  // namespace

namespace {

// Both names exist but are not regular files: a character device and a folder. Each load must
// throw and leave "keep" as it was.
TEST(DataSetXmlFiles, NonRegularFilesAreRefused) {
    lumeter_test::temp_dir dir;
    vek::simpleNamedDataSet set;
    vek::set_entry(set, "keep", 1);
    for (const std::string& name : {std::string("/dev/zero"), dir.path().string()}) {
        EXPECT_THROW(vek::load_xml(set, name), vek::FileError) << name;
        EXPECT_EQ(vek::get_value<int>(set.value("keep")), 1);
    }
}

}  // namespace
