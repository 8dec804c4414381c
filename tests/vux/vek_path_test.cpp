/*
 * Tests the path helpers from vek_path.h in two groups: pure string functions checked against
 * tables of input and expected output, and functions that touch the disk, checked inside a
 * temporary folder tree. PathTree builds that tree in SetUp, and its cwd_guard member puts the
 * process's current directory back when each test ends, so tests that move it don't affect later
 * ones. Many tests end by checking get_current_dir, to show that resolving names never moves the
 * current directory. Log output is checked through log_capture records, by level and text.
 */
#include "vek_path.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include <unistd.h>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Restores the process's current directory when it goes.
class cwd_guard {
public:
    // Records the current directory when constructed, which happens before SetUp runs.
    cwd_guard() : saved_(fs::current_path()) {}
    ~cwd_guard() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// A folder tree shaped like the examples: <root>/p/img/, <root>/p/q/r/,
// <root>/w/x/, with root in canonical form and ending in "/".
class PathTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is canonical because get_full_name resolves symbolic links. If the temporary
        // folder sat behind a link, expected names built with at() would otherwise differ from the
        // results.
        root_ = fs::canonical(dir_.path()).string() + "/";
        for (const char* d : {"p/img", "p/q/r", "w/x", "y"}) fs::create_directories(root_ + d);
        // An empty file that serves as the usual base for relative names and as the regular file
        // in the existence tests.
        lumeter_test::write_file(root_ + "p/proj.vux", "");
    }
    // No separator is added, so at("p") names the folder without a trailing "/" and at("w/x/")
    // keeps its own.
    std::string at(const std::string& name) const { return root_ + name; }

    lumeter_test::temp_dir dir_;
    std::string root_;
    // Declared last, so it is destroyed first: the current directory is restored before dir_ is
    // torn down.
    cwd_guard cwd_;
};

struct text_row {
    const char* in;
    const char* out;
};

TEST(PathText, GetExtension) {
    // A dot inside a folder name never counts, with either separator. Only the last dot counts, a
    // trailing dot gives "", and a name made only of ".cfg" still has the extension "cfg".
    const text_row rows[] = {
        {"a.b/c", ""}, {"a.b\\c", ""}, {"c.tar.gz", "gz"}, {"name.", ""}, {"/d/f.TXT", "TXT"},
        {"noext", ""}, {".cfg", "cfg"}, {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(get_extension(r.in), r.out) << r.in;
}

TEST(PathText, GetBaseName) {
    const text_row rows[] = {
        {"/d/f.txt", "f"}, {"\\d\\f.txt", "f"}, {"f.txt", "f"}, {".cfg", ""}, {"/a.b/f", "f"},
        {"/d/c.tar.gz", "c.tar"}, {"/d/", ""}, {"name.", "name"},
    };
    for (const auto& r : rows) EXPECT_EQ(get_base_name(r.in), r.out) << r.in;
}

TEST(PathText, StripAndChangeExtension) {
    // ".cfg" on its own stays whole, but "/d/.cfg" loses everything after the last separator.
    // Backslashes in the result come back as "/".
    const text_row strip[] = {
        {".cfg", ".cfg"}, {"/d/f.txt", "/d/f"}, {"/a.b/f", "/a.b/f"}, {"f", "f"}, {"\\d\\f.txt", "/d/f"},
        {"/d/.cfg", "/d/"},
    };
    for (const auto& r : strip) EXPECT_EQ(strip_extension(r.in), r.out) << r.in;

    // A missing extension is added with its dot, and a trailing dot is reused rather than doubled.
    const text_row change[] = {
        {"/a.b/f", "/a.b/f.txt"}, {"/d/f.bmp", "/d/f.txt"}, {"f.", "f.txt"}, {"f", "f.txt"}, {"\\a\\f.x", "/a/f.txt"},
    };
    for (const auto& r : change) EXPECT_EQ(change_extension(r.in, "txt"), r.out) << r.in;
}

TEST(PathText, DriveDirAndSeparators) {
    EXPECT_EQ(get_drive_dir("/a/b.txt"), "/a/");
    EXPECT_EQ(get_drive_dir("b.txt"), "");
    EXPECT_EQ(get_drive_dir("a\\b.txt"), "a/");
    // Despite the function's name, the expected result has only forward slashes.
    EXPECT_EQ(to_backslashes("C\\p\\img/a.tif"), "C/p/img/a.tif");
}

TEST(PathText, CaseConversion) {
    EXPECT_EQ(to_lower("MiXeD 12.TIF"), "mixed 12.tif");
    EXPECT_EQ(to_upper("kg/sm2"), "KG/SM2");
    // The one-character overloads take the locale explicitly.
    EXPECT_EQ(to_lower('Q', std::locale::classic()), 'q');
    EXPECT_EQ(to_upper('q', std::locale::classic()), 'Q');
    EXPECT_TRUE(equal_no_case("Camera", "cAMERA"));
    EXPECT_TRUE(equal_no_case("", ""));
    EXPECT_FALSE(equal_no_case("Camera", "Camera "));
    EXPECT_FALSE(equal_no_case("\xc4", "\xe4"));  // ASCII letters only
}

TEST_F(PathTree, GetAbsDirClimbsFromTheCurrentDirectory) {
    fs::current_path(at("w/x"));
    EXPECT_EQ(get_current_dir(), at("w/x/"));
    // From root/w/x each leading "../" drops one folder, so two of them reach root and "y/" is
    // appended.
    EXPECT_EQ(get_abs_dir("../../y/f.txt"), at("y/"));
    EXPECT_EQ(get_abs_dir("..\\..\\y\\f.txt"), at("y/"));
    EXPECT_EQ(get_abs_dir("../f.txt"), at("w/"));
    EXPECT_EQ(get_abs_dir("f.txt"), at("w/x/"));
    // A relative path that does not start with ".." is returned as it is, without the current
    // directory in front.
    EXPECT_EQ(get_abs_dir("data/f.txt"), "data/");
    EXPECT_EQ(get_abs_dir("./../f.txt"), "./../");  // ".." only counts at the start
    EXPECT_EQ(get_abs_dir("/abs/f.txt"), "/abs/");
    EXPECT_EQ(get_abs_dir(""), "");
    EXPECT_EQ(get_current_dir(), at("w/x/"));
}

TEST_F(PathTree, GetAbsDirAboveTheRootIsLoggedAndEmpty) {
    fs::current_path(at("w/x"));
    // One "../" more than the current directory has folders.
    std::string up;
    // Counts the folders in the current directory. For example, "/tmp/t/w/x/" has four slashes
    // after the first character, so up becomes four "../" and reaches "/".
    for (char c : at("w/x/").substr(1))
        if (c == '/') up += "../";
    std::string path = up + "../f.txt";
    lumeter_test::log_capture log;
    EXPECT_EQ(get_abs_dir(path), "");
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, path + " - wrong alternate path");
    // Exactly as many "../" as there are folders lands on the filesystem root.
    EXPECT_EQ(get_abs_dir(up + "f.txt"), "/");
    EXPECT_EQ(get_file_name(path), "");
    EXPECT_EQ(get_file_name(up + "f.txt"), "f.txt");
}

TEST_F(PathTree, GetFullNameTakesRelativeFoldersFromTheBase) {
    // The current directory is moved away from p, so the results can only come from the base
    // file's folder.
    fs::current_path(at("w"));
    const std::string base = at("p/proj.vux");
    EXPECT_EQ(get_full_name("img/a.tif", base), at("p/img/a.tif"));
    EXPECT_EQ(get_full_name("img\\a.tif", base), at("p/img/a.tif"));
    EXPECT_EQ(get_full_name("missing/a.tif", base), at("p/missing/a.tif"));
    EXPECT_EQ(get_full_name("a.tif", base), at("p/a.tif"));
    EXPECT_EQ(get_full_name("../y/f", base), at("y/f"));
    // ".." steps in the middle of a name are resolved too, not only the leading ones.
    EXPECT_EQ(get_full_name("q/r/../../img/a.tif", base), at("p/img/a.tif"));
    EXPECT_EQ(get_full_name(at("y/f.txt"), base), at("y/f.txt"));
    // With an empty base, the relative name is resolved from the current directory.
    EXPECT_EQ(get_full_name("x/b.tif", ""), at("w/x/b.tif"));
    // The base's folder does not have to exist.
    EXPECT_EQ(get_full_name("b.tif", at("nowhere/s.vux")), at("nowhere/b.tif"));
    EXPECT_EQ(get_full_name("", base), "");
    EXPECT_EQ(get_current_dir(), at("w/"));
}

// A folder that does not exist keeps its place in the name: the results
// are the same from whatever current directory they are asked.
TEST_F(PathTree, MissingFoldersResolveByTheirNames) {
    const std::string base = at("p/proj.vux");
    struct row {
        std::string path, base, full, relative;
    };
    const row rows[] = {
        {at("p/nodir/a.tif"), base, at("p/nodir/a.tif"), "nodir/a.tif"},
        {"nodir/a.tif", base, at("p/nodir/a.tif"), "nodir/a.tif"},
        {"../nodir/deeper/a.tif", base, at("nodir/deeper/a.tif"), "../nodir/deeper/a.tif"},
        {"nodir/../img/a.tif", base, at("p/img/a.tif"), "img/a.tif"},
        {"img/a.tif", at("gone/proj.vux"), at("gone/img/a.tif"), "img/a.tif"},
        {at("p/nodir\\a.tif"), base, at("p/nodir/a.tif"), "nodir/a.tif"},
        {"/no_such_root_dir/a.tif", base, "/no_such_root_dir/a.tif", "/no_such_root_dir/a.tif"},
    };
    // Each row is checked from three different current directories to show that the results do not
    // depend on it.
    for (const char* cwd : {"w/x", "y", "p/img"}) {
        fs::current_path(at(cwd));
        for (const auto& r : rows) {
            const std::string full = get_full_name(r.path, r.base);
            EXPECT_EQ(full, r.full) << r.path << " from " << cwd;
            EXPECT_EQ(get_relative_path(full, r.base), r.relative) << r.path << " from " << cwd;
            EXPECT_TRUE(same_file(full, r.full)) << r.path;
        }
        // split_path still yields the folder and file names when the folder is missing.
        std::vector<std::string> parts;
        split_path(at("p/nodir/a.tif"), parts);
        EXPECT_EQ(parts.back(), "a.tif") << cwd;
        EXPECT_EQ(parts[parts.size() - 2], "nodir") << cwd;
        EXPECT_FALSE(same_file(at("p/nodir/a.tif"), at("p/a.tif")));
        EXPECT_EQ(get_current_dir(), at(std::string(cwd) + "/"));
    }
}

TEST_F(PathTree, GetFullNameResolvesSymbolicLinks) {
    // The link points at p/img. a.tif does not exist, but the link in the folder part is still
    // replaced by its target.
    fs::create_directory_symlink(at("p/img"), at("link"));
    EXPECT_EQ(get_full_name(at("link/a.tif"), ""), at("p/img/a.tif"));
}

TEST_F(PathTree, SplitPath) {
    std::vector<std::string> parts;
    split_path(at("p/img/a.tif"), parts);
    // The first element is empty and stands for the root. The remaining elements match the parts
    // of the name after the root.
    std::vector<std::string> expected{""};
    for (const auto& part : fs::path(at("p/img/a.tif")).relative_path()) expected.push_back(part.string());
    EXPECT_EQ(parts, expected);
    EXPECT_EQ(parts.back(), "a.tif");
}

TEST_F(PathTree, GetRelativePath) {
    struct row {
        std::string path, base, expected;
    };
    // Folders the path and base share are dropped, and each remaining base folder becomes "../".
    // When only "/" is shared, the absolute path comes back unchanged.
    const row rows[] = {
        {at("p/img/a.tif"), at("p/proj.vux"), "img/a.tif"},
        {at("p/x.tif"), at("p/q/r/s.vux"), "../../x.tif"},
        {at("w/x/a.tif"), at("p/q/s.vux"), "../../w/x/a.tif"},
        {at("p/proj.vux"), at("p/proj.vux"), "proj.vux"},
        {at("p/img"), at("p/img"), "img."},  // the base itself: the "." stays
        {at("p\\img\\a.tif"), at("p/proj.vux"), "img/a.tif"},
        {"/usr/a.tif", "/etc/s.vux", "/usr/a.tif"},  // only the root in common
        {"", at("p/proj.vux"), ""},
    };
    for (const auto& r : rows) EXPECT_EQ(get_relative_path(r.path, r.base), r.expected) << r.path;
}

TEST_F(PathTree, RelativeAndFullNamesRoundTrip) {
    fs::current_path(at("y"));
    const std::string base = at("p/q/r/s.vux");
    // Names at, above and beside the base folder all survive the trip to a relative name and back.
    for (const char* name : {"p/img/a.tif", "p/q/b.tif", "w/x/c.tif", "p/q/r/d.tif"}) {
        std::string rel = get_relative_path(at(name), base);
        EXPECT_EQ(get_full_name(rel, base), at(name)) << rel;
    }
    EXPECT_EQ(get_current_dir(), at("y/"));
}

TEST_F(PathTree, SameFileComparesFullNamesWithCase) {
    fs::current_path(at("p"));
    EXPECT_TRUE(same_file("img/a.tif", at("p/img/a.tif")));
    EXPECT_TRUE(same_file("img\\a.tif", "./img/a.tif"));
    // Names are compared with case, so "A.tif" and "a.tif" differ.
    EXPECT_FALSE(same_file("img/A.tif", "img/a.tif"));
}

TEST_F(PathTree, EnterDirMovesTheCurrentDirectory) {
    fs::current_path(at("p"));
    // A relative name is returned as given. The next call, starting with "..", returns the
    // absolute folder, as get_abs_dir does.
    EXPECT_EQ(enter_dir("img/a.tif"), "img/");
    EXPECT_EQ(get_current_dir(), at("p/img/"));
    EXPECT_EQ(enter_dir("../../w/f"), at("w/"));
    EXPECT_EQ(get_current_dir(), at("w/"));
    // If the folder is missing, nothing is entered and the current directory stays at w.
    EXPECT_EQ(enter_dir("missing/f"), "");
    EXPECT_EQ(get_current_dir(), at("w/"));
    EXPECT_EQ(enter_dir(""), "");
}

TEST_F(PathTree, MakeDirCreatesOneLevelAndEntersIt) {
    fs::current_path(at("p"));
    lumeter_test::log_capture log;
    EXPECT_EQ(make_dir(at("new/file.txt")), at("new/"));
    EXPECT_TRUE(is_directory(at("new")));
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 2);
    // The message has two spaces on each side of the quoted folder.
    EXPECT_EQ(records[0].text, "Directory  '" + at("new/") + "'  not found, creating");

    EXPECT_EQ(make_dir(at("p/img/x.tif")), at("p/img/"));  // exists: entered, nothing logged
    EXPECT_EQ(log.records().size(), 1u);
    // Both results equal p/img/, the folder entered by the call before, so these expectations
    // depend on the order of the calls.
    EXPECT_EQ(make_dir(at("a/b/c.txt")), at("p/img/"));  // two levels: nothing created
    EXPECT_FALSE(fs::exists(at("a")));
    EXPECT_EQ(make_dir("bare.txt"), at("p/img/"));
}

TEST_F(PathTree, ExistenceTests) {
    lumeter_test::log_capture log;
    EXPECT_TRUE(file_exists(at("p/proj.vux")));
    // A folder counts as existing as well, and neither success is logged.
    EXPECT_TRUE(file_exists(at("p/img")));
    EXPECT_TRUE(log.records().empty());
    const std::string absent = at("p/absent.tif");
    EXPECT_FALSE(file_exists(absent));
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, "File " + absent + " not exists");

    EXPECT_TRUE(is_directory(at("p")));
    EXPECT_FALSE(is_directory(at("p/proj.vux")));
    EXPECT_FALSE(is_directory(absent));
    EXPECT_TRUE(is_file(at("p/proj.vux")));
    EXPECT_FALSE(is_file(at("p")));
    EXPECT_FALSE(is_file(absent));
    // A device node exists but is not a regular file.
    EXPECT_FALSE(is_file("/dev/null"));
}

TEST(PathSystem, ModuleDirAndFreeSpace) {
    std::string module = get_module_dir();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(module.back(), '/');
    EXPECT_TRUE(is_directory(module));
    char exe[PATH_MAX];
    // readlink does not add a terminating NUL, so only the n bytes it returns are used.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // The module folder followed by the executable's file name must give back the executable's
    // full path.
    EXPECT_EQ(module + get_file_name(std::string(exe, static_cast<size_t>(n))), std::string(exe, static_cast<size_t>(n)));
    EXPECT_GE(get_free_disk_space(), 0);
}

}  // namespace
