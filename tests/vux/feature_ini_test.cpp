#include "feature_ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>

#include "camera_file.h"
#include "paint_file.h"
#include "test_support.h"
#include "vek_errors.h"

namespace fs = std::filesystem;
using lumeter_test::read_file;
using lumeter_test::write_file;

namespace {

class FeatureIni : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::canonical(dir.path()).string();
        fs::create_directories(root + "/p/img");
    }
    lumeter_test::temp_dir dir;
    std::string root;
};

TEST_F(FeatureIni, FullNameAgainstTheBaseFolder) {
    struct name_case {
        const char* name;
        const char* base;  // below root; "" for none
        const char* full;  // below root, or absolute when it starts with "/"
    } cases[] = {
        {"img/a.tif", "/p/x.vux", "/p/img/a.tif"},
        // A folder that does not exist keeps its place.
        {"missing/a.tif", "/p/x.vux", "/p/missing/a.tif"},
        {"img\\b.tif", "/p/x.vux", "/p/img/b.tif"},
        {"../q/./c.tif", "/p/x.vux", "/q/c.tif"},
        {"a.tif", "/p/", "/p/a.tif"},
        {"/abs/d.tif", "/p/x.vux", "/abs/d.tif"},
        {"", "/p/x.vux", ""},
    };
    for (const name_case& c : cases) {
        std::string expected = c.full;
        if (!expected.empty() && expected.compare(0, 5, "/abs/") != 0) expected = root + expected;
        EXPECT_EQ(vek::full_name_against(c.name, root + c.base), expected) << c.name;
    }
    // A link in the folder is resolved.
    fs::create_directory_symlink(root + "/p", root + "/link");
    EXPECT_EQ(vek::full_name_against("img/a.tif", root + "/link/x.vux"), root + "/p/img/a.tif");
}

TEST_F(FeatureIni, FullNameWithoutBaseUsesTheCurrentDirectory) {
    const fs::path old = fs::current_path();
    fs::current_path(root + "/p");
    const std::string full = vek::full_name_against("img/a.tif", "");
    fs::current_path(old);
    EXPECT_EQ(full, root + "/p/img/a.tif");
}

TEST_F(FeatureIni, RelativeNames) {
    struct relative_case {
        const char* full;
        const char* base;
        const char* relative;
    } cases[] = {
        {"/p/img/a.tif", "/p/proj.vux", "img/a.tif"},
        {"/p/x.tif", "/p/q/r/s.vux", "../../x.tif"},
        {"/x/a.tif", "/p/s.vux", "/x/a.tif"},  // only the root in common
        {"/p/s.vux", "/p/s.vux", "s.vux"},
        {"/p/noext", "/p/noext", "noext"},
        {"", "/p/s.vux", ""},
        // A name that would begin with white space keeps it behind "./".
        {"/p/ on.tif", "/p/proj.vux", "./ on.tif"},
        {"/p/\ton.tif", "/p/proj.vux", "./\ton.tif"},
        {"/p/ img/a.tif", "/p/proj.vux", "./ img/a.tif"},
        {"/p/ s.vux", "/p/ s.vux", "./ s.vux"},
        {"/p/img/ a.tif", "/p/proj.vux", "img/ a.tif"},
        {"/p/ x.tif", "/p/q/s.vux", "../ x.tif"},
    };
    for (const relative_case& c : cases) {
        EXPECT_EQ(vek::relative_name(c.full, c.base), c.relative) << c.full;
        // Relative names lead back to the same file.
        if (*c.full && c.relative[0] != '/') {
            EXPECT_EQ(vek::full_name_against(c.relative, root + c.base), root + c.full) << c.full;
        }
    }
}

TEST_F(FeatureIni, ReaderTakesDefaultsAndNumbers) {
    const std::string file = root + "/a.ini";
    write_file(file, "[S]\r\nt=text ; note\r\ne=\r\nn=1,5\r\nbad=x\r\ni=7\r\nnk=no key\r\n");
    vek::ini_reader in(file);
    EXPECT_EQ(in.text("s", "T", "d"), "text");
    EXPECT_EQ(in.text("s", "e", "d"), "d");
    EXPECT_EQ(in.text("s", "absent", "d"), "d");
    EXPECT_EQ(in.number("s", "n", 0.0), 1.5);
    EXPECT_EQ(in.number("s", "bad", 2.0), 2.0);
    EXPECT_EQ(in.number("s", "nk", 3.0), 3.0);
    EXPECT_EQ(in.number("s", "i", 0), 7);
    EXPECT_EQ(in.number("s", "absent", 4), 4);
    EXPECT_TRUE(in.has_section("s"));
    EXPECT_FALSE(in.has_section("t"));
    // Reading never changes the file.
    EXPECT_EQ(read_file(file), "[S]\r\nt=text ; note\r\ne=\r\nn=1,5\r\nbad=x\r\ni=7\r\nnk=no key\r\n");
}

TEST_F(FeatureIni, ChecksRefuseWhatIsNotARegularFile) {
    struct check_case {
        std::string name;
        bool must_exist;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {root + "/absent.ini", false, nullptr},      {root + "/absent.ini", true, "File not found!"},
        {root + "/p", false, "Not a regular file!"}, {"/dev/null", false, "Not a regular file!"},
        {"", false, "File Name is empty!"},          {root + "/no/folder/a.ini", true, "File not found!"},
    };
    for (const check_case& c : cases) {
        try {
            vek::check_regular_file(c.name, c.must_exist);
            EXPECT_EQ(c.error, nullptr) << c.name;
        } catch (const vek::FileError& e) {
            ASSERT_NE(c.error, nullptr) << c.name;
            EXPECT_STREQ(e.msg, c.error) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(root + "/absent.ini"));
}

TEST_F(FeatureIni, WriterReplacesTheFileOnlyOnSave) {
    const std::string file = root + "/w.ini";
    write_file(file, "; kept\n[s]\nold=1\n");
    {
        vek::ini_writer out(file);
        out.text("s", "t", "v");
        out.number("s", "d", 0.5);
        out.number("s", "i", 3);
        out.name("s", "empty", "");
        out.name("s", "old", "");
        EXPECT_EQ(read_file(file), "; kept\n[s]\nold=1\n");
        out.save();
    }
    EXPECT_EQ(read_file(file), "; kept\n[s]\nold=\nt=v\nd=0,5\ni=3\n");

    // Not kept: the file is written anew.
    vek::ini_writer fresh(file, false);
    fresh.text("n", "k", "1");
    fresh.save();
    EXPECT_EQ(read_file(file), "[n]\nk=1\n");

    // A line break cannot be saved; the file stays.
    vek::ini_writer broken(file);
    EXPECT_THROW(broken.text("n", "k", "a\nb"), vek::FileError);
    EXPECT_EQ(read_file(file), "[n]\nk=1\n");
}

// A writer started from another file's lines carries them to its own file,
// the changes made; the other file and a file already there are untouched
// until the bytes are taken and written by the caller.
TEST_F(FeatureIni, WriterStartedFromAnotherFileCarriesItsLines) {
    const std::string from = root + "/from.ini", to = root + "/p/to.ini";
    write_file(from, "; the bench note\n[s]\nold=1\n");
    write_file(to, "[other]\nx=2\n");
    vek::ini_writer out(to, from);
    out.text("s", "old", "3");
    EXPECT_EQ(out.file(), to);
    EXPECT_EQ(out.contents(), "; the bench note\n[s]\nold=3\n");
    EXPECT_EQ(read_file(from), "; the bench note\n[s]\nold=1\n");
    EXPECT_EQ(read_file(to), "[other]\nx=2\n");

    // No file to start from: the writer starts empty.
    vek::ini_writer fresh(to, root + "/absent.ini");
    fresh.text("n", "k", "1");
    EXPECT_EQ(fresh.contents(), "[n]\nk=1\n");
    // A folder is no file to start from.
    EXPECT_THROW(vek::ini_writer(to, root + "/p"), vek::FileError);
}

TEST_F(FeatureIni, WriterRefusesWhatTheFileCannotHoldAndSavesNothing) {
    const std::string file = root + "/w.ini";
    const std::string before = "[test]\ntest_id=T0\n";
    write_file(file, before);
    {
        vek::ini_writer out(file);
        out.text("test", "model_id", "M1");
        try {
            out.text("test", "test_id", "wing; flap 20");
            ADD_FAILURE() << "accepted";
        } catch (const vek::FileError& e) {
            EXPECT_STREQ(e.msg,
                         "The value \"wing; flap 20\" of the key \"test_id\" cannot be saved in an ini-file: it holds "
                         "a \";\", which starts a comment!");
        }
    }
    EXPECT_EQ(read_file(file), before);

    // A writer that goes without save() changes nothing either.
    {
        vek::ini_writer out(file);
        out.text("test", "test_id", "T2");
        EXPECT_EQ(out.held("test", "test_id"), "T2");
        EXPECT_EQ(out.held("test", "absent"), "");
    }
    EXPECT_EQ(read_file(file), before);
}

TEST_F(FeatureIni, VersionsAndProfileNumbers) {
    for (const char* v : {"2.0", "2.5", "2.51"}) EXPECT_TRUE(vek::known_version(v)) << v;
    for (const char* v : {"", "2.52", "2.50", "3"}) EXPECT_FALSE(vek::known_version(v)) << v;
    EXPECT_EQ(vek::profile_number("no key", 1.5), 1.5);
    EXPECT_EQ(vek::profile_number("no keyboard", 1.5), 1.5);
    EXPECT_EQ(vek::profile_number("2,25", 1.5), 2.25);
    EXPECT_EQ(vek::profile_number("", 4), 4);
    EXPECT_EQ(vek::profile_number("12abc", 4), 12);
}

// A NUL byte is no text: a feature file holding one is damaged, and a value
// read from it could never be written back.
TEST_F(FeatureIni, AFeatureFileHoldingANulByteIsRefusedAsDamaged) {
    using namespace std::string_literals;
    const struct row {
        const char* what;
        std::string text;
        std::function<void(const std::string&)> read;
    } rows[] = {
        {"paint list file", "[head]\nversion=2.51\n[paint]\ngamma11=0,5\n[test]\nlist_file=\0\0a.cls\n"s,
         [](const std::string& file) {
             vek::paintFeatures paint;
             read_paint_file(file, paint);
         }},
        {"camera id", "[head]\nversion=2.51\n[camera]\nfocus=0,05\ncamera_ID=C\0M\n"s,
         [](const std::string& file) {
             vek::cameraFeatures camera;
             read_camera_file(file, camera);
         }},
        {"comment line of a camera file", "; written by \0\n[camera]\nfocus=0,05\n"s,
         [](const std::string& file) {
             vek::cameraFeatures camera;
             read_camera_file(file, camera);
         }},
    };
    const std::string file = root + "/p/damaged.ini";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        write_file(file, r.text);
        try {
            r.read(file);
            ADD_FAILURE() << "read";
        } catch (const vek::FileError& e) {
            EXPECT_NE(std::string(e.msg).find("damaged"), std::string::npos) << e.msg;
        }
        EXPECT_EQ(read_file(file), r.text);
    }
}

// A writer keeps the lines it does not change: one holding a NUL byte would
// make the file it saves one that its reader refuses, so the values saved
// would never read back. Such a save is refused and the file stays; a NUL in
// a value the writer replaces is mended by it.
TEST_F(FeatureIni, AWriterNeverSavesAFileItsReaderRefuses) {
    using namespace std::string_literals;
    const struct row {
        const char* what;
        std::string text;
        bool saved;
    } rows[] = {
        {"comment line", "; written by \0\n[head]\nversion=2.51\n[camera]\nfocus=0,05\n"s, false},
        {"key of its own", "[head]\nversion=2.51\n[camera]\nlens=a\0b\nfocus=0,05\n"s, false},
        {"section of its own", "[head]\nversion=2.51\n[no\0tes]\nx=1\n[camera]\nfocus=0,05\n"s, false},
        {"value the writer replaces", "[head]\nversion=2.51\n[camera]\ncamera_ID=C\0M\nfocus=0,05\n"s, true},
    };
    const std::string file = root + "/p/damaged.cam";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        write_file(file, r.text);
        vek::cameraFeatures camera;
        camera.camera_ID = "CAM";
        camera.focus = 0.07;
        try {
            write_camera_file(file, camera);
            EXPECT_TRUE(r.saved) << "saved";
        } catch (const vek::FileError& e) {
            EXPECT_FALSE(r.saved) << e.msg;
            EXPECT_NE(std::string(e.msg).find(file + " is damaged"), std::string::npos) << e.msg;
            EXPECT_EQ(read_file(file), r.text);
            continue;
        }
        vek::cameraFeatures back;
        read_camera_file(file, back);
        EXPECT_EQ(back, camera);
    }
}

}  // namespace
