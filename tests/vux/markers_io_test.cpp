/*
 * Tests the mrk form of marker files: the exact XML that write_mrk_markers produces, bit-exact
 * round trips of every coordinate and of the unit and f-name texts, how read_mrk_markers turns
 * block text into values word by word as from_text reads them, and which inputs it refuses. A
 * refusal raises vek::GenericError and must leave the target set exactly as before, which
 * expect_same_markers checks field by field. error_of turns a throw into a value so each test can
 * inspect code, unit and line. The date comment on every written file is checked for shape and cut
 * away by without_date, so outputs can be compared literally.
 */
#include "markers_io.h"

#include <gtest/gtest.h>

#include <limits>

#include "markersImport.h"
#include "round_trip_values.h"
#include "test_support.h"
#include "vek_convert.h"
#include "vek_errors.h"

using lumeter_test::log_capture;
using lumeter_test::read_file;
using lumeter_test::temp_dir;
using lumeter_test::write_file;

namespace {

// The text of a written mrk file with its date line checked and cut out.
std::string without_date(const std::string& text) {
    // Written files start with an XML declaration and a comment holding a 17-character date,
    // MM/DD/YY HH:MM:SS. In the shape string each '9' stands for any digit, and every other
    // character must match itself.
    const std::string head = "<?xml version=\"1.0\"?>\n<!--";
    // MM/DD/YY HH:MM:SS
    const std::string shape = "99/99/99 99:99:99";
    const std::string tail = "-->\n";
    // Requiring more text than head, date and tail together keeps the substr below from starting
    // past the end of the text.
    bool ok = text.compare(0, head.size(), head) == 0 && text.size() > head.size() + shape.size() + tail.size() &&
              text.compare(head.size() + shape.size(), tail.size(), tail) == 0;
    for (size_t i = 0; ok && i < shape.size(); ++i) {
        char c = text[head.size() + i];
        ok = shape[i] == '9' ? (c >= '0' && c <= '9') : c == shape[i];
    }
    EXPECT_TRUE(ok) << text;
    // On a mismatch the whole text is returned, so the caller's literal comparison fails and
    // prints all of it.
    return ok ? text.substr(head.size() + shape.size() + tail.size()) : text;
}

// The four-argument add takes x, y, active and id, and an id of 0 takes the next free one. The
// written ids are therefore 1, 7 and 8, since 8 is the next id after the explicit 7.
vek::markerSet three_image_markers() {
    vek::markerSet set;
    set.set_name("image");
    set.add(10.5, 20, 1, 0);
    set.add(1234567.0, 0.000123456789, 0, 7);
    set.add(-3, 4e-7, 1, 0);
    return set;
}

// Set names are not compared, because reading renames the set after its file.
void expect_same_markers(const vek::markerSet& a, const vek::markerSet& b) {
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.at(i).x, b.at(i).x);
        EXPECT_EQ(a.at(i).y, b.at(i).y);
        EXPECT_EQ(a.at(i).z, b.at(i).z);
        EXPECT_EQ(a.at(i).f, b.at(i).f);
        EXPECT_EQ(a.at(i).active, b.at(i).active);
        EXPECT_EQ(a.at(i).id, b.at(i).id);
    }
    EXPECT_EQ(a.has_x, b.has_x);
    EXPECT_EQ(a.has_y, b.has_y);
    EXPECT_EQ(a.has_z, b.has_z);
    EXPECT_EQ(a.has_f, b.has_f);
    EXPECT_EQ(a.length_unit, b.length_unit);
    EXPECT_EQ(a.f_name, b.f_name);
}

// The error a call raises; code 0 when it raises none.
template <class Call>
vek::GenericError error_of(Call call) {
    try {
        call();
    } catch (const vek::GenericError& e) {
        return e;
    }
    return vek::GenericError("", 0, "", 0);
}

// dir is declared before file, so it is built first and file can take its path from it. Each test
// gets a fresh folder.
struct MrkFile : ::testing::Test {
    temp_dir dir;
    std::string file = dir.file("markers.mrk");
};

TEST_F(MrkFile, ImageMarkersAreWrittenExactlyAndReadBack) {
    vek::markerSet set = three_image_markers();
    write_mrk_markers(file, set);
    // Only the x, y, active and id blocks appear, with no LengthUnit, for a set built with the
    // four-argument add and no unit. Values sit four spaces apart, and 4e-7 is written as 4e-07.
    EXPECT_EQ(without_date(read_file(file)),
              "<ObjectMarkers>\n"
              "    <NodesNumber>3</NodesNumber>\n"
              "    <Function id=\"x\">\n"
              "        10.5    1234567    -3\n"
              "    </Function>\n"
              "    <Function id=\"y\">\n"
              "        20    0.000123456789    4e-07\n"
              "    </Function>\n"
              "    <Function id=\"active\">\n"
              "        1    0    1\n"
              "    </Function>\n"
              "    <Function id=\"id\">\n"
              "        1    7    8\n"
              "    </Function>\n"
              "</ObjectMarkers>");

    // back starts with a marker, a name and a unit of its own. After reading, all of them are
    // replaced, and the name becomes the file's path.
    vek::markerSet back;
    back.set_name("old");
    back.add(1, 2, 3, 4, true, 5);
    back.length_unit = "km";
    read_mrk_markers(file, back);
    EXPECT_EQ(back.get_name(), file);
    expect_same_markers(back, set);
}

// Every coordinate written reads back as the very value, in the XML form
// (x, y, z and f) and in the text form (x and y).
TEST_F(MrkFile, EveryCoordinateWrittenReadsBackExactly) {
    // Marker i holds values i, i+1, i+2 and i+3, wrapping around at the end of the list, so every
    // value from round_trip_doubles is tried in each of the four coordinates. z and f are compared
    // only for mrk, since the mpt text form keeps x and y alone.
    const std::vector<double> values = lumeter_test::round_trip_doubles();
    vek::markerSet set;
    set.has_z = set.has_f = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t n = values.size();
        set.add(values[i], values[(i + 1) % n], values[(i + 2) % n], values[(i + 3) % n], true,
                static_cast<int>(i + 1));
    }
    for (const char* name : {"all.mrk", "all.mpt"}) {
        SCOPED_TRACE(name);
        const std::string target = dir.file(name);
        ASSERT_TRUE(write_markers(target, set));
        vek::markerSet back;
        read_markers(target, back, 0);
        ASSERT_EQ(back.count(), set.count());
        const bool text_form = std::string(name) == "all.mpt";
        for (int i = 0; i < set.count(); ++i) {
            const vek::marker& w = set.at(i);
            const vek::marker& r = back.at(i);
            EXPECT_TRUE(lumeter_test::same_bits(r.x, w.x)) << i << ": " << to_text(w.x);
            EXPECT_TRUE(lumeter_test::same_bits(r.y, w.y)) << i << ": " << to_text(w.y);
            if (!text_form) {
                EXPECT_TRUE(lumeter_test::same_bits(r.z, w.z)) << i << ": " << to_text(w.z);
                EXPECT_TRUE(lumeter_test::same_bits(r.f, w.f)) << i << ": " << to_text(w.f);
            }
        }
    }
}

// A coordinate too large for a double is refused, not read as 0; the set
// keeps its markers.
TEST_F(MrkFile, ACoordinateTooLargeIsRefused) {
    // All three tokens lie beyond the largest double. The message names marker 2 and the token as
    // written, and the set keeps its single marker.
    for (const char* token : {"1e309", "-1.797693134862317e+308", "2e99999"}) {
        SCOPED_TRACE(token);
        write_file(file, std::string("<ObjectMarkers><NodesNumber>2</NodesNumber>"
                                     "<Function id=\"x\">1 ") +
                             token + "</Function><Function id=\"y\">3 4</Function></ObjectMarkers>");
        vek::markerSet set;
        set.add(5, 6, 1, 9);
        const vek::GenericError e = error_of([&] { read_mrk_markers(file, set); });
        EXPECT_NE(std::string(e.msg).find("marker 2 has x = " + std::string(token)), std::string::npos) << e.msg;
        EXPECT_NE(std::string(e.msg).find("too large"), std::string::npos) << e.msg;
        ASSERT_EQ(set.count(), 1);
        EXPECT_EQ(set.at(0).x, 5);
    }
    // What earlier versions wrote for -DBL_MAX reads as -DBL_MAX.
    write_file(file,
               "<ObjectMarkers><NodesNumber>1</NodesNumber><Function id=\"x\">-1.797693134862316e+308"
               "</Function></ObjectMarkers>");
    // The ...317 spelling is refused, while this ...316 spelling is accepted and lands on the
    // largest negative double.
    vek::markerSet set;
    read_mrk_markers(file, set);
    ASSERT_EQ(set.count(), 1);
    EXPECT_EQ(set.at(0).x, -std::numeric_limits<double>::max());
}

// Every value of a block reads as from_text reads its text alone, to the bit;
// a coordinate that from_text cannot take for being too large is refused,
// naming the marker and the text, and the set keeps its markers.
TEST_F(MrkFile, ValuesReadAsFromTextReadsTheirTexts) {
    // Each token becomes the only x word of a one-marker file. The list covers sign and exponent
    // fragments, hex, inf and nan, subnormal and overflow edges, overlong digit runs, and
    // non-ASCII bytes that cut a number short.
    std::vector<std::string> tokens = {
        "0", "-0", "+0", "12.5", "+12.5", ".5", "5.", "1e5", "1E+05", "007", "1e", "1e+", "1e-x", "2,5", "abc", "-",
        "+", ".", "+-1", "0x10", "inf", "-inf", "nan", "infinity", "1.5.3", "1-2", "1e5e5",
        // Subnormals, the smallest normal, and what lies beyond the smallest.
        "4.9e-324", "-4.9e-324", "2.4e-324", "2.5e-324", "2.2250738585072011e-308", "1e-400", "-1e-400", "1e-99999",
        // The largest and beyond: what earlier versions wrote for it reads as it.
        "1.7976931348623157e308", "-1.7976931348623157e308", "1.797693134862316e+308", "-1.797693134862316e+308",
        "1.7976931348623158e308", "1.797693134862317e+308", "1.8e308", "-1e309", "1e99999", "-2e99999",
        // More digits than a double holds.
        "0.30000000000000004441", "123456789012345678901234567890",
        "1.00000000000000011102230246251565404236316680908203125", "000000000000000000000000001.5",
        // Characters that are no part of a number end it ("é" in UTF-8).
        "12\xC3\xA9", "\xC3\xA9" "1", "1e999\xC3\xA9"};
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        write_file(file, "<ObjectMarkers><NodesNumber>1</NodesNumber><Function id=\"x\">" + token +
                             "</Function><Function id=\"y\">2</Function></ObjectMarkers>");
        vek::markerSet set = three_image_markers();
        // number_too_large decides which tokens must be refused, so no expectation in the list is
        // written by hand. A refusal carries code 4 and leaves the three markers untouched.
        if (number_too_large<double>(token)) {
            const vek::markerSet before = set;
            const vek::GenericError e = error_of([&] { read_mrk_markers(file, set); });
            EXPECT_EQ(e.code, 4);
            EXPECT_NE(std::string(e.msg).find("marker 1 has x = " + token + ", a number too large"), std::string::npos)
                << e.msg;
            expect_same_markers(set, before);
            continue;
        }
        read_mrk_markers(file, set);
        ASSERT_EQ(set.count(), 1);
        // Every other token must give the same bits as from_text with a default of 0.0, so an
        // unreadable word becomes 0 rather than ending the read.
        EXPECT_TRUE(lumeter_test::same_bits(set.at(0).x, from_text<double>(token, 0.0))) << set.at(0).x;
        EXPECT_EQ(set.at(0).y, 2);
    }

    // Written values, many in one block; and the active and id blocks with
    // texts of every kind.
    const std::vector<double> values = lumeter_test::round_trip_doubles(1000);
    // Flag and id texts, 13 and 9 entries long, cycle through 1000 markers, which varies their
    // pairings. Tabs, newlines and spaces are all used between values, so each must act as a
    // separator.
    std::vector<std::string> flags = {"1", "0", "01", "00", "+1", "-0", "-1", "2", "1x", "0x", "0.5", "x", "true"};
    std::vector<std::string> ids = {"5", "-5", "+5", "007", "2147483647", "-2147483648", "2147483648", "1e3", "x"};
    std::string xs, actives, numbers;
    for (std::size_t i = 0; i < values.size(); ++i) {
        xs += "\t" + to_text(values[i]);
        actives += "\n" + flags[i % flags.size()];
        numbers += " " + ids[i % ids.size()];
    }
    write_file(file, "<ObjectMarkers><NodesNumber>" + std::to_string(values.size()) + "</NodesNumber>" +
                         "<Function id=\"x\">" + xs + "</Function><Function id=\"active\">" + actives +
                         "</Function><Function id=\"id\">" + numbers + "</Function></ObjectMarkers>");
    vek::markerSet set;
    read_mrk_markers(file, set);
    ASSERT_EQ(set.count(), static_cast<int>(values.size()));
    for (int i = 0; i < set.count(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_TRUE(lumeter_test::same_bits(set.at(i).x, values[k])) << i << ": " << to_text(values[k]);
        // Unreadable flags default to true, and unreadable ids default to the marker's 1-based
        // position, i + 1.
        EXPECT_EQ(set.at(i).active, from_text<bool>(flags[k % flags.size()], true)) << flags[k % flags.size()];
        EXPECT_EQ(set.at(i).id, from_text<int>(ids[k % ids.size()], i + 1)) << ids[k % ids.size()];
    }

    // A word that a comment cuts is one word.
    write_file(file, "<ObjectMarkers><NodesNumber>2</NodesNumber><Function id=\"x\">1<!-- -->2 3</Function>"
                     "</ObjectMarkers>");
    // The comment joins "1" and "2" into the word 12, so the block holds exactly two values for a
    // count of 2.
    read_mrk_markers(file, set);
    ASSERT_EQ(set.count(), 2);
    EXPECT_TRUE(set.has_x);
    EXPECT_EQ(set.at(0).x, 12);
    EXPECT_EQ(set.at(1).x, 3);
}

// The six-argument add takes x, y, z, f, active and id, and ids of 0 are numbered 1 and 2. A unit
// adds a LengthUnit element after the count, and the f block carries the f name as its name
// attribute.
TEST_F(MrkFile, AllBlocksUnitAndFunctionNameRoundTrip) {
    vek::markerSet set;
    set.add(1, 2, 3, 0.5, true, 0);
    set.add(4, 5, 6, -0.25, false, 0);
    set.length_unit = "m";
    set.f_name = "cp";
    write_mrk_markers(file, set);
    EXPECT_EQ(without_date(read_file(file)),
              "<ObjectMarkers>\n"
              "    <NodesNumber>2</NodesNumber>\n"
              "    <LengthUnit>m</LengthUnit>\n"
              "    <Function id=\"x\">\n"
              "        1    4\n"
              "    </Function>\n"
              "    <Function id=\"y\">\n"
              "        2    5\n"
              "    </Function>\n"
              "    <Function id=\"z\">\n"
              "        3    6\n"
              "    </Function>\n"
              "    <Function id=\"f\" name=\"cp\">\n"
              "        0.5    -0.25\n"
              "    </Function>\n"
              "    <Function id=\"active\">\n"
              "        1    0\n"
              "    </Function>\n"
              "    <Function id=\"id\">\n"
              "        1    2\n"
              "    </Function>\n"
              "</ObjectMarkers>");
    vek::markerSet back;
    read_mrk_markers(file, back);
    expect_same_markers(back, set);
}

// Both the element text and the attribute value are escaped for <, >, & and ", and reading undoes
// the escaping exactly.
TEST_F(MrkFile, TextsThatXmlWouldTakeForMarkupAreEscaped) {
    vek::markerSet set = three_image_markers();
    set.has_f = true;
    set.f_name = "p<\"a&b\">";
    set.length_unit = "<mm> & \"cm\"";
    write_mrk_markers(file, set);
    std::string text = read_file(file);
    EXPECT_NE(text.find("<LengthUnit>&lt;mm&gt; &amp; &quot;cm&quot;</LengthUnit>"), std::string::npos);
    EXPECT_NE(text.find("<Function id=\"f\" name=\"p&lt;&quot;a&amp;b&quot;&gt;\">"), std::string::npos);
    vek::markerSet back;
    read_mrk_markers(file, back);
    expect_same_markers(back, set);
}

// Comments, processing instructions and CDATA sections inside the count,
// the unit and the blocks take nothing away: the file that says 3 markers
// gives 3, with every coordinate.
TEST_F(MrkFile, CommentsInstructionsAndCdataInsideElementsKeepTheirText) {
    // Four counts against four x blocks give 16 files. In the unit, the text around the comment
    // and the CDATA content join into "mm", and a CDATA section holding only a space still leaves
    // a count of 3.
    const char* const counts[] = {"<!-- count -->3", "<?n?>3<!-- c -->", "<![CDATA[3]]>", "<![CDATA[ ]]>3"};
    const char* const xs[] = {"<!-- x -->1 2 3", "<![CDATA[1 2]]> 3", "1<?pi?> 2 <![CDATA[3]]>", "1 2 <!-- -->3"};
    for (const char* count : counts)
        for (const char* x : xs) {
            SCOPED_TRACE(std::string(count) + " / " + x);
            write_file(file, std::string("<?xml version=\"1.0\"?>\n<ObjectMarkers><NodesNumber>") + count +
                                 "</NodesNumber><LengthUnit><!-- u -->m<![CDATA[m]]></LengthUnit>"
                                 "<Function id=\"x\">" +
                                 x +
                                 "</Function>"
                                 "<Function id=\"y\"><?pi?>4 5 6</Function>"
                                 "<Function id=\"active\"><!-- a -->1 0 1</Function>"
                                 "<Function id=\"id\">7 8<!-- i --> 9</Function></ObjectMarkers>");
            vek::markerSet back;
            read_mrk_markers(file, back);
            ASSERT_EQ(back.count(), 3);
            EXPECT_EQ(back.length_unit, "mm");
            EXPECT_TRUE(back.has_x);
            EXPECT_TRUE(back.has_y);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(back.at(i).x, 1 + i);
                EXPECT_EQ(back.at(i).y, 4 + i);
                EXPECT_EQ(back.at(i).active, i != 1);
                EXPECT_EQ(back.at(i).id, 7 + i);
            }
        }
}

// An XML 1.1 file may carry control characters as references: a unit or f
// name that the writer would refuse is refused on reading too, with a record
// naming it, and the markers stay as they were.
TEST_F(MrkFile, TextsTheWriterWouldRefuseAreRefusedOnReading) {
    // &#1; and &#x1F; are accepted by the parser because the declaration says XML 1.1. Once
    // decoded, they are the control characters the writer refuses, and the record shows them in \x
    // form.
    struct row {
        const char* unit;    // element text as written in the file
        const char* f_name;  // attribute value as written in the file
        const char* named;   // in the log record
    } rows[] = {
        {"a&#1;z", "p", "the length unit \"a\\x01z\""},
        {"m", "p&#x1F;q", "the f name \"p\\x1fq\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.named);
        write_file(file, std::string("<?xml version=\"1.1\"?><ObjectMarkers><NodesNumber>1</NodesNumber>"
                                     "<LengthUnit>") +
                             r.unit + "</LengthUnit><Function id=\"f\" name=\"" + r.f_name +
                             "\">2</Function></ObjectMarkers>");
        vek::markerSet back = three_image_markers();
        log_capture log;
        const vek::GenericError e = error_of([&] { read_mrk_markers(file, back); });
        EXPECT_EQ(e.code, 4);
        EXPECT_STREQ(e.file, "markers_io");
        bool logged = false;
        for (const std::string& text : log.texts()) logged = logged || text.find(r.named) != std::string::npos;
        EXPECT_TRUE(logged);
        expect_same_markers(back, three_image_markers());
    }
}

// FUNCTION with id Y is taken as y, so element names and id values match without regard to case.
// For a count of 3, the X block has 2 values, z has 4, and active and id have 2 each, so all of
// them are dropped. x falls back to 0, active to true and id to the 1-based position, while has_x
// and has_z stay false. With no f block, f_name is kept.
TEST_F(MrkFile, BlocksOfAnotherLengthFallBack) {
    write_file(file,
               "<?xml version=\"1.0\"?>\n<ObjectMarkers><NodesNumber>3</NodesNumber>"
               "<function ID=\"X\">1 2</function>"  // attribute name case matters, so no x block
               "<Function id=\"X\">1 2</Function>"
               "<FUNCTION id=\"Y\">7 8 9</FUNCTION>"
               "<Function id=\"z\">1 2 3 4</Function>"
               "<Function id=\"active\">0 0</Function>"
               "<Function id=\"id\">5 6</Function>"
               "</ObjectMarkers>");
    vek::markerSet back;
    back.f_name = "kept";
    read_mrk_markers(file, back);
    ASSERT_EQ(back.count(), 3);
    EXPECT_FALSE(back.has_x);
    EXPECT_TRUE(back.has_y);
    EXPECT_FALSE(back.has_z);
    EXPECT_FALSE(back.has_f);
    EXPECT_EQ(back.f_name, "kept");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.at(i).x, 0);
        EXPECT_EQ(back.at(i).y, 7 + i);
        EXPECT_TRUE(back.at(i).active);
        EXPECT_EQ(back.at(i).id, i + 1);
    }
}

// The count is read as 2 from " 2junk", ignoring what follows the digits. abc gives 0 and 2,5
// gives 2; the active word x falls back to true, and the id word q to position 1.
TEST_F(MrkFile, UnreadableTokensTakeTheirDefaults) {
    write_file(file,
               "<ObjectMarkers><NodesNumber> 2junk</NodesNumber>"
               "<Function id=\"x\">abc 2,5</Function>"
               "<Function id=\"active\">0 x</Function>"
               "<Function id=\"id\">q 9</Function>"
               "</ObjectMarkers>");
    vek::markerSet back;
    read_mrk_markers(file, back);
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.at(0).x, 0);
    EXPECT_EQ(back.at(1).x, 2);
    EXPECT_FALSE(back.at(0).active);
    EXPECT_TRUE(back.at(1).active);
    EXPECT_EQ(back.at(0).id, 1);
    EXPECT_EQ(back.at(1).id, 9);
    // With no markers, absent blocks have as many values as there are markers.
    write_file(file, "<ObjectMarkers/>");
    read_mrk_markers(file, back);
    EXPECT_EQ(back.count(), 0);
    EXPECT_TRUE(back.has_x && back.has_y && back.has_z && back.has_f);
}

TEST_F(MrkFile, MalformedFilesFailWithTheirSitesAndKeepTheMarkers) {
    // The first four rows fail in ioDOM at the sites given. The last three are refused by
    // markers_io, and a line of 0 means only their unit is checked. They cover a negative count, a
    // huge one, and a count far above the values supplied.
    struct row {
        const char* text;
        const char* unit;
        int line;
    } rows[] = {
        {"<ObjectMarkers><NodesNumber>1</NodesNumber>", "ioDOM", 189},
        {"", "ioDOM", 189},
        {"<ObjectMarkers>\xFF</ObjectMarkers>", "ioDOM", 189},
        {"<Markers><NodesNumber>1</NodesNumber></Markers>", "ioDOM", 200},
        {"<ObjectMarkers><NodesNumber>-1</NodesNumber></ObjectMarkers>", "markers_io", 0},
        {"<ObjectMarkers><NodesNumber>2000000000</NodesNumber></ObjectMarkers>", "markers_io", 0},
        {"<ObjectMarkers><NodesNumber>10000</NodesNumber>"
         "<Function id=\"x\">1 2 3</Function></ObjectMarkers>",
         "markers_io", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        write_file(file, r.text);
        vek::markerSet set = three_image_markers();
        const vek::markerSet before = set;
        log_capture log;
        ::testing::internal::CaptureStderr();
        vek::GenericError e = error_of([&] { read_mrk_markers(file, set); });
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(e.code, 4);
        EXPECT_STREQ(e.msg, "File error!");
        EXPECT_STREQ(e.file, r.unit);
        if (r.line) {
            EXPECT_EQ(e.line, r.line);
        }
        ASSERT_FALSE(log.texts().empty());
        // The last log record must contain the message followed by "in:" and the unit that raised
        // it, whichever layer that was.
        EXPECT_NE(log.texts().back().find(std::string("File error! in:") + r.unit + ":"), std::string::npos)
            << log.texts().back();
        expect_same_markers(set, before);

        // Through the dispatch the same file fails with one line.
        e = error_of([&] { read_markers(file, set, 100); });
        EXPECT_STREQ(e.file, "markersImport");
        EXPECT_EQ(e.line, 29);
        expect_same_markers(set, before);
    }
}

TEST_F(MrkFile, AbsentFileOnlyRenamesTheSet) {
    vek::markerSet set = three_image_markers();
    const vek::markerSet before = set;
    log_capture log;
    // A missing mrk file is no error: the set takes the path as its name, keeps its markers, and
    // exactly one level-1 record reports the missing file.
    read_mrk_markers(dir.file("absent.mrk"), set);
    EXPECT_EQ(set.get_name(), dir.file("absent.mrk"));
    expect_same_markers(set, before);
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, "File " + dir.file("absent.mrk") + " not exists");
}

// The set is named by the full name also when the folder is missing, so the
// name does not change its meaning when the current directory moves.
TEST_F(MrkFile, AbsentFileInAMissingFolderNamesTheSetByItsFullName) {
    auto old = std::filesystem::current_path();
    // The current directory moves to the temp folder so that a relative name resolves inside it.
    // It is restored before any check, so a failure cannot leave it moved.
    std::filesystem::current_path(dir.path());
    vek::markerSet set = three_image_markers();
    read_mrk_markers("missing/absent.mrk", set);
    vek::markerSet dispatched;
    // The dotted detour must give the same full name, so the name is made absolute and normalised
    // even though the folder does not exist.
    read_markers("missing/../missing/absent.mrk", dispatched, 0);
    std::filesystem::current_path(old);
    EXPECT_EQ(set.get_name(), dir.file("missing/absent.mrk"));
    EXPECT_EQ(dispatched.get_name(), dir.file("missing/absent.mrk"));
    expect_same_markers(set, three_image_markers());
}

TEST_F(MrkFile, EmptySetCreatesNoFileButEmptiesAnExistingOne) {
    vek::markerSet empty;
    // An empty set creates no file where none exists. Over an existing file it writes a count of 0
    // and empty active and id blocks, which read back as zero markers.
    write_mrk_markers(file, empty);
    EXPECT_FALSE(std::filesystem::exists(file));

    write_mrk_markers(file, three_image_markers());
    write_mrk_markers(file, empty);
    EXPECT_EQ(without_date(read_file(file)),
              "<ObjectMarkers>\n"
              "    <NodesNumber>0</NodesNumber>\n"
              "    <Function id=\"active\">\n"
              "    \n"
              "    </Function>\n"
              "    <Function id=\"id\">\n"
              "    \n"
              "    </Function>\n"
              "</ObjectMarkers>");
    vek::markerSet back = three_image_markers();
    read_mrk_markers(file, back);
    EXPECT_EQ(back.count(), 0);
}

TEST_F(MrkFile, MissingFolderFailsInsteadOfWritingElsewhere) {
    // Relative names resolve against the current directory: run from the
    // temp folder so that a stray file would show there.
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // All three writes must fail: the direct calls with markers_io's site and the dispatch with
    // its own. The folder must end empty, so no file or folder is created on the way.
    vek::GenericError direct = error_of([&] { write_mrk_markers("missing/markers.mrk", three_image_markers()); });
    vek::GenericError dispatched = error_of([&] { write_markers("missing/m.mrk", three_image_markers()); });
    vek::GenericError absolute = error_of([&] { write_mrk_markers(dir.file("no/m.mrk"), three_image_markers()); });
    std::filesystem::current_path(old);
    EXPECT_STREQ(direct.file, "markers_io");
    EXPECT_EQ(direct.line, 104);
    EXPECT_STREQ(dispatched.file, "markersImport");
    EXPECT_EQ(dispatched.line, 43);
    EXPECT_EQ(absolute.line, 104);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST_F(MrkFile, AFileReachingOutsideIsRefused) {
    write_file(dir.file("secret.txt"), "SECRET");
    // The DOCTYPE declares an external entity pointing at a local file. Reading must fail, and the
    // unit must stay empty, so the file's content never reaches the set.
    write_file(file,
               "<!DOCTYPE ObjectMarkers [<!ELEMENT ObjectMarkers ANY><!ELEMENT LengthUnit ANY>"
               "<!ENTITY e SYSTEM \"" +
                   dir.file("secret.txt") + "\">]><ObjectMarkers><LengthUnit>&e;</LengthUnit></ObjectMarkers>");
    vek::markerSet set = three_image_markers();
    ::testing::internal::CaptureStderr();
    vek::GenericError e = error_of([&] { read_markers(file, set, 10); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.line, 29);
    EXPECT_EQ(set.length_unit, "");
    EXPECT_EQ(set.count(), 3);
}

// An mrk file that begins with a byte-order mark, UTF-8 or UTF-16, is read
// in its encoding, through the dispatch too.
class MrkFileEncoding : public MrkFile, public ::testing::WithParamInterface<vek::text_encoding> {};

TEST_P(MrkFileEncoding, ReadInItsEncoding) {
    vek::markerSet set = three_image_markers();
    set.length_unit = "mm";
    write_mrk_markers(file, set);
    // The written file is re-encoded, with its byte-order mark, into the parameter's encoding.
    // Every encoding in the list must then read, both directly and through read_markers.
    write_file(file, lumeter_test::in_encoding(read_file(file), GetParam()));
    vek::markerSet back;
    read_mrk_markers(file, back);
    expect_same_markers(back, set);
    vek::markerSet dispatched;
    read_markers(file, dispatched, 0);
    expect_same_markers(dispatched, set);
}

INSTANTIATE_TEST_SUITE_P(Encodings, MrkFileEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

}  // namespace
