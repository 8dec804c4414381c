#include "markersImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>

#include <sys/stat.h>

#include "comma_locale.h"
#include "markers_io.h"
#include "round_trip_values.h"
#include "stream_markers.h"
#include "test_support.h"
#include "vek_convert.h"
#include "vek_errors.h"

using lumeter_test::read_file;
using lumeter_test::temp_dir;
using lumeter_test::write_file;

namespace {

struct expected_marker {
    double x, y, z;
    bool active;
    int id;
};

void expect_markers(const vek::markerSet& set, const std::vector<expected_marker>& expected) {
    ASSERT_EQ(set.count(), static_cast<int>(expected.size()));
    for (int i = 0; i < set.count(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = expected[static_cast<size_t>(i)];
        EXPECT_EQ(set.at(i).x, e.x);
        EXPECT_EQ(set.at(i).y, e.y);
        EXPECT_EQ(set.at(i).z, e.z);
        EXPECT_EQ(set.at(i).f, 0);
        EXPECT_EQ(set.at(i).active, e.active);
        EXPECT_EQ(set.at(i).id, e.id);
    }
}

// The (unit, line) a call raises as vek::FileError; ("", 0) when it raises none.
template <class Call>
std::pair<std::string, int> file_error_of(Call call) {
    try {
        call();
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "File error!");
        return {e.file, e.line};
    }
    return {"", 0};
}

// Writing the set to file (which is not there) is refused with a log record
// naming what the file cannot hold; no file is made, and one that is there
// stays as it was.
void expect_write_refused(const std::string& file, const vek::markerSet& set, const std::string& named) {
    lumeter_test::log_capture log;
    EXPECT_EQ(file_error_of([&] { write_markers(file, set); }), std::make_pair(std::string("markersImport"), 43));
    EXPECT_FALSE(std::filesystem::exists(file));
    bool logged = false;
    for (const std::string& text : log.texts()) logged = logged || text.find(named) != std::string::npos;
    EXPECT_TRUE(logged);
    write_file(file, "old");
    EXPECT_THROW(write_markers(file, set), vek::FileError);
    EXPECT_EQ(read_file(file), "old");
    std::filesystem::remove(file);
}

// A set as a reader leaves it when it must not touch it.
vek::markerSet sentinel_set() {
    vek::markerSet set;
    set.set_name("image");
    set.add(1, 2, 3, 0, true, 9);
    set.f_name = "cp";
    set.length_unit = "mm";
    return set;
}

struct TextMarkers : ::testing::Test {
    temp_dir dir;
};

TEST_F(TextMarkers, MptIsWrittenExactlyAndReadBack) {
    vek::markerSet set;
    set.add(10.5, 20, 0, 0);
    set.add(1234567.0, 0.000123456789, 1, 0);
    set.add(-1e-20, 3, 1, 0);
    std::string file = dir.file("m.mpt");
    {
        // Numbers in files do not follow the user's locale.
        lumeter_test::comma_locale comma;
        write_mpt_markers(file, set);
    }
    EXPECT_EQ(read_file(file),
              "10.5  20  0  0  0\n"
              "1234567  0.000123456789  0  0  1\n"
              "-1e-20  3  0  0  1\n");

    vek::markerSet back = sentinel_set();
    read_mpt_markers(file, back, 100);
    expect_markers(back, {{10.5, 20, 0, false, 1}, {1234567, 0.000123456789, 0, true, 2}, {-1e-20, 3, 0, true, 3}});
    EXPECT_EQ(back.get_name(), "image");
    EXPECT_TRUE(back.has_x && back.has_y);
    EXPECT_FALSE(back.has_z || back.has_f);
    EXPECT_EQ(back.f_name, "");
    EXPECT_EQ(back.length_unit, "");
}

TEST_F(TextMarkers, ReadingStopsAtTheFirstUnreadableTokenAndTakesCrLf) {
    std::string file = dir.file("m.mpt");
    write_file(file, "1 2 0 0 1\r\n3.5  4  0  0  0\r\n5 x 0 0 1\r\n7 8 0 0 1\r\n");
    vek::markerSet set;
    read_mpt_markers(file, set, 0);
    expect_markers(set, {{1, 2, 0, true, 1}, {3.5, 4, 0, false, 2}});
}

// The text readers read every number as the stream does: where it stops, what
// it takes for a number, what it refuses (which ends the reading) and the very
// bits of each value.
TEST_F(TextMarkers, NumbersReadAsAClassicStreamReadsThem) {
    std::vector<std::string> texts = {
        // Signs, points and exponents, whole and incomplete.
        "+1 -2 +0 -0 +1", "-0 +0 0 0 1", ".5 5. 0 0 1", "1.e5 .5e-3 0 0 1", "1E5 1e+05 00 007 1",
        "1e 2 0 0 1", "1e+ 2 0 0 1", "1e-x 2 0 0 1", ". 2 0 0 1", "- 2 0 0 1", "+ 2 0 0 1", "+-1 2 0 0 1",
        "1 2 + 0 1", "1 2 - 0 1", "1 2 0 0 +1", "1 2 0 0 -7",
        // A number ends where a stream ends it; the rest is the next field.
        "1.5.3 0 0 1", "1-2-3-4-5", "1e5e5 0 0 1", "1.5x 2 0 0 1", "1 2 0.5 0 1", "1 2 0 0 1x 3 4 0 0 1",
        "1,5 2 0 0 1", "0x10 2 0 0 1", "1 2 0x1 0 1",
        // Not numbers at all, for a stream.
        "inf 2 0 0 1", "nan 2 0 0 1", "infinity 2 0 0 1", std::string("1 2 0 0 1\n\0 3 4 0 0 1", 21),
        // Ranges: overflow ends the reading, underflow reads as the nearest value.
        "1e308 1.7976931348623157e308 0 0 1", "1.7976931348623158e308 2 0 0 1", "1.8e308 2 0 0 1",
        "-1e309 2 0 0 1", "1e99999 2 0 0 1", "1e-400 -1e-400 0 0 1", "4.9e-324 2.4e-324 0 0 1",
        "2.5e-324 2.2250738585072011e-308 0 0 1", "1e-99999 2 0 0 1",
        "1 2 2147483647 -2147483648 1", "1 2 2147483648 0 1", "1 2 0 -2147483649 1", "1 2 0 0 99999999999",
        // Digits beyond any precision, and long runs of zeros.
        "0.30000000000000004441 123456789012345678901234567890 0 0 1",
        "1.00000000000000011102230246251565404236316680908203125 2 0 0 1",
        "000000000000000000000000001.5 0.000000000000000000000000001 0 0 1",
        // White space of every kind between fields, and none at the end.
        "1\t2\v0\f0\r1\n3 4 0 0 0", "  1 2 0 0 1", "1 2 0 0 1 3 4 0 0", "1 2 0 0 1\n\n\n"};
    // Values as the writer writes them.
    std::string written;
    for (double v : lumeter_test::round_trip_doubles(1000)) written += to_text(v) + "  " + to_text(-v) + "  0  0  1\n";
    texts.push_back(written);

    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::string& text = texts[t];
        SCOPED_TRACE(t < texts.size() - 1 ? text : "written values");
        for (const bool triples : {false, true}) {
            const std::string file = dir.file(triples ? "n.apm" : "n.mpt");
            write_file(file, text);
            vek::markerSet set = sentinel_set();
            read_markers(file, set, 0);
            const std::vector<vek::marker> expected = lumeter_test::stream_markers(text, triples);
            ASSERT_EQ(set.count(), static_cast<int>(expected.size())) << (triples ? "apm" : "mpt");
            for (int i = 0; i < set.count(); ++i) {
                const vek::marker& got = set.at(i);
                const vek::marker& want = expected[static_cast<std::size_t>(i)];
                EXPECT_TRUE(lumeter_test::same_bits(got.x, want.x)) << i << ": " << got.x << " " << want.x;
                EXPECT_TRUE(lumeter_test::same_bits(got.y, want.y)) << i << ": " << got.y << " " << want.y;
                EXPECT_TRUE(lumeter_test::same_bits(got.z, want.z)) << i << ": " << got.z << " " << want.z;
                EXPECT_EQ(got.active, want.active) << i;
                EXPECT_EQ(got.id, want.id) << i;
            }
        }
    }
}

TEST_F(TextMarkers, InmRowsCountFromTheOtherEdge) {
    write_file(dir.file("m.InM"), "10 20 0 0 1\n0 0 0 0 2\n");
    vek::markerSet set;
    read_mpt_markers(dir.file("m.InM"), set, 100);
    expect_markers(set, {{10, 79, 0, true, 1}, {0, 99, 0, true, 2}});
}

TEST_F(TextMarkers, ApmReadsTriples) {
    write_file(dir.file("g.apm"), "1 2 3\n4.5 -5 6e2\n7 8\n");
    vek::markerSet set = sentinel_set();
    read_apm_markers(dir.file("g.apm"), set);
    expect_markers(set, {{1, 2, 3, true, 1}, {4.5, -5, 600, true, 2}});
    EXPECT_TRUE(set.has_x && set.has_y && set.has_z);
    EXPECT_FALSE(set.has_f);
    EXPECT_EQ(set.length_unit, "");
}

TEST_F(TextMarkers, DispatchChoosesByExtensionInAnyCase) {
    const std::string line = "10.5 20 0 0 0\n";
    struct row {
        const char* name;
        std::vector<expected_marker> expected;  // empty: set unchanged
    } rows[] = {
        {"a.MPT", {{10.5, 20, 0, false, 1}}},
        {"a.mpt", {{10.5, 20, 0, false, 1}}},
        {"a.INM", {{10.5, 79, 0, false, 1}}},
        {"a.Apm", {{10.5, 20, 0, true, 1}}},  // triples: 10.5 20 0, then 0 0 stops
        {"a.txt", {}},
        {"noextension", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(dir.file(r.name), line);
        vek::markerSet set = sentinel_set();
        read_markers(dir.file(r.name), set, 100);
        if (r.expected.empty())
            expect_markers(set, {{1, 2, 3, true, 9}});
        else
            expect_markers(set, r.expected);
    }
    vek::markerSet set = sentinel_set();
    read_markers("", set, 100);
    expect_markers(set, {{1, 2, 3, true, 9}});
}

TEST_F(TextMarkers, FailuresCarryTheirSitesAndKeepTheSet) {
    vek::markerSet set = sentinel_set();
    using site = std::pair<std::string, int>;
    EXPECT_EQ(file_error_of([&] { read_mpt_markers(dir.file("absent.mpt"), set, 1); }), site("markersImport", 50));
    EXPECT_EQ(file_error_of([&] { read_apm_markers(dir.file("absent.apm"), set); }), site("markersImport", 87));
    EXPECT_EQ(file_error_of([&] { read_markers(dir.file("absent.inm"), set, 1); }), site("markersImport", 29));
    EXPECT_EQ(file_error_of([&] { read_markers(dir.file("no/a.mpt"), set, 1); }), site("markersImport", 29));
    // A folder or a pipe under a marker file's name is no file: it is
    // refused, neither read as a file without markers nor waited on.
    std::filesystem::create_directory(dir.file("folder.mpt"));
    std::filesystem::create_directory(dir.file("folder.apm"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.mpt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.apm").c_str(), 0600), 0);
    for (const char* name : {"folder", "pipe"}) {
        const std::string base = dir.file(name);
        EXPECT_EQ(file_error_of([&] { read_mpt_markers(base + ".mpt", set, 1); }), site("markersImport", 50)) << name;
        EXPECT_EQ(file_error_of([&] { read_apm_markers(base + ".apm", set); }), site("markersImport", 87)) << name;
    }
    EXPECT_EQ(file_error_of([&] { write_mpt_markers(dir.file("no/a.mpt"), sentinel_set()); }),
              site("markersImport", 78));
    EXPECT_EQ(file_error_of([&] { write_markers(dir.file("no/a.mpt"), sentinel_set()); }), site("markersImport", 43));
    expect_markers(set, {{1, 2, 3, true, 9}});
    EXPECT_EQ(set.f_name, "cp");
}

TEST_F(TextMarkers, MissingFolderNeverLeadsToAFileInTheCurrentDirectory) {
    std::string stray = dir.file("a.mpt");
    write_file(stray, "5 6 0 0 1\n");
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    vek::markerSet set = sentinel_set();
    auto read = file_error_of([&] { read_markers("missing/a.mpt", set, 1); });
    auto written = file_error_of([&] { write_markers("missing/a.mpt", set); });
    std::filesystem::current_path(old);
    EXPECT_EQ(read.second, 29);
    EXPECT_EQ(written.second, 43);
    expect_markers(set, {{1, 2, 3, true, 9}});
    EXPECT_EQ(read_file(stray), "5 6 0 0 1\n");
}

TEST_F(TextMarkers, EmptySetCreatesNoFileButEmptiesAnExistingOne) {
    vek::markerSet empty;
    write_markers(dir.file("a.mpt"), empty);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.mpt")));
    write_markers(dir.file("a.mpt"), sentinel_set());
    EXPECT_EQ(read_file(dir.file("a.mpt")), "1  2  0  0  1\n");
    write_markers(dir.file("a.mpt"), empty);
    EXPECT_EQ(read_file(dir.file("a.mpt")), "");
    // Other extensions write nothing, and say so.
    EXPECT_FALSE(write_markers(dir.file("a.txt"), sentinel_set()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.txt")));
    EXPECT_FALSE(write_markers(dir.file("a.inm"), sentinel_set()));
    EXPECT_FALSE(write_markers("", sentinel_set()));
    EXPECT_TRUE(write_markers(dir.file("b.mpt"), empty));
}

// A marker file the user may not write is refused, although its folder
// would let it be replaced, and stays as it was.
TEST_F(TextMarkers, AFileTheUserMayNotWriteIsRefusedAndStays) {
    lumeter_test::open_folder_to_all(dir.path().string());
    for (const char* name : {"a.mrk", "a.mpt"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        write_file(file, "old");
        ::chmod(file.c_str(), 0444);
        // 0: refused with the dispatch's error, 1: written.
        const int code = lumeter_test::run_unprivileged([&] {
            const auto site = file_error_of([&] { write_markers(file, sentinel_set()); });
            return site == std::pair<std::string, int>("markersImport", 43) ? 0 : site.second == 0 ? 1 : 2;
        });
        if (code == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests cannot drop root here";
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_file(file), "old");
    }
}

// A coordinate that is not finite cannot come back from either form (the
// text form would even stop reading at it), so the write is refused, the
// marker named, and the file left as it was.
TEST_F(TextMarkers, MarkersThatCannotReadBackAreRefusedAndNothingIsWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        const char* file;
        int coordinate;  // 0 x, 1 y, 2 z, 3 f of the second marker
        double value;
        const char* named;
    };
    const row rows[] = {
        {"a.mpt", 0, nan, "marker 2 has x = nan"}, {"a.mpt", 1, -inf, "marker 2 has y = -inf"},
        {"a.mrk", 0, nan, "marker 2 has x = nan"}, {"a.mrk", 1, inf, "marker 2 has y = inf"},
        {"a.mrk", 2, nan, "marker 2 has z = nan"}, {"a.mrk", 3, -inf, "marker 2 has f = -inf"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " " + r.named);
        const std::string file = dir.file(r.file);
        std::filesystem::remove(file);
        vek::markerSet set;
        set.add(1, 2, 0, 0, true, 1);
        set.add(3, 4, 0, 0, true, 2);
        set.add(7, 8, 0, 0, true, 3);
        if (std::string(r.file) == "a.mpt") set.has_z = set.has_f = false;
        double* target[] = {&set.at(1).x, &set.at(1).y, &set.at(1).z, &set.at(1).f};
        *target[r.coordinate] = r.value;
        EXPECT_NE(unwritable_markers_text(set, std::string(r.file) == "a.mpt").find(r.named), std::string::npos);
        expect_write_refused(file, set, r.named);
    }
    // The text form holds x and y only: what it does not hold does not stop it.
    vek::markerSet set;
    set.add(1, 2, nan, inf, true, 1);
    write_markers(dir.file("b.mpt"), set);
    vek::markerSet back;
    read_markers(dir.file("b.mpt"), back, 0);
    expect_markers(back, {{1, 2, 0, true, 1}});
}

// A unit or f name that an XML document cannot hold (a control character,
// bytes that are not UTF-8, a non-character) is refused with a message that
// names it, and nothing is written; one it can hold reads back exactly.
TEST_F(TextMarkers, MarkerTextsReadBackExactlyOrAreRefused) {
    struct row {
        const char* unit;
        bool has_f;
        const char* f_name;
        const char* named;  // in the refusal; null: written and read back
    } rows[] = {
        {"a\x01z", false, "", "length unit \"a\\x01z\" has characters a marker file cannot hold"},
        {"\xb5m", false, "", "length unit \"\\xb5m\""},
        {"m", true, "p\x1fq", "f name \"p\\x1fq\""},
        {"m", true, "caf\xe9", "f name \"caf\\xe9\""},
        {"m", true, "\xef\xbf\xbe", "f name \"\\xef\\xbf\\xbe\""},
        {"\xed\xa0\x80", false, "", "length unit \"\\xed\\xa0\\x80\""},
        {"\xc2\xb5m", true, "tab\tline\nret\r & <\"'>", nullptr},
        {" m ", true, "", nullptr},
        {"\xef\xbf\xbd", true, "\xf0\x9f\x98\x80", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.unit) + " / " + r.f_name);
        const std::string file = dir.file("t.mrk");
        std::filesystem::remove(file);
        vek::markerSet set;
        set.add(1, 2, 1, 1);
        set.add(3, 4, 0, 2);
        set.length_unit = r.unit;
        set.has_f = r.has_f;
        set.f_name = r.f_name;
        if (!r.named) {
            EXPECT_TRUE(write_markers(file, set));
            vek::markerSet back;
            read_markers(file, back, 0);
            EXPECT_EQ(back.length_unit, set.length_unit);
            EXPECT_EQ(back.f_name, set.f_name);
            EXPECT_EQ(back.count(), 2);
            continue;
        }
        EXPECT_NE(unwritable_markers_text(set, false).find(r.named), std::string::npos)
            << unwritable_markers_text(set, false);
        expect_write_refused(file, set, r.named);
        // The text form has no place for these texts: it writes the markers.
        EXPECT_TRUE(write_markers(dir.file("t.mpt"), set));
    }
}

// ---------------------------------------------------------------------------

// A file may have used the largest id: the next marker takes the smallest
// free one rather than overflowing.
TEST(MarkerSet, NextIdAfterTheLargestIdIsTheSmallestFreeOne) {
    vek::markerSet set;
    for (int id : {2, 1, INT32_MAX, 4}) set.add(vek::marker{0, 0, 0, 0, true, id});
    set.add(vek::marker{});
    EXPECT_EQ(set.at(4).id, 3);
    set.add(1, 2, 1, 0);
    EXPECT_EQ(set.at(5).id, 5);
}

TEST(MarkerSet, AtIsRangeChecked) {
    vek::markerSet set;
    set.add(1, 2, 1, 0);
    EXPECT_EQ(set.at(0).x, 1);
    for (int bad : {-1, 1, INT32_MAX}) {
        try {
            set.at(bad);
            ADD_FAILURE() << bad;
        } catch (const vek::IndexError& e) {
            EXPECT_EQ(e.code, 1);
        }
        const vek::markerSet& constant = set;
        EXPECT_THROW(constant.at(bad), vek::IndexError);
    }
}

// Marker text files that begin with a byte-order mark: behind a UTF-8 mark
// the first marker is read like the others; UTF-16 text is refused naming
// the encoding (read_markers turns it into its own error), the set kept.
class TextMarkersEncoding : public ::testing::TestWithParam<vek::text_encoding> {
protected:
    temp_dir dir;
};

TEST_P(TextMarkersEncoding, ReadAsWithoutAMarkOrRefused) {
    write_file(dir.file("m.mpt"), lumeter_test::in_encoding("1 2 0 0 1\r\n3.5  4  0  0  0\r\n", GetParam()));
    write_file(dir.file("g.apm"), lumeter_test::in_encoding("1 2 3\n4.5 -5 6e2\n", GetParam()));
    const std::function<void(vek::markerSet&)> reads[] = {
        [&](vek::markerSet& set) { read_mpt_markers(dir.file("m.mpt"), set, 0); },
        [&](vek::markerSet& set) { read_apm_markers(dir.file("g.apm"), set); },
    };
    if (!vek::readable_encoding(GetParam())) {
        for (const auto& read : reads) {
            vek::markerSet set = sentinel_set();
            try {
                read(set);
                ADD_FAILURE() << "read";
            } catch (const vek::FileError& e) {
                EXPECT_NE(std::string(e.msg).find(vek::encoding_name(GetParam())), std::string::npos) << e.msg;
            }
            expect_markers(set, {{1, 2, 3, true, 9}});
        }
        vek::markerSet set = sentinel_set();
        EXPECT_EQ(file_error_of([&] { read_markers(dir.file("m.mpt"), set, 0); }),
                  std::make_pair(std::string("markersImport"), markersImport_read_failed_line));
        expect_markers(set, {{1, 2, 3, true, 9}});
        return;
    }
    vek::markerSet set;
    reads[0](set);
    expect_markers(set, {{1, 2, 0, true, 1}, {3.5, 4, 0, false, 2}});
    read_markers(dir.file("m.mpt"), set, 0);
    expect_markers(set, {{1, 2, 0, true, 1}, {3.5, 4, 0, false, 2}});
    reads[1](set);
    expect_markers(set, {{1, 2, 3, true, 1}, {4.5, -5, 600, true, 2}});
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextMarkersEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

}  // namespace
