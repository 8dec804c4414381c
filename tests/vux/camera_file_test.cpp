/*
 * Tests the camera-file and flow-feature readers and writers by writing records into a temporary
 * folder, comparing the exact file text, and reading it back into fresh or preloaded records. The
 * CameraFile cases check the text layout with comma decimals, reading whatever the head says,
 * joining the flat-file name to the camera file's folder, and refusing missing paths, negative
 * sizes, NUL bytes and overflowing numbers while leaving the record as it was. The FlowFeatures
 * cases rely on a remembered form version that reading sets and writing uses to pick key names, so
 * the fixture clears it around each test.
 */
#include "camera_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>
#include "vux_test_records.h"

#include <unistd.h>

#include "round_trip_values.h"
#include "test_support.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace fs = std::filesystem;
using lumeter_test::read_file;
using lumeter_test::write_file;

namespace {

using lumeter_test::sample_camera;
using lumeter_test::sample_flow;

// The exact text the writer should produce for sample_camera(flat): numbers carry a comma decimal
// separator and the flat name is appended as given, so callers pass the same string they give
// sample_camera.
std::string camera_text(const std::string& flat) {
    return "[head]\n"
           "version=2.51\n"
           "[camera]\n"
           "camera_ID=CAM-7\n"
           "camera_name=Front left\n"
           "default_length_unit=mm\n"
           "focus=25\n"
           "dx=0,0074\n"
           "dy=0,0074\n"
           "ncx=1024\n"
           "ncy=768\n"
           "nfx=1024\n"
           "nfy=768\n"
           "cx=511,5\n"
           "cy=383,5\n"
           "a2=1,5e-07\n"
           "a4=-2e-13\n"
           "flat_file=" +
           flat + "\n";
}

class CameraFile : public ::testing::Test {
protected:
    // A folder of its own for each test; dir.file names a path inside it, e.g.
    // dir.file("cams/c.cam").
    lumeter_test::temp_dir dir;
};

TEST_F(CameraFile, WritesTheExactTextAndReadsItBack) {
    const std::string file = dir.file("front.cam");
    const std::string flat = dir.file("flat.tif");
    // The flat name is absolute inside dir, so the expected text and the record read back both
    // hold that same string.
    write_camera_file(file, sample_camera(flat));
    EXPECT_EQ(read_file(file), camera_text(flat));
    vek::cameraFeatures back;
    read_camera_file(file, back);
    EXPECT_EQ(back, sample_camera(flat));
}

TEST_F(CameraFile, AnyVersionOrNoneReadsAlikeAndPointsAreTaken) {
    // Drops the head section so each pass can put a different one in front: none, another version,
    // and a differently cased head with CRLF line ends.
    std::string body = camera_text("flat.tif").substr(std::string("[head]\nversion=2.51\n").size());
    for (const std::string& head : {std::string(), std::string("[head]\nversion=9.9\n"),
                                    std::string("[Head]\r\nVersion=2.0\r\n")}) {
        const std::string file = dir.file("c.cam");
        std::string text = head + body;
        // Only the first 0,0074 (dx) becomes 0.0074, so one file holds both decimal separators and
        // both must read to the same value.
        text.replace(text.find("0,0074"), 6, "0.0074");
        write_file(file, text);
        vek::cameraFeatures c;
        read_camera_file(file, c);
        // The relative name flat.tif comes back joined to the folder of c.cam, which is dir.
        EXPECT_EQ(c, sample_camera(dir.file("flat.tif"))) << head;
    }
}

TEST_F(CameraFile, FlatFileIsResolvedBesideTheCameraFileNotTheCurrentDirectory) {
    fs::create_directory(dir.file("cams"));
    fs::create_directory(dir.file("elsewhere"));
    const std::string file = dir.file("cams/c.cam");
    write_file(file, "[camera]\nflat_file=flat.tif\n");
    const fs::path old = fs::current_path();
    // With the working directory moved to a sibling folder, only joining to the camera file's
    // folder can yield cams/flat.tif.
    fs::current_path(dir.file("elsewhere"));
    vek::cameraFeatures c;
    read_camera_file(file, c);
    // Reading must leave the working directory where it found it; it is put back right after so
    // later tests start from the old one.
    EXPECT_EQ(fs::current_path(), fs::path(dir.file("elsewhere")));
    fs::current_path(old);
    EXPECT_EQ(c.flat_file, dir.file("cams/flat.tif"));

    // Absent: empty, whatever the record held; absent numbers and texts keep
    // the record's values.
    write_file(file, "[camera]\nfocus=0,05\n");
    // Preloaded with other values so the checks can tell a reset field from a kept one.
    c = sample_camera("old.tif");
    read_camera_file(file, c);
    EXPECT_EQ(c.flat_file, "");
    // "0,05" must parse to the same double as the literal 0.05.
    EXPECT_EQ(c.focus, 0.05);
    EXPECT_EQ(c.camera_name, "Front left");
    EXPECT_EQ(c.ncx, 1024);
}

TEST_F(CameraFile, RefusesWhatIsNotARegularFileAndReportsNotFound) {
    // Kept for the final comparison: none of the failing calls below may change the record.
    vek::cameraFeatures c = sample_camera("");
    try {
        read_camera_file(dir.file("absent.cam"), c);
        ADD_FAILURE();
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "File not found!");
    }
    // A failed read must not create the file it looked for.
    EXPECT_FALSE(fs::exists(dir.file("absent.cam")));
    // dir itself is a folder, not a regular file, so reading and writing it both throw.
    EXPECT_THROW(read_camera_file(dir.path().string(), c), vek::FileError);
    EXPECT_THROW(write_camera_file(dir.path().string(), c), vek::FileError);
    // A path whose folders do not exist makes the writer throw.
    EXPECT_THROW(write_camera_file(dir.file("no/folder/c.cam"), c), vek::FileError);
    EXPECT_EQ(c, sample_camera(""));
    // An empty name does nothing.
    read_camera_file("", c);
    write_camera_file("", c);
}

TEST_F(CameraFile, NegativeImageSizesAreRefusedNamingTheKey) {
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"ncx", "-1"}, {"ncy", "-5"}, {"nfx", "-2147483648"}, {"nfy", "-7"}};
    const std::string file = dir.file("bad.cam");
    for (const auto& c : cases) {
        std::string text = camera_text("");
        const std::string line = std::string(c.key) + "=";
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << c.key;
        // Replaces from the key to the line end, e.g. "ncx=1024" becomes "ncx=-1".
        text.replace(at, text.find('\n', at) - at, line + c.value);
        write_file(file, text);
        vek::cameraFeatures camera = sample_camera("");
        try {
            read_camera_file(file, camera);
            ADD_FAILURE() << c.key << ": no error";
        } catch (const vek::FileError& e) {
            EXPECT_EQ(std::string(e.msg),
                      std::string("Wrong camera value of ") + c.key + ": an image size cannot be negative!");
        }
        // The refused read leaves every field unchanged, not only the bad one.
        EXPECT_EQ(camera, sample_camera("")) << c.key;
    }
    // A size of 0 is no impossible value: the record takes it.
    std::string text = camera_text("");
    // "ncy=768" is seven characters, replaced wholly by "ncy=0".
    text.replace(text.find("ncy=768"), 7, "ncy=0");
    write_file(file, text);
    vek::cameraFeatures camera;
    read_camera_file(file, camera);
    EXPECT_EQ(camera.ncy, 0);
}

// What the writer refuses the reader does not take: a value holding a NUL
// byte makes the file damaged, named with the key, and the record stays.
TEST_F(CameraFile, AValueHoldingANulIsRefusedNamingTheFile) {
    const std::string file = dir.file("nul.cam");
    // Three text values and one number, so the NUL check covers both kinds.
    for (const char* key : {"camera_ID", "default_length_unit", "flat_file", "dx"}) {
        SCOPED_TRACE(key);
        std::string text = camera_text("flat.tif");
        const size_t at = text.find('\n', text.find(std::string(key) + "="));
        // at is the newline after the value, so the NUL lands before its last character, e.g.
        // CAM-7 becomes CAM-, NUL, 7.
        text.insert(at - 1, 1, '\0');
        write_file(file, text);
        vek::cameraFeatures camera = sample_camera("");
        try {
            read_camera_file(file, camera);
            ADD_FAILURE() << "read";
        } catch (const vek::FileError& e) {
            const std::string message = e.msg;
            EXPECT_NE(message.find(file), std::string::npos) << message;
            // The message must hold the file path and the key in double quotes.
            EXPECT_NE(message.find(std::string("\"") + key + "\""), std::string::npos) << message;
        }
        EXPECT_EQ(camera, sample_camera(""));
    }
}

// A version string and the exact text write_flow_features produces for sample_flow in that form.
struct flow_form {
    const char* version;
    const char* text;
};

// The forms differ in section and key names: 2.51 has [head] and [test_point] with lower-case
// keys, 2.5 a capitalised head and [Flow Features], and 2.0 no head and Reference/Static names for
// the wind-off and wind-on values.
const flow_form flow_forms[] = {
    {"2.51",
     "[head]\nversion=2.51\n[test_point]\nmach=0,8\nalpha=4,5\nbeta=-1\ndefault_pressure_unit=kPa\n"
     "wind_off_pressure=101,3\nstatic_pressure=80\ndynamic_pressure=35,5\ndefault_temperature_unit=C\n"
     "wind_off_temperature=20\nwind_on_temperature=18,5\n"},
    {"2.5",
     "[Head]\nVersion=2.5\n[Flow Features]\nMach=0,8\nAlpha=4,5\nBeta=-1\nPressure Unit=kPa\n"
     "Wind off Pressure=101,3\nStatic Pressure=80\nDynamic Pressure=35,5\nTemperature Unit=C\n"
     "Wind off Temperature=20\nModel Temperature=18,5\n"},
    {"2.0",
     "[Flow Features]\nMach=0,8\nAlpha=4,5\nBeta=-1\nPressure Unit=kPa\nReference Pressure=101,3\n"
     "Static Pressure=80\nDynamic Pressure=35,5\nTemperature Unit=C\nReference Temperature=20\n"
     "Static Temperature=18,5\n"},
};

// Every number written reads back as the very value, +-DBL_MAX, the least
// subnormal and -0 among them.
TEST_F(CameraFile, EveryNumberWrittenReadsBackExactly) {
    // The values are written seven per pass, one per camera number; first advances by seven and
    // wraps with %, so the last pass fills up from the start and every value is written at least
    // once.
    const std::vector<double> values = lumeter_test::round_trip_doubles();
    const std::string file = dir.file("c.cam");
    auto numbers = [](vek::cameraFeatures& c) {
        return std::vector<double*>{&c.focus, &c.dx, &c.dy, &c.cx, &c.cy, &c.a2, &c.a4};
    };
    for (std::size_t first = 0; first < values.size();) {
        vek::cameraFeatures written = sample_camera(dir.file("flat.tif"));
        for (double* v : numbers(written)) *v = values[first++ % values.size()];
        // INT_MAX and 0 are the integer extremes the reader accepts.
        written.ncx = std::numeric_limits<int>::max();
        written.nfy = 0;
        write_camera_file(file, written);
        vek::cameraFeatures read;
        read_camera_file(file, read);
        const std::vector<double*> want = numbers(written);
        const std::vector<double*> got = numbers(read);
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(lumeter_test::same_bits(*got[i], *want[i])) << "number " << i << ": " << to_text(*want[i]);
        EXPECT_EQ(read.ncx, written.ncx);
        EXPECT_EQ(read.nfy, 0);
    }
}

// A number too large for its type is refused naming the file and the key,
// not read as the value the record held.
TEST_F(CameraFile, ANumberTooLargeIsRefusedNamingTheKey) {
    const std::string file = dir.file("c.cam");
    const struct {
        const char* line;
        const char* key;
    } rows[] = {{"focus=1e999\n", "focus"}, {"a4=-2,5e+308\n", "a4"}, {"ncx=99999999999\n", "ncx"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        write_file(file, std::string("[head]\nversion=2.51\n[camera]\n") + r.line);
        vek::cameraFeatures c = sample_camera(dir.file("flat.tif"));
        try {
            read_camera_file(file, c);
            ADD_FAILURE() << "read";
        } catch (const vek::FileError& e) {
            EXPECT_NE(std::string(e.msg).find(std::string("\"") + r.key + "\""), std::string::npos) << e.msg;
            EXPECT_NE(std::string(e.msg).find(file), std::string::npos) << e.msg;
        }
        // The refused read keeps every value the record held.
        EXPECT_EQ(c, sample_camera(dir.file("flat.tif")));
    }
}

class FlowFeatures : public ::testing::Test {
protected:
    // The remembered version outlives a test; clearing it on both ends keeps one test's form out
    // of the next.
    void SetUp() override { set_flow_version_last_read(""); }
    void TearDown() override { set_flow_version_last_read(""); }
    lumeter_test::temp_dir dir;
};

TEST_F(FlowFeatures, EachFormWritesItsKeysAndReadsBackKeepingTheForm) {
    for (const flow_form& form : flow_forms) {
        SCOPED_TRACE(form.version);
        const std::string file = dir.file(std::string("p") + form.version + ".vux");
        // Choosing the form makes the writer use its key names; the call returns true only for a
        // known version.
        ASSERT_TRUE(set_flow_version_last_read(form.version));
        write_flow_features(file, sample_flow());
        EXPECT_EQ(read_file(file), form.text);

        // Cleared so the version can only come back from the read.
        set_flow_version_last_read("");
        vek::flowFeatures f;
        read_flow_features(file, f);
        EXPECT_EQ(f, sample_flow());
        EXPECT_EQ(flow_version_last_read(), form.version);
        // Written again: the same form.
        f.mach = 0.9;
        // Written in the form the read just remembered, with no version set by hand.
        write_flow_features(file, f);
        std::string expected = form.text;
        expected.replace(expected.find("=0,8"), 4, "=0,9");
        EXPECT_EQ(read_file(file), expected);
    }
}

// Every number written reads back as the very value, in each form.
TEST_F(FlowFeatures, EveryNumberWrittenReadsBackExactly) {
    const std::vector<double> values = lumeter_test::round_trip_doubles();
    auto numbers = [](vek::flowFeatures& f) {
        return std::vector<double*>{&f.mach,     &f.alpha,     &f.beta,       &f.wind_off_p,
                                    &f.static_p, &f.dynamic_p, &f.wind_off_t, &f.wind_on_t};
    };
    for (const flow_form& form : flow_forms) {
        SCOPED_TRACE(form.version);
        const std::string file = dir.file(std::string("p") + form.version + ".vux");
        for (std::size_t first = 0; first < values.size();) {
            vek::flowFeatures written = sample_flow();
            for (double* v : numbers(written)) *v = values[first++ % values.size()];
            // Set on every pass because the read of the pass before also sets it.
            ASSERT_TRUE(set_flow_version_last_read(form.version));
            write_flow_features(file, written);
            vek::flowFeatures read;
            read_flow_features(file, read);
            const std::vector<double*> want = numbers(written);
            const std::vector<double*> got = numbers(read);
            for (std::size_t i = 0; i < want.size(); ++i)
                EXPECT_TRUE(lumeter_test::same_bits(*got[i], *want[i])) << "number " << i << ": " << to_text(*want[i]);
        }
    }
}

// With no version remembered, the writer uses 2.51 and remembers it.
TEST_F(FlowFeatures, NothingReadWritesForm251) {
    const std::string file = dir.file("p.vux");
    write_flow_features(file, sample_flow());
    EXPECT_EQ(read_file(file), flow_forms[0].text);
    EXPECT_EQ(flow_version_last_read(), "2.51");
}

// wind_on_temperature wins when both are present; model_temperature fills in only when it is
// absent, even over the 295 already in f.
TEST_F(FlowFeatures, WindOnTemperatureFallsBackOnModelTemperature) {
    const std::string file = dir.file("p.vux");
    write_file(file, "[head]\nversion=2.51\n[test_point]\nmodel_temperature=290\nwind_on_temperature=295\n");
    vek::flowFeatures f;
    read_flow_features(file, f);
    EXPECT_EQ(f.wind_on_t, 295);
    write_file(file, "[head]\nversion=2.51\n[test_point]\nmodel_temperature=290\n");
    read_flow_features(file, f);
    EXPECT_EQ(f.wind_on_t, 290);
}

// Absent units reset to Pa and K instead of keeping sample_flow's kPa and C, while absent numbers
// keep theirs.
TEST_F(FlowFeatures, AbsentKeysKeepNumbersAndDefaultUnits) {
    const std::string file = dir.file("p.vux");
    write_file(file, "[head]\nversion=2.51\n[test_point]\nmach=0.5\n");
    vek::flowFeatures f = sample_flow();
    read_flow_features(file, f);
    EXPECT_EQ(f.mach, 0.5);
    EXPECT_EQ(f.alpha, 4.5);
    EXPECT_EQ(f.p_unit, "Pa");
    EXPECT_EQ(f.t_unit, "K");
}

TEST_F(FlowFeatures, UnknownVersionIsRefusedAndNotWrittenBack) {
    const std::string file = dir.file("p.vux");
    const std::string text = "[head]\nversion=2.6\n[test_point]\nmach=0.5\n";
    write_file(file, text);
    vek::flowFeatures f = sample_flow();
    // stderr is captured to check that the refusal is also printed there.
    testing::internal::CaptureStderr();
    try {
        read_flow_features(file, f);
        ADD_FAILURE();
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "Unknown file version");
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown file version\n"), std::string::npos);
    EXPECT_EQ(f, sample_flow());
    // The refused version is not remembered, and set refuses it too.
    EXPECT_EQ(flow_version_last_read(), "");
    EXPECT_EQ(read_file(file), text);
    EXPECT_FALSE(set_flow_version_last_read("2.6"));

    // With nothing remembered the write falls back on 2.51, so 2.6 never reaches the file.
    write_flow_features(file, f);
    EXPECT_EQ(read_file(file).find("2.6"), std::string::npos);
    EXPECT_NE(read_file(file).find("version=2.51\n"), std::string::npos);
}

TEST_F(FlowFeatures, AValueHoldingANulIsRefusedNamingTheFile) {
    const std::string file = dir.file("p.vux");
    std::string text = flow_forms[0].text;
    // Puts the NUL right after the k of kPa.
    text.insert(text.find("kPa") + 1, 1, '\0');
    write_file(file, text);
    vek::flowFeatures flow = sample_flow();
    try {
        read_flow_features(file, flow);
        ADD_FAILURE() << "read";
    } catch (const vek::FileError& e) {
        const std::string message = e.msg;
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_NE(message.find("\"default_pressure_unit\""), std::string::npos) << message;
    }
    EXPECT_EQ(flow, sample_flow());
}

TEST_F(FlowFeatures, WritingTouchesNoOtherSection) {
    const std::string file = dir.file("p.vux");
    // A comment, another section and a key already in [test_point], none of them written by the
    // flow writer.
    const std::string before = "; project\n[test]\ntest_id=T1\npaint_file=a.clb\n[test_point]\ntest_point_id=7\n";
    write_file(file, before);
    write_flow_features(file, sample_flow());
    const std::string after = read_file(file);
    EXPECT_EQ(after.substr(0, after.find("[test_point]")), "; project\n[test]\ntest_id=T1\npaint_file=a.clb\n");
    // The flow keys follow test_point_id inside the existing [test_point] section.
    EXPECT_NE(after.find("[test_point]\ntest_point_id=7\nmach=0,8\n"), std::string::npos);
}

TEST_F(FlowFeatures, MissingProjectFileIsNotFound) {
    vek::flowFeatures f;
    EXPECT_THROW(read_flow_features(dir.file("absent.vux"), f), vek::FileError);
    // A failed read must not create the project file.
    EXPECT_FALSE(fs::exists(dir.file("absent.vux")));
}

}  // namespace
