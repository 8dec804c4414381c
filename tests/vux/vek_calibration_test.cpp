/*
 * Tests the vek calibration table: temperature and pressure unit conversion, entry and table
 * defaults, copying, unit adjustment, and the list and csv file forms. Writes are checked byte for
 * byte against fixed texts, also under a decimal-comma locale, and a wide spread of doubles must
 * read back to the bit. Table-driven cases cover which layouts the readers accept, how each field
 * is parsed compared with strtod in the C locale, and which inputs raise vek::FileError with which
 * message. A refused read leaves the table unchanged, a refused write leaves the existing file
 * unchanged, and files starting with a byte-order mark are also covered.
 */
#include "vek_calibration.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>

#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "comma_locale.h"
#include "round_trip_values.h"
#include "test_support.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace fs = std::filesystem;
using lumeter_test::read_file;
using lumeter_test::write_file;
using vek::vek_cal_entry;
using vek::vek_calibration;

namespace {

// ---------------------------------------------------------------- units

TEST(ConvertTemperature, Table) {
    // One conversion per row, checked within an absolute tolerance because the Fahrenheit rows
    // pass through inexact offsets.
    struct row {
        double x;
        const char* unit;
        const char* new_unit;
        double expected;
        double tolerance;  // absolute
    };
    const row rows[] = {
        {20.0, "C", "K", 293.16, 1e-12},
        {293.16, "K", "C", 20.0, 1e-12},
        {273.16, "K", "C", 0.0, 1e-12},
        {32.0, "F", "C", 0.0, 1e-5},  // offsets 255.382222 and 273.16
        {100.0, "C", "F", 212.0, 1e-5},
        {540.0, "R", "K", 300.0, 1e-12},
        {300.0, "K", "R", 540.0, 1e-12},
        {491.67, "r", "f", 31.9820004, 1e-9},  // the scales are tied to 273.16 K, not 273.15 K
        {-40.0, "c", "k", 233.16, 1e-12},
        {12.5, "K", "k", 12.5, 0.0},
    };
    // The lowercase rows show that unit names match without regard to case, and the K to k row,
    // with tolerance 0, that converting a unit to itself returns the input exactly.
    for (const auto& r : rows)
        EXPECT_NEAR(convert_temperature(r.x, r.unit, r.new_unit), r.expected, r.tolerance)
            << r.x << " " << r.unit << " -> " << r.new_unit;
}

TEST(ConvertPressure, Table) {
    struct row {
        double x;
        const char* unit;
        const char* new_unit;
        double expected;
    };
    // Differently named units that share a factor convert one-to-one, such as mm_hg and torr or
    // psia and psi; 760 torr gives 101324.72 Pa, not exactly 101325.
    const row rows[] = {
        {1.0, "atm", "Pa", 100000.0},  // atm is taken as 100000 Pa, like bar
        {1.0, "bar", "atm", 1.0},
        {2.0, "kg/sm2", "Pa", 196133.0},
        {1.0, "kg/m2", "mm_h2o", 1.0},
        {10.0, "mm_hg", "torr", 10.0},
        {760.0, "torr", "pa", 101324.72},
        {3.0, "psia", "psi", 3.0},
        {3.0, "psi", "psia", 3.0},
        {1.0, "PSI", "Pa", 6894.76},
        {100000.0, "PA", "bar", 1.0},
        {1.0, "bar", "kg/sm2", 100000.0 / 98066.5},
        {1.0, "Kg/m2", "Pa", 9.80665},
        {101.325, "kPa", "Pa", 101325.0},
        {100000.0, "pa", "KPA", 100.0},
        {1.0, "bar", "kPa", 100.0},
    };
    for (const auto& r : rows)
        EXPECT_REL_NEAR(convert_pressure(r.x, r.unit, r.new_unit), r.expected, 1e-14)
            << r.unit << " -> " << r.new_unit;
}

TEST(ConvertUnits, UnknownNamesAreReportedAndCountAsKelvinOrPascal) {
    struct row {
        // The two converters share this signature, so one table can drive both.
        double (*convert)(double, const std::string, const std::string);
        const char* unit;
        const char* new_unit;
        double x, expected;
        const char* report;
    };
    // An unknown source or target name is treated as Pa or K: hPa to bar divides 100000 by 100000,
    // and C to deg gives 273.16. Each unknown name is reported once, with a message telling source
    // from target.
    const row rows[] = {
        {convert_pressure, "Pa", "xyz", 5.0, 5.0, "xyz: Incorrect new pressure unit\n"},
        {convert_pressure, "hPa", "bar", 100000.0, 1.0, "hPa: Incorrect pressure unit\n"},
        {convert_temperature, "Kelvin", "C", 273.16, 0.0, "Kelvin: Incorrect temperature unit\n"},
        {convert_temperature, "C", "deg", 0.0, 273.16, "deg: Incorrect new temperature unit\n"},
    };
    for (const auto& r : rows) {
        // stderr is captured per row so each row's report is compared on its own.
        testing::internal::CaptureStderr();
        EXPECT_NEAR(r.convert(r.x, r.unit, r.new_unit), r.expected, 1e-9);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.report);
    }
}

TEST(CalibrationTable, Defaults) {
    vek_cal_entry e;
    EXPECT_EQ(e.P, 0.0);
    EXPECT_EQ(e.T, 0.0);
    EXPECT_EQ(e.Lref, 1.0);
    EXPECT_EQ(e.Lsens, 1.0);
    EXPECT_TRUE(e.Iref.empty() && e.Isens.empty());
    // The constructor takes P, T, Isens, Lsens, Iref, Lref in that order, which every table built
    // below relies on.
    vek_cal_entry v(1.0, 2.0, "s.tif", 3.0, "r.tif", 4.0);
    EXPECT_EQ(v.P, 1.0);
    EXPECT_EQ(v.T, 2.0);
    EXPECT_EQ(v.Isens, "s.tif");
    EXPECT_EQ(v.Lsens, 3.0);
    EXPECT_EQ(v.Iref, "r.tif");
    EXPECT_EQ(v.Lref, 4.0);

    // A default table is single-channel, with pressure in Pa and temperature in K.
    vek_calibration c;
    EXPECT_TRUE(c.entries.empty());
    EXPECT_EQ(c.p_unit, "Pa");
    EXPECT_EQ(c.t_unit, "K");
    EXPECT_TRUE(c.reserved.empty());
    EXPECT_TRUE(c.single);
}

TEST(CalibrationTable, CopyAndClear) {
    vek_calibration c;
    c.entries.emplace_back(1.0, 2.0, "s.tif", 3.0, "r.tif", 4.0);
    c.p_unit = "bar";
    c.t_unit = "C";
    c.reserved = "x";
    c.single = false;
    vek_calibration copy(c);
    vek_calibration assigned;
    assigned = c;
    // Copy construction and assignment must both carry the points, both units, the reserved text
    // and the channel flag.
    for (const vek_calibration* t : {&copy, &assigned}) {
        ASSERT_EQ(t->entries.size(), 1u);
        EXPECT_EQ(t->entries[0].Iref, "r.tif");
        EXPECT_EQ(t->p_unit, "bar");
        EXPECT_EQ(t->t_unit, "C");
        EXPECT_EQ(t->reserved, "x");
        EXPECT_FALSE(t->single);
    }
    // clear empties only the points; units and channel flag stay as set.
    c.clear();
    EXPECT_TRUE(c.entries.empty());
    EXPECT_EQ(c.p_unit, "bar");
    EXPECT_EQ(c.t_unit, "C");
    EXPECT_FALSE(c.single);
}

TEST(CalibrationTable, AdjustUnits) {
    vek_calibration c;
    c.p_unit = "bar";
    c.t_unit = "C";
    c.entries.emplace_back(1.0, 20.0, "a.tif", 1.0, "", 1.0);
    c.entries.emplace_back(0.5, -10.0, "b.tif", 1.0, "", 1.0);
    // Names are matched without regard to case but stored as given; 1 bar becomes 100000 Pa, and
    // 20 C becomes 293.16 K because this code puts 0 C at 273.16 K.
    c.adjust_units("PA", "k");
    EXPECT_EQ(c.p_unit, "PA");  // kept as the caller wrote it
    EXPECT_EQ(c.t_unit, "k");
    EXPECT_REL_NEAR(c.entries[0].P, 100000.0, 1e-15);
    EXPECT_REL_NEAR(c.entries[0].T, 293.16, 1e-15);
    EXPECT_REL_NEAR(c.entries[1].P, 50000.0, 1e-15);
    EXPECT_REL_NEAR(c.entries[1].T, 263.16, 1e-15);

    testing::internal::CaptureStderr();
    // An unknown target is reported once per point, two here. It counts as Pa, so values already
    // in Pa stay as they were, and the name is still stored.
    c.adjust_units("xyz", "k");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "xyz: Incorrect new pressure unit\nxyz: Incorrect new pressure unit\n");
    EXPECT_EQ(c.p_unit, "xyz");
    EXPECT_REL_NEAR(c.entries[0].P, 100000.0, 1e-15);

    vek_calibration empty;
    testing::internal::CaptureStderr();
    // With no points nothing is converted, so even an unknown name is not reported, yet both units
    // are still replaced.
    empty.adjust_units("nonsense", "C");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(empty.p_unit, "nonsense");
    EXPECT_EQ(empty.t_unit, "C");
}

// ---------------------------------------------------------------- files

vek_calibration single_table() {
    vek_calibration c;
    c.p_unit = "bar";
    c.t_unit = "C";
    // The second name holds a comma, which the list form writes but csv refuses. Lref 0 and an
    // empty Iref match what a single-channel read gives back.
    c.entries.emplace_back(1.01325, 20.0, "img/a.tif", 1.0, "", 0.0);
    c.entries.emplace_back(0.5, -10.5, "b,1.tif", 1.0 / 3.0, "", 0.0);
    return c;
}

vek_calibration two_channel_table() {
    vek_calibration c;
    c.single = false;
    // Values of very different sizes and signs check the number text the writers produce, e.g.
    // 1e-5 written as 1e-05 and 6.02214076e23 as 6.02214076e+23.
    c.entries.emplace_back(101325.0, 293.15, "s1.tif", 1.5, "r1.tif", 2.0);
    c.entries.emplace_back(1e-5, 1234567.0, "s2.tif", 1.0, "r2.tif", 0.1);
    c.entries.emplace_back(-0.000123456789, 6.02214076e23, "s3.tif", 100.0, "r3.tif", 0.5);
    return c;
}

// One table and the exact text it must be written as, in list form or csv.
struct file_row {
    const char* name;
    vek_calibration (*table)();
    bool csv;
    const char* text;
};

// The list form is a signature line, a blank-separated header of Name,unit fields and one row per
// point; csv puts units in brackets and separates with commas. Iref and Lref columns appear only
// for two-channel tables, and an empty table writes just its header.
const file_row file_rows[] = {
    {"single list", single_table, false,
     "n251\nP,bar T,C Isens Lsens\n1.01325 20 img/a.tif 1\n0.5 -10.5 b,1.tif 0.3333333333333333\n"},
    {"two-channel list", two_channel_table, false,
     "n251\nP,Pa T,K Isens Lsens Iref Lref\n101325 293.15 s1.tif 1.5 r1.tif 2\n"
     "1e-05 1234567 s2.tif 1 r2.tif 0.1\n-0.000123456789 6.02214076e+23 s3.tif 100 r3.tif 0.5\n"},
    {"empty list", [] { return vek_calibration(); }, false, "n251\nP,Pa T,K Isens Lsens\n"},
    {"two-channel csv", two_channel_table, true,
     "P[Pa],T[K],Isens,Lsens,Iref,Lref\n101325,293.15,s1.tif,1.5,r1.tif,2\n"
     "1e-05,1234567,s2.tif,1,r2.tif,0.1\n-0.000123456789,6.02214076e+23,s3.tif,100,r3.tif,0.5\n"},
    {"empty csv", [] { return vek_calibration(); }, true, "P[Pa],T[K],Isens,Lsens\n"},
};

// What a table is after a write and a read: the same numbers, and
// single-channel points without reference image and factor 0.
vek_calibration as_read_back(vek_calibration c) {
    // A single-channel file has no reference columns, so each point reads back with an empty Iref
    // and Lref 0, whatever it held when written.
    for (auto& e : c.entries) {
        if (c.single) {
            e.Iref.clear();
            e.Lref = 0.0;
        }
    }
    return c;
}

// Compares exactly, with no tolerance, because the files must round-trip every number; the label
// and point index go into each failure.
void expect_same(const vek_calibration& got, const vek_calibration& expected, const char* what) {
    EXPECT_EQ(got.p_unit, expected.p_unit) << what;
    EXPECT_EQ(got.t_unit, expected.t_unit) << what;
    EXPECT_EQ(got.single, expected.single) << what;
    ASSERT_EQ(got.entries.size(), expected.entries.size()) << what;
    for (size_t i = 0; i < got.entries.size(); ++i) {
        const auto& g = got.entries[i];
        const auto& e = expected.entries[i];
        EXPECT_EQ(g.P, e.P) << what << " " << i;
        EXPECT_EQ(g.T, e.T) << what << " " << i;
        EXPECT_EQ(g.Isens, e.Isens) << what << " " << i;
        EXPECT_EQ(g.Lsens, e.Lsens) << what << " " << i;
        EXPECT_EQ(g.Iref, e.Iref) << what << " " << i;
        EXPECT_EQ(g.Lref, e.Lref) << what << " " << i;
    }
}

// Shared by the plain and the comma-locale test so both expect the same bytes.
void check_file_rows(const lumeter_test::temp_dir& dir) {
    for (const auto& r : file_rows) {
        const vek_calibration table = r.table();
        const std::string name = dir.file(r.csv ? "cal.csv" : "cal.cls");
        if (r.csv)
            table.save_csv_file(name);
        else
            table.save_file(name);
        EXPECT_EQ(read_file(name), r.text) << r.name;
        vek_calibration back;
        // The table read into starts with a stale unit and point, so the check also shows that a
        // load replaces units and entries rather than adding to them.
        back.p_unit = "old";
        back.entries.emplace_back();
        if (r.csv)
            back.load_csv_file(name);
        else
            back.load_file(name);
        expect_same(back, as_read_back(table), r.name);
    }
}

TEST(CalibrationFiles, WrittenByteForByteAndReadBack) {
    lumeter_test::temp_dir dir;
    check_file_rows(dir);
}

// Every number written reads back as the very value, in both file forms:
// pressures and temperatures over the whole double range, image factors over
// the range the reader takes (normal floats above 0).
TEST(CalibrationFiles, EveryNumberWrittenReadsBackExactly) {
    lumeter_test::temp_dir dir;
    // Pressures take the values in order and temperatures in reverse, so each value is tried in
    // both columns.
    const std::vector<double> values = lumeter_test::round_trip_doubles();
    std::vector<double> factors;
    for (double v : values) {
        const double f = std::fabs(v);
        // The readers take factors only as normal floats above 0, so only magnitudes from FLT_MIN
        // to FLT_MAX are kept, and both bounds are added to test the edges.
        if (f >= FLT_MIN && f <= FLT_MAX) factors.push_back(f);
    }
    factors.push_back(FLT_MIN);
    factors.push_back(FLT_MAX);
    vek_calibration table;
    // Two-channel, so the Iref and Lref columns are written and read too.
    table.single = false;
    for (std::size_t i = 0; i < values.size(); ++i)
        table.entries.emplace_back(values[i], values[values.size() - 1 - i], "s.tif", factors[i % factors.size()],
                                   "r.tif", factors[(i * 7) % factors.size()]);
    for (bool csv : {false, true}) {
        SCOPED_TRACE(csv ? "csv" : "list");
        const std::string name = dir.file(csv ? "cal.csv" : "cal.cls");
        if (csv)
            table.save_csv_file(name);
        else
            table.save_file(name);
        vek_calibration back;
        if (csv)
            back.load_csv_file(name);
        else
            back.load_file(name);
        ASSERT_EQ(back.entries.size(), table.entries.size());
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            const vek_cal_entry& w = table.entries[i];
            const vek_cal_entry& r = back.entries[i];
            EXPECT_TRUE(lumeter_test::same_bits(r.P, w.P)) << i << ": " << to_text(w.P) << " read as " << to_text(r.P);
            EXPECT_TRUE(lumeter_test::same_bits(r.T, w.T)) << i << ": " << to_text(w.T) << " read as " << to_text(r.T);
            // Factors are positive and finite by the filter above, so plain equality is enough for
            // them.
            EXPECT_EQ(r.Lsens, w.Lsens) << i;
            EXPECT_EQ(r.Lref, w.Lref) << i;
        }
    }
}

TEST(CalibrationFiles, SameBytesUnderACommaLocale) {
    // Under a decimal-comma process locale the writers must still produce the very same texts and
    // the readers read them back.
    lumeter_test::comma_locale guard;
    LUMETER_REQUIRE_COMMA_LOCALE(guard);
    lumeter_test::temp_dir dir;
    check_file_rows(dir);
}

// A file text with the units, channel flag and points it must read as.
struct read_row {
    const char* name;
    bool csv;
    const char* text;
    const char* p_unit;
    const char* t_unit;
    bool single;
    std::vector<vek_cal_entry> entries;
};

// Rows show that a missing field repeats the previous row's value, or gives an empty text or 0 on
// the first row. A line of blanks is skipped, while an empty line ends the list. In a csv header
// the unit is the text after the bracket with its last character dropped, whatever that character
// is: P[bar gives ba, T[Kx gives K, P[ gives nothing.
const read_row read_rows[] = {
    {"signature in capitals, columns in any order", false,
     "N251\nT,C P,bar Lsens Isens\n20 1.5 2 a.tif\n-5 0.25 0.5 b.tif\n", "bar", "C", true,
     {{1.5, 20.0, "a.tif", 2.0, "", 0.0}, {0.25, -5.0, "b.tif", 0.5, "", 0.0}}},
    {"Iref without Lref is single-channel", false, "n251\nP,Pa T,K Isens Lsens Iref\n1 2 s.tif 3 r.tif\n", "Pa", "K",
     true, {{1.0, 2.0, "s.tif", 3.0, "", 0.0}}},
    {"other columns are read and ignored", false,
     "n251\nP,Pa Note T,K Isens Lsens Lref Iref\n1 x 2 s.tif 3 4 r.tif\n", "Pa", "K", false,
     {{1.0, 2.0, "s.tif", 3.0, "r.tif", 4.0}}},
    {"extra tokens ignored, short rows repeat the previous row", false,
     "n251\nP,Pa T,K Isens Lsens\n1 2 a.tif 3 extra more\n4 5\n\t 6\n", "Pa", "K", true,
     {{1.0, 2.0, "a.tif", 3.0, "", 0.0}, {4.0, 5.0, "a.tif", 3.0, "", 0.0}, {6.0, 5.0, "a.tif", 3.0, "", 0.0}}},
    {"a short first row leaves empty texts and zeros",
     false,
     "n251\nLsens P,Pa T,K Isens\n7\n",
     "Pa",
     "K",
     true,
     {{0.0, 0.0, "", 7.0, "", 0.0}}},
    {"blank lines skipped, an empty line ends the list",
     false,
     "n251\nP,Pa T,K Isens Lsens\n1 2 a 3\n   \n4 5 b 6\n\n7 8 c 9\n",
     "Pa",
     "K",
     true,
     {{1.0, 2.0, "a", 3.0, "", 0.0}, {4.0, 5.0, "b", 6.0, "", 0.0}}},
    {"numbers in every notation a C reader takes",
     false,
     "n251\nP,Pa T,K Isens Lsens\n+1e5 -2.5E-1 a 16\n.5 3. b 2e1\n",
     "Pa",
     "K",
     true,
     {{100000.0, -0.25, "a", 16.0, "", 0.0}, {0.5, 3.0, "b", 20.0, "", 0.0}}},
    {"crlf line ends, a later column name overrides",
     false,
     "n251\r\nP,Pa T,K P,psi Isens Lsens\r\n1 2 3 a 4\r\n\r\n5 6 7 b 8\r\n",
     "psi",
     "K",
     true,
     {{3.0, 2.0, "a", 4.0, "", 0.0}}},
    {"last row without line end", false, "n251\nP,Pa T,K Isens Lsens\n1 2 a 3", "Pa", "K", true,
     {{1.0, 2.0, "a", 3.0, "", 0.0}}},
    {"only the header", false, "n251\nP,Pa T,K Isens Lsens", "Pa", "K", true, {}},
    {"csv units in brackets", true, "P[kg/sm2],T[F],Isens,Lsens\n1.5,70,a.tif,1\n", "kg/sm2", "F", true,
     {{1.5, 70.0, "a.tif", 1.0, "", 0.0}}},
    {"csv empty units", true, "P[,T[],Isens,Lsens\n1,2,a,3\n", "", "", true, {{1.0, 2.0, "a", 3.0, "", 0.0}}},
    {"csv blanks in the header, blanks and tabs in rows", true,
     "P[Pa] T[K], Isens , Lsens, Iref,Lref\n1 2\ta.tif, 3 ,b.tif,4\n", "Pa", "K", false,
     {{1.0, 2.0, "a.tif", 3.0, "b.tif", 4.0}}},
    {"csv header without closing bracket", true, "P[bar,T[Kx,Isens,Lsens\n", "ba", "K", true, {}},
};

TEST(CalibrationFiles, ReadCases) {
    lumeter_test::temp_dir dir;
    for (const auto& r : read_rows) {
        const std::string name = dir.file("in.txt");
        write_file(name, r.text);
        vek_calibration table;
        // The opposite channel flag and a stray point make sure the expected flag and entries can
        // only come from the file.
        table.single = !r.single;
        table.entries.emplace_back();
        if (r.csv)
            table.load_csv_file(name);
        else
            table.load_file(name);
        vek_calibration expected;
        expected.p_unit = r.p_unit;
        expected.t_unit = r.t_unit;
        expected.single = r.single;
        expected.entries = r.entries;
        expect_same(table, expected, r.name);
    }
}

// Every field is read as strtod reads it in the "C" locale, to the bit, and
// refused where strtod does not read it whole; in both file forms, and in
// the pressure column as in the factor columns.
TEST(CalibrationFiles, NumbersReadAsStrtodReadsThem) {
    // Ordinary decimals, the subnormal and overflow edges, hexadecimal forms, and malformed or
    // partly numeric strings; each expectation comes from strtod itself rather than a written-in
    // value.
    const char* const texts[] = {
        "0", "-0", "1", "-1", "0.1", ".5", "5.", "-.5e-2", "1e5", "1E5", "1.5e+3", "100000", "293.15",
        "123456789012345678901234567890", "0.30000000000000004", "9007199254740993",
        "2.2250738585072014e-308",  // least normal
        "2.2250738585072009e-308",  // greatest subnormal
        "4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",  // least subnormal, halfway
        "1e-400", "-1e-400",                                                               // below every subnormal
        "1.7976931348623157e308", "-1.7976931348623157e308", "1.7976931348623158e308",
        "1e309", "-1e309", "inf", "nan",  // not finite: refused by the check
        "+5", "+.5", "0x1p3", "0X10", "0x1.8p-1", "00012", "1e0400",
        "1e", "e5", "-", ".", "0x", "1.2.3", "5-", "12abc", "\v7"};
    // strtod_l with a C locale parses with a decimal point whatever the process locale; the locale
    // object is made once for the whole run.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    lumeter_test::temp_dir dir;
    for (const char* text : texts) {
        for (bool csv : {false, true}) {
            for (int column : {0, 3}) {  // P, and the factor Lsens
                SCOPED_TRACE(std::string(text) + (csv ? " csv" : " list") + " column " + std::to_string(column));
                char* end = nullptr;
                const double expected = strtod_l(text, &end, c_locale);
                // Whole means strtod consumed something and stopped at the end, so 12abc, stopping
                // at a, is refused.
                const bool whole = end != text && *end == '\0';
                // P takes any finite value, while Lsens must also lie from FLT_MIN to FLT_MAX;
                // 1e-400 reads as 0, which P accepts and the factor refuses.
                const bool accepted = whole && (column == 0 ? std::isfinite(expected)
                                                            : expected >= FLT_MIN && expected <= FLT_MAX);
                std::string fields[] = {"1", "2", "a.tif", "3"};
                fields[column] = text;
                const std::string sep = csv ? "," : " ";
                const std::string name = dir.file(csv ? "n.csv" : "n.cls");
                const std::string head = csv ? "P[Pa],T[K],Isens,Lsens\n" : "n251\nP,Pa T,K Isens Lsens\n";
                // A valid first row precedes the tested one, so a refusal must name the file's
                // third line in csv and its fourth in the list form, after signature and header.
                write_file(name, head + "1" + sep + "2" + sep + "b.tif" + sep + "4\n" + fields[0] + sep + fields[1] +
                                     sep + fields[2] + sep + fields[3] + "\n");
                vek_calibration table;
                try {
                    if (csv)
                        table.load_csv_file(name);
                    else
                        table.load_file(name);
                } catch (const vek::FileError& e) {
                    EXPECT_FALSE(accepted) << e.msg;
                    const std::string message = e.msg;
                    EXPECT_NE(message.find(csv ? "line 3" : "line 4"), std::string::npos) << message;
                    continue;
                }
                ASSERT_TRUE(accepted) << "read as " << to_text(table.entries.at(1).P);
                ASSERT_EQ(table.entries.size(), 2u);
                const double read = column == 0 ? table.entries[1].P : table.entries[1].Lsens;
                EXPECT_TRUE(lumeter_test::same_bits(read, expected)) << to_text(read) << " for " << to_text(expected);
            }
        }
    }
}

// The table is made room for before its rows are read: lines of separators
// alone, a row cut short by the end of the file and the empty line that ends
// the table give the points they always gave.
TEST(CalibrationFiles, RowsCountedBeforeTheReadGiveEveryPoint) {
    // Five thousand rows are enough for the count taken before the read to matter if it got any
    // line kind wrong.
    lumeter_test::temp_dir dir;
    const std::string name = dir.file("rows.cls");
    // Starts with a UTF-8 byte-order mark and uses CRLF line ends; after every thousandth row
    // comes a line of blanks and a tab, which is skipped and gives no point.
    std::string text = "\xEF\xBB\xBFn251\r\nP,Pa T,K Isens Lsens\r\n";
    for (int i = 0; i < 5000; ++i) {
        text += std::to_string(i) + " 2 i" + std::to_string(i) + ".tif 1\r\n";
        if (i % 1000 == 0) text += " \t \r\n";
    }
    // ended closes the table with an empty line, so the row after it is never read; cut ends on a
    // row without a line end, which still counts, giving 5001 points.
    const std::string ended = text + "\r\n7 7 never.tif 7\n";
    const std::string cut = text + "5000 3 last.tif 2";
    for (bool cut_short : {false, true}) {
        write_file(name, cut_short ? cut : ended);
        vek_calibration table;
        table.load_file(name);
        const std::size_t n = cut_short ? 5001u : 5000u;
        ASSERT_EQ(table.entries.size(), n);
        EXPECT_EQ(table.entries[4999].Isens, "i4999.tif");
        EXPECT_EQ(table.entries[4999].P, 4999.0);
        EXPECT_EQ(table.entries.back().Isens, n == 5001u ? "last.tif" : "i4999.tif");
        // The last point is single-channel, so it has no reference image and factor 0 like every
        // other.
        EXPECT_EQ(table.entries.back().Lref, 0.0);
        EXPECT_EQ(table.entries.back().Iref, "");
    }
}

TEST(CalibrationFiles, LongLinesAreReadWhole) {
    lumeter_test::temp_dir dir;
    vek_calibration table = two_channel_table();
    // Names thousands of characters long check that a line much longer than usual is written and
    // read whole in both forms.
    table.entries[1].Isens = std::string(3000, 's') + ".tif";
    table.entries[1].Iref = std::string(2000, 'r') + ".tif";
    for (bool csv : {false, true}) {
        const std::string name = dir.file(csv ? "long.csv" : "long.cls");
        vek_calibration back;
        if (csv) {
            table.save_csv_file(name);
            back.load_csv_file(name);
        } else {
            table.save_file(name);
            back.load_file(name);
        }
        expect_same(back, as_read_back(table), csv ? "csv" : "list");
    }
}

struct error_row {
    const char* name;
    bool csv;
    const char* text;  // nullptr: no file at all
    const char* message;
};

// Header errors differ by form: the list form checks the signature first, and even a blank after
// it fails there, while csv has no signature and fails on its field definitions. Bracketed units
// do not name columns in a list header.
const error_row error_rows[] = {
    {"missing list file", false, nullptr, "Error opening file for reading!"},
    {"missing csv file", true, nullptr, "Error opening file for reading!"},
    {"empty list file", false, "", "Wrong calibration file format, no signature!"},
    {"signature and a blank", false, "n251 \nP,Pa T,K Isens Lsens\n", "Wrong calibration file format, no signature!"},
    {"no signature", false, "P,Pa T,K Isens Lsens\n1 2 a 3\n", "Wrong calibration file format, no signature!"},
    {"signature only", false, "n251\n", "Wrong calibration file format, check field definitions!"},
    {"empty header", false, "n251\n\n1 2 a 3\n", "Wrong calibration file format, check field definitions!"},
    {"no Lsens", false, "n251\nP,bar T,C Isens Lref\n", "Wrong calibration file format, check field definitions!"},
    {"no pressure", false, "n251\nT,C Isens Lsens\n", "Wrong calibration file format, check field definitions!"},
    {"csv brackets in a list", false, "n251\nP[bar] T[C] Isens Lsens\n",
     "Wrong calibration file format, check field definitions!"},
    {"empty csv file", true, "", "Wrong calibration file format, check field definitions!"},
    {"no temperature in csv", true, "P[bar],Isens,Lsens\n", "Wrong calibration file format, check field definitions!"},
    {"no Isens in csv", true, "P[bar],T[C],Lsens\n", "Wrong calibration file format, check field definitions!"},
    // Values no calibration point can have; the line counts from the file's first.
    {"infinite pressure", false, "n251\nP,Pa T,K Isens Lsens\n1 2 a 3\ninf 2 b 3\n",
     "Wrong calibration value in line 4: P must be a finite number!"},
    {"pressure beyond double", false, "n251\nP,Pa T,K Isens Lsens\n1e999 2 a 3\n",
     "Wrong calibration value in line 3: P must be a finite number!"},
    {"NaN temperature in csv", true, "P[Pa],T[K],Isens,Lsens\n1,nan,a,3\n",
     "Wrong calibration value in line 2: T must be a finite number!"},
    {"minus infinite temperature", false, "n251\nP,Pa T,K Isens Lsens\n1 -INF a 3\n",
     "Wrong calibration value in line 3: T must be a finite number!"},
    {"zero factor after a blank line", false, "n251\nP,Pa T,K Isens Lsens\n1 2 a 3\n   \n4 5 b 0\n",
     "Wrong calibration value in line 5: Lsens must be a number greater than 0!"},
    {"negative factor", false, "n251\nP,Pa T,K Isens Lsens\n1 2 a -2e1\n",
     "Wrong calibration value in line 3: Lsens must be a number greater than 0!"},
    {"a short first row reaches no factor", false, "n251\nP,Pa T,K Isens Lsens\n7\n",
     "Wrong calibration value in line 3: Lsens must be a number greater than 0!"},
    {"NaN factor in csv", true, "P[Pa],T[K],Isens,Lsens\n1,2,a,NaN\n",
     "Wrong calibration value in line 2: Lsens must be a number greater than 0!"},
    {"negative reference factor in csv", true, "P[Pa],T[K],Isens,Lsens,Iref,Lref\n1,2,a,3,b,4\n1,2,a,3,b,-1\n",
     "Wrong calibration value in line 3: Lref must be a number greater than 0!"},
    {"infinite reference factor", false, "n251\nP,Pa T,K Isens Lsens Iref Lref\n1 2 a 3 b infinity\n",
     "Wrong calibration value in line 3: Lref must be a number greater than 0!"},
    // Fields that are not wholly numbers, named by line and column.
    {"a word for the pressure", false, "n251\nP,Pa T,K Isens Lsens\n1 2 a 3\nabc 2 b 3\n",
     "Wrong calibration value in line 4, column 1: P is not a number!"},
    {"a number followed by text", false, "n251\nT,C P,Pa Isens Lsens\n1.5x 2 a 3\n",
     "Wrong calibration value in line 3, column 1: T is not a number!"},
    {"a decimal comma in a list", false, "n251\nP,Pa T,K Isens Lsens\n1 2 a 2,5\n",
     "Wrong calibration value in line 3, column 4: Lsens is not a number!"},
    {"a word for the reference factor", false, "n251\nP,Pa T,K Isens Lsens Iref Lref\n1 2 a 3 b x\n",
     "Wrong calibration value in line 3, column 6: Lref is not a number!"},
    {"a word for the temperature in csv", true, "P[Pa],T[K],Isens,Lsens\n1,2,a,3\n4,warm,b,3\n",
     "Wrong calibration value in line 3, column 2: T is not a number!"},
    {"trailing text on a factor in csv", true, "P[Pa],T[K],Isens,Lsens,Iref,Lref\n1,2,a,2e1q,b,1\n",
     "Wrong calibration value in line 2, column 4: Lsens is not a number!"},
    // Factors that single precision would turn into 0 or infinity.
    {"factor below single precision", false, "n251\nP,Pa T,K Isens Lsens\n1 2 a 1e-300\n",
     "Wrong calibration value in line 3: Lsens is too small or too large for an image factor!"},
    {"factor beyond single precision in csv", true, "P[Pa],T[K],Isens,Lsens,Iref,Lref\n1,2,a,3,b,1e39\n",
     "Wrong calibration value in line 2: Lref is too small or too large for an image factor!"},
};

// A rejected file leaves the whole table as it was, its units included.
TEST(CalibrationFiles, ReadErrorsLeaveTheTableUnchanged) {
    lumeter_test::temp_dir dir;
    // A directory named as the file must also be refused; it is checked after the rows.
    fs::create_directory(dir.file("folder"));
    for (const auto& r : error_rows) {
        const std::string name = dir.file("bad.txt");
        // Any file from the previous row is removed so a row without text really has no file.
        fs::remove(name);
        if (r.text) write_file(name, r.text);
        vek_calibration table = two_channel_table();
        // Compared after the failed load, this copy shows that units, channel flag and every point
        // are left as they were.
        const vek_calibration before = table;
        try {
            if (r.csv)
                table.load_csv_file(name);
            else
                table.load_file(name);
            ADD_FAILURE() << r.name << ": no error";
        } catch (const vek::FileError& e) {
            EXPECT_STREQ(e.msg, r.message) << r.name;
            // Every refusal carries the same source tag and code, checked on each row.
            EXPECT_STREQ(e.file, "vuxStr");
            EXPECT_EQ(e.code, 4);
        }
        expect_same(table, before, r.name);
    }
    vek_calibration table;
    // A directory and a named pipe given as the file must fail with FileError rather than be read.
    EXPECT_THROW(table.load_file(dir.file("folder")), vek::FileError);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);  // never waited on
    EXPECT_THROW(table.load_file(dir.file("pipe")), vek::FileError);
    EXPECT_THROW(table.load_csv_file(dir.file("pipe")), vek::FileError);
}

TEST(CalibrationFiles, WriteErrors) {
    lumeter_test::temp_dir dir;
    const std::string existing = dir.file("cal.cls");
    write_file(existing, "old contents\n");

    // Each refused save must throw and leave the existing file's old contents, so a failed write
    // never truncates it first.
    auto expect_refused = [&](const vek_calibration& table, bool csv, const char* message) {
        try {
            if (csv)
                table.save_csv_file(existing);
            else
                table.save_file(existing);
            ADD_FAILURE() << "no error, expected " << message;
        } catch (const vek::FileError& e) {
            EXPECT_STREQ(e.msg, message);
            EXPECT_STREQ(e.file, "vuxStr");
        }
        EXPECT_EQ(read_file(existing), "old contents\n");
    };
    const char* bad_name = "Image name cannot be saved: it is empty or holds a separator!";
    const char* bad_unit = "Unit name cannot be saved: it holds a separator!";

    struct name_row {
        const char* isens;
        const char* iref;
        bool single;
        bool csv;
    };
    // A blank, tab or line break in a name is refused in the list form, a comma in csv, and an
    // empty name in both; Iref is checked only in two-channel tables.
    const name_row refused[] = {
        {"my image.tif", "r.tif", true, false}, {"a\tb.tif", "r.tif", true, false},
        {"a,b.tif", "r.tif", true, true},       {"s.tif", "r 1.tif", false, false},
        {"s.tif", "r,1.tif", false, true},      {"", "r.tif", true, false},
        {"s.tif", "", false, true},             {"line\nbreak.tif", "r.tif", true, false},
    };
    for (const auto& r : refused) {
        vek_calibration table;
        table.single = r.single;
        table.entries.emplace_back(1.0, 2.0, r.isens, 1.0, r.iref, 1.0);
        expect_refused(table, r.csv, bad_name);
    }
    // What the readers refuse is not written.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double P, T, Lsens, Lref;
        bool single;
        const char* message;
    } values[] = {
        {inf, 2, 1, 1, true, "Calibration point 1 cannot be saved: P = inf must be a finite number!"},
        {1, -inf, 1, 1, false, "Calibration point 1 cannot be saved: T = -inf must be a finite number!"},
        {1, std::nan(""), 1, 1, true, "Calibration point 1 cannot be saved: T = nan must be a finite number!"},
        {1, 2, 0, 1, true, "Calibration point 1 cannot be saved: Lsens = 0 must be a number greater than 0!"},
        {1, 2, 1, 1e39, false,
         "Calibration point 1 cannot be saved: Lref = 1e+39 is too small or too large for an image factor!"},
    };
    // Each bad value sits in the second point after a good one, so the message must count points
    // from 1 and name point 2.
    for (const auto& v : values)
        for (bool csv : {false, true}) {
            vek_calibration table;
            table.single = v.single;
            table.entries.emplace_back(1.0, 2.0, "s.tif", 1.0, "r.tif", 1.0);
            table.entries.emplace_back(v.P, v.T, "s.tif", v.Lsens, "r.tif", v.Lref);
            std::string message = v.message;
            // Replaces the seven characters of "point 1" in the expected message.
            message.replace(message.find("point 1"), 7, "point 2");
            expect_refused(table, csv, message.c_str());
        }
    vek_calibration unit_table;
    // A blank in a unit name is refused in the list form, a comma in csv.
    unit_table.p_unit = "kg m";
    expect_refused(unit_table, false, bad_unit);
    unit_table.p_unit = "a,b";
    expect_refused(unit_table, true, bad_unit);

    // Single-channel tables do not write the reference name.
    vek_calibration single;
    // The reference name holds a blank, which the list form would refuse, yet the save succeeds
    // because the single-channel layout has no Iref column.
    single.entries.emplace_back(1.0, 2.0, "s.tif", 1.0, "never written", 1.0);
    single.save_file(existing);
    EXPECT_EQ(read_file(existing), "n251\nP,Pa T,K Isens Lsens\n1 2 s.tif 1\n");

    try {
        // A path through a directory that does not exist fails when opening, before anything is
        // written.
        single.save_csv_file(dir.file("no/such/dir/cal.csv"));
        ADD_FAILURE() << "no error";
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "Error opening file for writing!");
    }
}

// Lists and tables that begin with a byte-order mark: behind a UTF-8 mark
// the signature and the first column are found as in a file without one;
// UTF-16 is refused naming the encoding, the table left as it was.
class CalibrationFileEncoding : public ::testing::TestWithParam<vek::text_encoding> {};

TEST_P(CalibrationFileEncoding, ReadsAsWithoutAMarkOrRefuses) {
    lumeter_test::temp_dir dir;
    for (const auto& r : read_rows) {
        const std::string name = dir.file("in.txt");
        write_file(name, lumeter_test::in_encoding(r.text, GetParam()));
        vek_calibration table;
        table.p_unit = "bar";
        // The table holds a unit and a point unlike every row, so a refused read that changed
        // anything is caught.
        table.entries.emplace_back(1.0, 2.0, "kept.tif", 3.0, "", 0.0);
        const vek_calibration before = table;
        auto load = [&] { r.csv ? table.load_csv_file(name) : table.load_file(name); };
        // readable_encoding picks the branch; a refusal must name the encoding somewhere in its
        // message, not match a fixed text.
        if (!vek::readable_encoding(GetParam())) {
            try {
                load();
                ADD_FAILURE() << r.name << ": read";
            } catch (const vek::FileError& e) {
                EXPECT_NE(std::string(e.msg).find(vek::encoding_name(GetParam())), std::string::npos) << e.msg;
            }
            expect_same(table, before, r.name);
            continue;
        }
        load();
        vek_calibration expected;
        expected.p_unit = r.p_unit;
        expected.t_unit = r.t_unit;
        expected.single = r.single;
        expected.entries = r.entries;
        expect_same(table, expected, r.name);
    }
}

// One instance per entry of text_file_encodings, each named by encoding_test_name.
INSTANTIATE_TEST_SUITE_P(Encodings, CalibrationFileEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

}  // namespace
