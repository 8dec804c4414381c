/*
 * Tests the reader and writer of paint calibration files. read_paint_file fills a
 * vek::paintFeatures record from an ini-like text of form 2.51, 2.5 or 2.0, write_paint_file saves
 * a record, and paint_version_last_read reports the form of the last read. Each test writes input
 * bytes into the fixture's temporary folder, calls the reader or writer, and compares both the
 * record and the exact file bytes with what is expected. The version last read is process-wide
 * state shared by all calls, so it is cleared around every test and before every round-trip case.
 * Refused input must leave both the record and the file untouched.
 */
#include "paint_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>
#include "vux_test_records.h"

#include <sys/stat.h>
#include <unistd.h>

#include "comma_locale.h"
#include "round_trip_values.h"
#include "test_support.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace fs = std::filesystem;
using lumeter_test::read_file;
using lumeter_test::write_file;

namespace {

using lumeter_test::copy_test_description;
using lumeter_test::sample_paint;

// sample_paint in form 2.51, as the writer lays it out.
const char* const sample_2_51 =
    "[head]\n"
    "version=2.51\n"
    "[paint]\n"
    "gamma11=0,5\n"
    "gamma21=1\n"
    "gamma31=0\n"
    "gamma12=0,25\n"
    "gamma22=-1,5e-05\n"
    "gamma32=0\n"
    "gamma13=0\n"
    "gamma23=0\n"
    "gamma33=3\n"
    "default_pressure_unit=Pa\n"
    "normalizing_pressure=100000\n"
    "minimal_pressure=20000\n"
    "maximal_pressure=150000\n"
    "tolerance_pressure=50\n"
    "default_temperature_unit=C\n"
    "normalizing_temperature=20\n"
    "minimal_temperature=10,5\n"
    "maximal_temperature=40\n"
    "tolerance_temperature=0,5\n"
    "[test]\n"
    "type=double\n"
    "list_file=cal.cls\n"
    "sens_camera_file=s.cam\n"
    "refe_camera_file=r.cam\n"
    "dark_sens_file=ds.tif\n"
    "dark_refe_file=dr.tif\n";

// The keys of the two older forms, with the given decimal separator.
std::string old_form_keys(char point) {
    // The keys are written with points, and each point is then swapped for the separator, so with
    // ',' the line "-1.5e-05" becomes "-1,5e-05"; no key or unit holds a point, so only the
    // numbers change.
    std::string t =
        "Gamma11=0.5\n"
        "Gamma21=1\n"
        "Gamma31=0\n"
        "Gamma12=0.25\n"
        "Gamma22=-1.5e-05\n"
        "Gamma32=0\n"
        "Gamma13=0\n"
        "Gamma23=0\n"
        "Gamma33=3\n"
        "Pressure Unit=Pa\n"
        "Normalizing Pressure=100000\n"
        "Minimal Pressure=20000\n"
        "Maximal Pressure=150000\n"
        "Temperature Unit=C\n"
        "Normalizing Temperature=20\n"
        "Minimal Temperature=10.5\n"
        "Maximal Temperature=40\n";
    for (char& c : t)
        if (c == '.') c = point;
    return t;
}

// Inserts '\r' before each '\n'. After an insert at pos the '\n' sits at pos+1, so stepping by 2
// resumes past it: "a\nb\n" becomes "a\r\nb\r\n". A step of 1 would find the same '\n' again
// without end.
std::string crlf(std::string text) {
    for (size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; pos += 2) text.insert(pos, "\r");
    return text;
}

// Clearing the version last read in both SetUp and TearDown keeps the form one test read from
// steering how another test writes.
class PaintFile : public ::testing::Test {
protected:
    void SetUp() override { set_paint_version_last_read(""); }
    void TearDown() override { set_paint_version_last_read(""); }
    lumeter_test::temp_dir dir;
};

// One file form: the bytes found on disk, the version the reader must report, and the exact bytes
// left after the record read from it is written back.
struct round_trip_case {
    const char* name;
    std::string input;    // the file as it is found
    const char* version;  // the paint version last read afterwards
    std::string written;  // the same file after writing the record back
};

std::vector<round_trip_case> round_trip_cases() {
    // The 2.5 form is told by its capitalised head, "[Head]" with "Version=2.5", and by its
    // [Ravazi] section.
    const std::string ravazi = "[Head]\nVersion=2.5\n[Ravazi]\n";
    // In form_2_51 the writer turns CRLF into '\n' and the point in "0.25" into "0,25", and it
    // keeps the comment line. In form_2_5 the head becomes version=2.51, the old keys stay, and
    // the [paint] and [test] sections of sample_2_51 follow them. In form_2_0 the whole of
    // sample_2_51 follows the [Calibration] section.
    return {
        // 2.51 with Windows line ends, a comment, points and commas mixed.
        {"form_2_51",
         crlf("; paint of model 7\n" +
              std::string(sample_2_51).replace(std::string(sample_2_51).find("0,25"), 4, "0.25")),
         "2.51", "; paint of model 7\n" + std::string(sample_2_51)},
        // 2.5 with decimal commas: the record names a list, which only 2.51
        // holds, so the file takes that form; the old keys stay.
        {"form_2_5", ravazi + old_form_keys(','), "2.5",
         "[Head]\nversion=2.51\n[Ravazi]\n" + old_form_keys(',') +
             std::string(sample_2_51).substr(std::string("[head]\nversion=2.51\n").size())},
        // 2.0 with decimal points: written back as 2.51, the old section kept.
        {"form_2_0", "[Calibration]\n" + old_form_keys('.'), "2.0",
         "[Calibration]\n" + old_form_keys('.') + sample_2_51},
    };
}

TEST_F(PaintFile, EachFormReadsAndWritesBackAsTheVersionRuleSays) {
    for (const round_trip_case& c : round_trip_cases()) {
        SCOPED_TRACE(c.name);
        set_paint_version_last_read("");
        const std::string file = dir.file(std::string(c.name) + ".clb");
        write_file(file, c.input);

        // The older forms carry no tolerances and no test: those stay.
        const vek::paintFeatures sample = sample_paint();
        // The record is primed before the read because the old forms hold no tolerances and no
        // test part, and the reader keeps whatever the record already has for keys that are
        // absent. Without this, EXPECT_EQ against the sample would fail for the 2.0 and 2.5 cases.
        vek::paintFeatures read;
        read.tolerance_pressure = sample.tolerance_pressure;
        read.tolerance_temperature = sample.tolerance_temperature;
        copy_test_description(read);
        read_paint_file(file, read);
        EXPECT_EQ(read, sample);
        EXPECT_EQ(paint_version_last_read(), c.version);

        // The same record is written back to the same file, so the file's form and the version
        // last read decide the layout checked against c.written.
        write_paint_file(file, read);
        EXPECT_EQ(read_file(file), c.written);

        // A fresh record is read from the written file, so every value it has must come from the
        // file. gamma22 is gamma[1][1], and "-1,5e-05" must read as exactly -1.5e-5.
        vek::paintFeatures again;
        read_paint_file(file, again);
        EXPECT_EQ(again.gamma[1][1], -1.5e-5);
        again.tolerance_pressure = sample.tolerance_pressure;
        again.tolerance_temperature = sample.tolerance_temperature;
        copy_test_description(again);
        EXPECT_EQ(again, sample);
    }
}

TEST_F(PaintFile, NewFileInForm251) {
    const std::string file = dir.file("new.clb");
    // A file that does not exist yet is written in the current form. The write also sets the
    // version last read to "2.51".
    write_paint_file(file, sample_paint());
    EXPECT_EQ(read_file(file), sample_2_51);
    EXPECT_EQ(paint_version_last_read(), "2.51");
    vek::paintFeatures back;
    read_paint_file(file, back);
    EXPECT_EQ(back, sample_paint());
}

TEST_F(PaintFile, MissingTestSectionGivesDoubleAndEmptyNames) {
    const std::string file = dir.file("p.clb");
    // The file has no [test] section and holds only gamma11, so the test fields are reset, gamma11
    // becomes 2, and every other number keeps the sample's value.
    write_file(file, "[head]\nversion=2.51\n[paint]\ngamma11=2\n");
    vek::paintFeatures p = sample_paint();
    // test_type starts false so that the check shows the missing section sets it to true
    // ("double"), rather than leaving it unchanged.
    p.test_type = false;
    read_paint_file(file, p);
    EXPECT_TRUE(p.test_type);
    EXPECT_EQ(p.list_file, "");
    EXPECT_EQ(p.sens_camera_file, "");
    EXPECT_EQ(p.refe_camera_file, "");
    EXPECT_EQ(p.dark_sens_file, "");
    EXPECT_EQ(p.dark_refe_file, "");
    EXPECT_EQ(p.gamma[0][0], 2);
    // Absent numbers keep the record's values; absent units take defaults.
    EXPECT_EQ(p.gamma[0][1], 0.25);
    EXPECT_EQ(p.default_temperature_unit, "K");
}

TEST_F(PaintFile, TestTypeComparisonRespectsCase) {
    const std::string file = dir.file("p.clb");
    // Only the exact text "double" gives true: "Double" gives false, as does "single".
    for (auto [text, expected] : {std::pair<const char*, bool>{"double", true}, {"Double", false}, {"single", false}}) {
        write_file(file, std::string("[head]\nversion=2.51\n[test]\ntype=") + text + "\n");
        vek::paintFeatures p;
        // Starting from the opposite value proves the reader wrote test_type in every case.
        p.test_type = !expected;
        read_paint_file(file, p);
        EXPECT_EQ(p.test_type, expected) << text;
    }
}

TEST_F(PaintFile, UnknownVersionIsRefusedAndNeverWrittenBack) {
    const std::string file = dir.file("p.clb");
    const std::string text = "[head]\nversion=2.52\n[paint]\ngamma11=7\n";
    write_file(file, text);
    vek::paintFeatures p = sample_paint();
    // The refusal is also printed to stderr, and the capture checks that line.
    testing::internal::CaptureStderr();
    try {
        read_paint_file(file, p);
        ADD_FAILURE() << "no error";
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "Unknown file version");
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown file version\n"), std::string::npos);
    // After a refused read, the record, the version last read and the file bytes are all
    // unchanged.
    EXPECT_EQ(p, sample_paint());
    EXPECT_EQ(paint_version_last_read(), "");
    EXPECT_EQ(read_file(file), text);

    // The version last read is still empty, so the record is written in the current form 2.51, and
    // "2.52" disappears from the file.
    write_paint_file(file, p);
    vek::paintFeatures back;
    read_paint_file(file, back);
    EXPECT_EQ(back, sample_paint());
    EXPECT_NE(read_file(file).find("version=2.51\n"), std::string::npos);
    EXPECT_EQ(read_file(file).find("2.52"), std::string::npos);
}

TEST_F(PaintFile, UnknownVersionKeepsTheVersionLastRead) {
    const std::string old_file = dir.file("old.clb");
    write_file(old_file, "[Head]\nVersion=2.5\n");
    vek::paintFeatures p;
    // A successful read of a 2.5 file sets the version last read to "2.5" before the bad file is
    // tried.
    read_paint_file(old_file, p);
    const std::string bad = dir.file("bad.clb");
    write_file(bad, "[head]\nversion=3\n");
    testing::internal::CaptureStderr();
    EXPECT_THROW(read_paint_file(bad, p), vek::FileError);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(paint_version_last_read(), "2.5");
    // The setter refuses a version it does not know, returns false, and keeps "2.5".
    EXPECT_FALSE(set_paint_version_last_read("3"));
    EXPECT_EQ(paint_version_last_read(), "2.5");
}

TEST_F(PaintFile, EmptyListFileWritesNoTestAndKeepsAnOldOne) {
    const std::string file = dir.file("p.clb");
    vek::paintFeatures p = sample_paint();
    p.list_file.clear();
    // With list_file empty, the writer leaves out the whole [test] section, including its type
    // line.
    write_paint_file(file, p);
    EXPECT_EQ(read_file(file).find("[test]"), std::string::npos);
    EXPECT_EQ(read_file(file).find("type="), std::string::npos);

    const std::string old_test = "[test]\ntype=single\nlist_file=old.cls\n";
    // The file now holds only an old [test] section. After the write its bytes are still at the
    // front, so a section the writer has no new content for is kept where it was.
    write_file(file, old_test);
    write_paint_file(file, p);
    EXPECT_EQ(read_file(file).substr(0, old_test.size()), old_test);
}

TEST_F(PaintFile, CommaAndPointReadAlikeAndNoNumberKeepsTheValue) {
    const std::string file = dir.file("p.clb");
    // A comma and a point read alike, and spaces and a ';' comment after the number are ignored: "
    // 0.25 ; quarter" gives 0.25.
    for (const char* text : {"0,25", "0.25", " 0.25 ; quarter"}) {
        write_file(file, std::string("[head]\nversion=2.51\n[paint]\ngamma12=") + text + "\n");
        vek::paintFeatures p;
        read_paint_file(file, p);
        EXPECT_EQ(p.gamma[0][1], 0.25) << text;
    }
    // "abc" and "no key" hold no number, so gamma12 and gamma13 keep the 9 and 8 set in the
    // record.
    write_file(file, "[head]\nversion=2.51\n[paint]\ngamma12=abc\ngamma13=no key\n");
    vek::paintFeatures p;
    p.gamma[0][1] = 9;
    p.gamma[0][2] = 8;
    read_paint_file(file, p);
    EXPECT_EQ(p.gamma[0][1], 9);
    EXPECT_EQ(p.gamma[0][2], 8);
}

// The numbers of a paint record, in the order the file holds them.
std::vector<double*> paint_numbers(vek::paintFeatures& p) {
    // Returns pointers into p: the 9 gammas row by row, then the 8 pressure and temperature
    // numbers, 17 in all. Both the writing and the reading side build the list the same way, so
    // index i names the same field in each.
    std::vector<double*> out;
    for (auto& row : p.gamma)
        for (double& g : row) out.push_back(&g);
    for (double* v :
         {&p.normalizing_pressure, &p.minimal_pressure, &p.maximal_pressure, &p.tolerance_pressure,
          &p.normalizing_temperature, &p.minimal_temperature, &p.maximal_temperature, &p.tolerance_temperature})
        out.push_back(v);
    return out;
}

// Every number written reads back as the very value, +-DBL_MAX, the least
// subnormal and -0 among them.
TEST_F(PaintFile, EveryNumberWrittenReadsBackExactly) {
    const std::vector<double> values = lumeter_test::round_trip_doubles();
    const std::string file = dir.file("p.clb");
    // Each pass fills the 17 numbers with the next values. first grows by 17 per pass, and the
    // modulo wraps the last pass back to the start. With 20 values, the first pass takes 0..16,
    // the second takes 17..19 and then 0..13, and first reaches 34, which ends the loop.
    for (std::size_t first = 0; first < values.size();) {
        vek::paintFeatures written = sample_paint();
        for (double* v : paint_numbers(written)) *v = values[first++ % values.size()];
        write_paint_file(file, written);
        vek::paintFeatures read;
        read_paint_file(file, read);
        const std::vector<double*> want = paint_numbers(written);
        const std::vector<double*> got = paint_numbers(read);
        // Each number is compared with same_bits and printed with to_text, so a failure shows both
        // the value written and the value read.
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(lumeter_test::same_bits(*got[i], *want[i]))
                << "number " << i << ": " << to_text(*want[i]) << " read as " << to_text(*got[i]);
    }
}

// A number too large for a double is refused naming the file and the key,
// the record and the file left as they were; what earlier versions wrote for
// +-DBL_MAX (16 digits, rounded up) still reads as +-DBL_MAX.
TEST_F(PaintFile, ANumberTooLargeIsRefusedNotReadAsTheOldValue) {
    const std::string file = dir.file("p.clb");
    // Each line overflows a double. gamma11=3 comes before the bad line, so a gamma[0][0] that
    // still holds the sample's value after the refusal shows that no part of the file was applied.
    // The last row also puts a unit after the number.
    const struct {
        const char* line;
        const char* key;
    } rows[] = {
        {"gamma21=-1,797693134862317e+308\n", "gamma21"},
        {"gamma21=1e309\n", "gamma21"},
        {"maximal_pressure=2e400\n", "maximal_pressure"},
        {"tolerance_temperature=-9,9e+999 K\n", "tolerance_temperature"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        const std::string text = std::string("[head]\nversion=2.51\n[paint]\ngamma11=3\n") + r.line;
        write_file(file, text);
        vek::paintFeatures p = sample_paint();
        try {
            read_paint_file(file, p);
            ADD_FAILURE() << "read";
        } catch (const vek::FileError& e) {
            // The message must name the file path, the quoted key and "too large".
            const std::string message = e.msg;
            EXPECT_NE(message.find(file), std::string::npos) << message;
            EXPECT_NE(message.find(std::string("\"") + r.key + "\""), std::string::npos) << message;
            EXPECT_NE(message.find("too large"), std::string::npos) << message;
        }
        EXPECT_EQ(p.gamma[0][0], sample_paint().gamma[0][0]);
        EXPECT_EQ(p.gamma[1][0], sample_paint().gamma[1][0]);
        EXPECT_EQ(read_file(file), text);
    }
    // DBL_MAX is 1.7976931348623157e308, and rounded up to 16 digits it is 1.797693134862316e308.
    // That text lies above DBL_MAX but rounds to it, so it is accepted. The 17 in the refused row
    // lies too far above to round down.
    const double max = std::numeric_limits<double>::max();
    write_file(file, "[head]\nversion=2.51\n[paint]\ngamma21=-1,797693134862316e+308\ngamma12=1.797693134862316e308\n");
    vek::paintFeatures p;
    read_paint_file(file, p);
    EXPECT_EQ(p.gamma[1][0], -max);
    EXPECT_EQ(p.gamma[0][1], max);
}

// A number a file cannot hold (it would read back as no number, and so as
// whatever the reader held) is refused naming the key; the file stays.
TEST_F(PaintFile, ANumberThatCannotReadBackIsNotWritten) {
    const std::string file = dir.file("p.clb");
    // The file starts as sample_2_51, and every refused write must leave exactly those bytes.
    write_file(file, sample_2_51);
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        vek::paintFeatures p = sample_paint();
        // gamma23 maps to gamma[1][2] (key digits minus one), so the message must quote "gamma23".
        // Infinity and NaN have no text that reads back as a number.
        p.gamma[1][2] = bad;  // gamma23
        try {
            write_paint_file(file, p);
            ADD_FAILURE() << "written";
        } catch (const vek::FileError& e) {
            EXPECT_NE(std::string(e.msg).find("\"gamma23\""), std::string::npos) << e.msg;
        }
        EXPECT_EQ(read_file(file), sample_2_51);
    }
}

TEST_F(PaintFile, EmptyNameReadsAndWritesNothing) {
    vek::paintFeatures p = sample_paint();
    // An empty name reads nothing and leaves the record unchanged. The write that follows touches
    // no file.
    read_paint_file("", p);
    EXPECT_EQ(p, sample_paint());
    write_paint_file("", p);
    // Only the version last read is settled.
    EXPECT_EQ(paint_version_last_read(), "2.51");
}

TEST_F(PaintFile, MissingFileIsNotFoundAndNotCreated) {
    const std::string file = dir.file("absent.clb");
    vek::paintFeatures p = sample_paint();
    try {
        read_paint_file(file, p);
        ADD_FAILURE() << "no error";
    } catch (const vek::FileError& e) {
        // The reader reports a missing file, and neither the read nor the failure creates one.
        EXPECT_STREQ(e.msg, "File not found!");
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(p, sample_paint());
}

TEST_F(PaintFile, FolderOrPipeIsRefused) {
    const std::string folder = dir.file("folder.clb");
    fs::create_directory(folder);
    const std::string fifo = dir.file("pipe.clb");
    // A FIFO is made next to a folder so that the reader and the writer are each tried on two
    // kinds of non-regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {folder, fifo}) {
        vek::paintFeatures p;
        try {
            read_paint_file(name, p);
            ADD_FAILURE() << "read " << name;
        } catch (const vek::FileError& e) {
            EXPECT_STREQ(e.msg, "Not a regular file!");
        }
        // Writing to either one is refused too, and both are still a folder and a FIFO afterwards.
        EXPECT_THROW(write_paint_file(name, p), vek::FileError) << name;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(PaintFile, FailedWriteRaisesAndLeavesTheFile) {
    // A folder that does not exist cannot be written into, and the writer raises.
    EXPECT_THROW(write_paint_file(dir.file("no/such/folder/p.clb"), sample_paint()), vek::FileError);

    vek::paintFeatures p = sample_paint();
    // A newline inside a value cannot be held on one ini line, so the write is refused and the
    // file keeps its bytes.
    p.list_file = "two\nlines.cls";
    const std::string file = dir.file("p.clb");
    write_file(file, "[head]\nversion=2.51\n");
    EXPECT_THROW(write_paint_file(file, p), vek::FileError);
    EXPECT_EQ(read_file(file), "[head]\nversion=2.51\n");

    // Only run when not root, because root can write a file whatever its 0444 mode says.
    if (::geteuid() != 0) {
        ::chmod(file.c_str(), 0444);
        EXPECT_THROW(write_paint_file(file, sample_paint()), vek::FileError);
        EXPECT_EQ(read_file(file), "[head]\nversion=2.51\n");
    }
}

TEST_F(PaintFile, ATextTheFileCannotHoldIsRefusedAndTheFileStays) {
    const std::string file = dir.file("p.clb");
    write_paint_file(file, sample_paint());
    // Each text field is tried through a member pointer. A ';' would start a comment on reading,
    // so "cal;1.cls" could not read back.
    for (auto field : {&vek::paintFeatures::list_file, &vek::paintFeatures::default_pressure_unit}) {
        vek::paintFeatures p = sample_paint();
        p.*field = "cal;1.cls";
        // gamma11 is changed as well, so bytes equal to sample_2_51 after the refusal show that
        // nothing at all was written.
        p.gamma[0][0] = 9;
        try {
            write_paint_file(file, p);
            ADD_FAILURE() << "saved";
        } catch (const vek::FileError& e) {
            // The message must quote both the value and the key of the field that was refused.
            const std::string text = e.msg;
            EXPECT_NE(text.find("\"cal;1.cls\""), std::string::npos) << text;
            EXPECT_NE(
                text.find(field == &vek::paintFeatures::list_file ? "\"list_file\"" : "\"default_pressure_unit\""),
                std::string::npos)
                << text;
        }
        EXPECT_EQ(read_file(file), sample_2_51);
    }
}

// Files of two forms side by side: each is written back in the form it was
// read in, whichever was read last; a file not read takes the current form.
// The writer refuses a NUL in any value, so a record read with one could
// never be saved: the reader refuses the file, naming it and the key.
TEST_F(PaintFile, AValueHoldingANulIsRefusedNamingTheFile) {
    const std::string file = dir.file("p.clb");
    const std::pair<const char*, const char*> rows[] = {
        {"default_pressure_unit=Pa\n", "default_pressure_unit"},
        {"default_temperature_unit=C\n", "default_temperature_unit"},
        {"list_file=cal.cls\n", "list_file"},
        {"dark_refe_file=dr.tif\n", "dark_refe_file"},
        {"gamma12=0,25\n", "gamma12"},
    };
    for (const auto& [line, key] : rows) {
        SCOPED_TRACE(key);
        std::string text = sample_2_51;
        // A NUL goes in just before the last character of the value: "default_pressure_unit=Pa\n"
        // becomes "P\0a", and "0,25" becomes "0,2\05".
        const std::string damaged = std::string(line).insert(std::string(line).size() - 2, std::string(1, '\0'));
        text.replace(text.find(line), std::string(line).size(), damaged);
        write_file(file, text);
        vek::paintFeatures p = sample_paint();
        // 42 is not in the file, so if it survives, nothing read before the bad key reached the
        // record.
        p.gamma[0][0] = 42;
        try {
            read_paint_file(file, p);
            ADD_FAILURE() << "read";
        } catch (const vek::FileError& e) {
            const std::string message = e.msg;
            EXPECT_NE(message.find(file), std::string::npos) << message;
            EXPECT_NE(message.find(std::string("\"") + key + "\""), std::string::npos) << message;
        }
        EXPECT_EQ(p.gamma[0][0], 42);
        EXPECT_EQ(p.default_pressure_unit, sample_paint().default_pressure_unit);
        EXPECT_EQ(read_file(file), text);
    }
}

TEST_F(PaintFile, EachFileKeepsTheFormItWasReadIn) {
    // Two files in two forms are read one after the other. The 2.5 file is read last, so the
    // version last read is "2.5" while the 2.51 file is written.
    const std::string current = dir.file("psp.clb");
    const std::string old = dir.file("tsp.clb");
    const std::string ravazi = "[Head]\nVersion=2.5\n[Ravazi]\n" + old_form_keys(',');
    write_file(current, sample_2_51);
    write_file(old, ravazi);
    vek::paintFeatures psp, tsp;
    read_paint_file(current, psp);
    read_paint_file(old, tsp);
    ASSERT_EQ(psp, sample_paint());

    // A 2.51 file keeps its form even though the last read was 2.5, and it still holds its
    // tolerances and its [test] section.
    write_paint_file(current, psp);
    EXPECT_EQ(read_file(current), sample_2_51) << "tolerances and the test section stay";
    vek::paintFeatures back;
    read_paint_file(current, back);
    EXPECT_EQ(back, sample_paint());

    // Written back with nothing it lacks, the 2.5 file stays byte for byte the same.
    write_paint_file(old, tsp);
    EXPECT_EQ(read_file(old), ravazi);
    // Unless the record names its list: the old form would drop it.
    tsp.list_file = "tcal.cls";
    write_paint_file(old, tsp);
    vek::paintFeatures listed;
    read_paint_file(old, listed);
    EXPECT_EQ(listed.list_file, "tcal.cls");
    // The list is cleared, the old bytes are restored and the file is read again, so tsp, the file
    // and the version last read are all back in form 2.5.
    tsp.list_file.clear();
    write_file(old, ravazi);
    read_paint_file(old, tsp);

    // Saved under a new name: the current form, whatever was read last.
    const std::string copy = dir.file("copy.clb");
    write_paint_file(copy, tsp);
    // 22 bytes cover "[head]\n" (7), "version=2.51\n" (13) and "[p" (2): the head of the current
    // form and the start of its [paint] section.
    EXPECT_EQ(read_file(copy).compare(0, 22, "[head]\nversion=2.51\n[p"), 0) << read_file(copy);

    // Replaced by another program since it was read, the file is no longer
    // of the old form.
    write_file(old, sample_2_51);
    // The file now holds 2.51 bytes, and after the write it still equals sample_2_51, so the
    // writer goes by the file as it is now and not by the form it had when read.
    write_paint_file(old, sample_paint());
    EXPECT_EQ(read_file(old), sample_2_51);
}

// A file of form 2.5 stays in it, byte for byte, while the record holds
// nothing that form lacks; a tolerance changed since the read is such a
// thing, and takes the file to the current form rather than being dropped.
TEST_F(PaintFile, ATolerance25CannotHoldTakesTheFileToTheCurrentForm) {
    const std::string ravazi = "[Head]\nVersion=2.5\n[Ravazi]\n" + old_form_keys(',');
    // Each row names the field changed after the read, or none, and whether the file must still be
    // in form 2.5 afterwards.
    const struct {
        const char* name;
        double vek::paintFeatures::*field;  // changed after the read, or null
        bool old_form;
    } rows[] = {
        {"unchanged", nullptr, true},
        {"pressure tolerance", &vek::paintFeatures::tolerance_pressure, false},
        {"temperature tolerance", &vek::paintFeatures::tolerance_temperature, false},
        {"a limit the old form holds", &vek::paintFeatures::maximal_pressure, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file("tsp.clb");
        write_file(file, ravazi);
        vek::paintFeatures read;
        read.tolerance_pressure = 7;  // held before the read: the file does not tell it
        read_paint_file(file, read);
        vek::paintFeatures edited = read;
        // Adding 2 to a tolerance gives a value that form 2.5 cannot hold. The same change to
        // maximal_pressure needs no other form, because 2.5 holds that key.
        if (r.field) edited.*r.field += 2;
        write_paint_file(file, edited);
        const std::string text = read_file(file);
        // 20 bytes cover "[Head]\n" (7), "Version=2.5\n" (12) and "[" (1), the start of the 2.5
        // form.
        EXPECT_EQ(text.compare(0, 20, "[Head]\nVersion=2.5\n[") == 0, r.old_form) << text;
        if (!r.field) {
            EXPECT_EQ(text, ravazi);
        }

        vek::paintFeatures back;
        read_paint_file(file, back);
        // A 2.5 file holds no pressure tolerance, so a fresh record reads back its default, and
        // the edited value is copied in before the compare.
        if (r.old_form) back.tolerance_pressure = edited.tolerance_pressure;
        back.test_type = edited.test_type;  // no list named: no test section in either form
        EXPECT_EQ(back, edited);
    }
}

TEST_F(PaintFile, RelativeNameIsTakenFromTheCurrentDirectory) {
    const fs::path old = fs::current_path();
    // The current directory is moved to the temporary folder so that "rel.clb" resolves there, and
    // it is restored before the checks so that later tests see the original directory.
    fs::current_path(dir.path());
    write_paint_file("rel.clb", sample_paint());
    vek::paintFeatures p;
    read_paint_file("rel.clb", p);
    fs::current_path(old);
    EXPECT_EQ(p, sample_paint());
    EXPECT_EQ(read_file(dir.file("rel.clb")), sample_2_51);
}

struct ini_number_case {
    const char* value_line;  // the key's line, or nothing
    double as_double;
    int as_int;
};

TEST_F(PaintFile, ReadIniNumbers) {
    const std::string file = dir.file("n.ini");
    // Each case gives a line for key k in section [s] and the expected double and int, with -1 as
    // the default. "2,5" gives 2.5 and 2. An empty value, a missing line or "x1" gives the
    // default. "K = -3e2 ; c" matches k despite the capital, the spaces and the comment, and reads
    // as -300.0 but as -3 for the int.
    const ini_number_case cases[] = {
        {"k=2,5\n", 2.5, 2}, {"k=2.5\n", 2.5, 2}, {"k=12\n", 12, 12}, {"k=no key here\n", -1, -1},
        {"k=\n", -1, -1},    {"", -1, -1},        {"k=x1\n", -1, -1}, {"K = -3e2 ; c\n", -300, -3},
    };
    for (const ini_number_case& c : cases) {
        write_file(file, std::string("[s]\n") + c.value_line);
        EXPECT_EQ(read_ini_double(file, "s", "k", -1), c.as_double) << c.value_line;
        EXPECT_EQ(read_ini_int(file, "s", "k", -1), c.as_int) << c.value_line;
    }
    const std::string absent = dir.file("absent.ini");
    // A missing file gives the default back and is not created.
    EXPECT_EQ(read_ini_double(absent, "s", "k", 4.5), 4.5);
    EXPECT_EQ(read_ini_int(absent, "s", "k", 4), 4);
    EXPECT_FALSE(fs::exists(absent));
}

TEST_F(PaintFile, SameBytesUnderACommaLocale) {
    lumeter_test::comma_locale guard;
    LUMETER_REQUIRE_COMMA_LOCALE(guard);
    const std::string file = dir.file("p.clb");
    // Under a locale whose decimal mark is a comma, the written bytes must be the same as under
    // the default locale, and a point must still be read as a decimal mark.
    write_paint_file(file, sample_paint());
    EXPECT_EQ(read_file(file), sample_2_51);
    write_file(file, std::string(sample_2_51).replace(std::string(sample_2_51).find("0,25"), 4, "0.25"));
    vek::paintFeatures back;
    read_paint_file(file, back);
    EXPECT_EQ(back, sample_paint());
}

// A host forks while another of its threads reads paint files: every child
// reads and writes paint files, and ends.
TEST_F(PaintFile, AChildForkedWhileAnotherThreadReadsPaintFilesCanUseThem) {
    const std::string file = dir.file("p.clb");
    write_paint_file(file, sample_paint());
    // The first callable keeps another thread reading the file while the process forks. The second
    // runs in each of the 12 children, and it returns 0 only when the record read back equals the
    // sample after the child has also written a file.
    const std::vector<std::string> outcomes = lumeter_test::fork_while_busy(
        [&] {
            vek::paintFeatures p;
            read_paint_file(file, p);
        },
        [&] {
            vek::paintFeatures back;
            read_paint_file(file, back);
            write_paint_file(dir.file("child.clb"), back);
            return back == sample_paint() ? 0 : 1;
        },
        12);
    EXPECT_EQ(outcomes, std::vector<std::string>(12, "ok"));
}

// The example calibration with a byte-order mark in front: behind a UTF-8
// mark it reads as without one (form 2.51, not 2.0) and is written back with
// the mark; UTF-16 is refused naming the encoding, the record and the file
// left as they were.
class PaintFileEncoding : public PaintFile, public ::testing::WithParamInterface<vek::text_encoding> {};

TEST_P(PaintFileEncoding, ExampleCalibrationReadsAsWithoutAMarkOrIsRefused) {
    const std::string plain = read_file(std::string(LUMETER_SOURCE_DIR) + "/examples/calibration/calibration.clb");
    ASSERT_FALSE(plain.empty());
    const std::string file = dir.file("calibration.clb");
    // The example file is written out in the encoding under test, with or without a byte-order
    // mark.
    write_file(file, lumeter_test::in_encoding(plain, GetParam()));
    vek::paintFeatures paint;
    // An encoding the reader refuses must be named in the message. The record stays default-built,
    // the version last read stays empty, a write is refused as well, and the file keeps its bytes.
    if (!vek::readable_encoding(GetParam())) {
        try {
            read_paint_file(file, paint);
            ADD_FAILURE() << "read";
        } catch (const vek::FileError& e) {
            EXPECT_NE(std::string(e.msg).find(vek::encoding_name(GetParam())), std::string::npos) << e.msg;
        }
        EXPECT_EQ(paint, vek::paintFeatures());
        EXPECT_EQ(paint_version_last_read(), "");
        EXPECT_THROW(write_paint_file(file, paint), vek::FileError);
        EXPECT_EQ(read_file(file), lumeter_test::in_encoding(plain, GetParam()));
        return;
    }
    read_paint_file(file, paint);
    EXPECT_EQ(paint_version_last_read(), "2.51");
    EXPECT_EQ(paint.minimal_pressure, 60000.0);
    EXPECT_EQ(paint.maximal_pressure, 120000.0);
    EXPECT_EQ(paint.normalizing_temperature, 20.0);
    EXPECT_EQ(paint.default_temperature_unit, "C");
    EXPECT_EQ(paint.list_file, "calibration.cls");
    EXPECT_TRUE(paint.test_type);
    // Writing back an unchanged record must reproduce the file exactly, including any UTF-8 mark.
    write_paint_file(file, paint);
    EXPECT_EQ(read_file(file), lumeter_test::in_encoding(plain, GetParam()));
    // After a real change, the file starts with the UTF-8 mark only if the file had one when it
    // was read, and its content reads back equal to the changed record.
    paint.maximal_pressure = 130000.0;
    write_paint_file(file, paint);
    const std::string changed = read_file(file);
    EXPECT_EQ(changed.rfind(vek::utf8_byte_order_mark, 0) == 0, GetParam() == vek::text_encoding::utf8_bom);
    vek::paintFeatures again;
    read_paint_file(file, again);
    EXPECT_EQ(again, paint);
}

// One instance runs for each encoding in text_file_encodings, named by encoding_test_name.
INSTANTIATE_TEST_SUITE_P(Encodings, PaintFileEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

}  // namespace
