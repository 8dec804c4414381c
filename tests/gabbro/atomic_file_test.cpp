/*
 * Tests vek::file_replacement, which is made for a target path, lets the caller write a temporary
 * file beside it through write() or through its own stream on temp_path(), and puts that file in
 * the target's place only on commit(). Each test works in a fresh temp_dir. entries() counts what
 * the folder holds afterwards, so the tests can show that no temporary file is left beside the
 * target, whether the replacement was committed, dropped or refused. The cases cover permissions,
 * symbolic links, missing folders, a folder under the target's name, and a target the user may not
 * write.
 */
#include "atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using lumeter_test::read_file;
using lumeter_test::temp_dir;
using lumeter_test::write_file;

struct FileReplacement : ::testing::Test {
    temp_dir dir;
    // Entries of the folder: what a replacement leaves behind.
    int entries() const {
        int n = 0;
        // directory_iterator yields neither "." nor "..", so the count is only real entries; e
        // itself is unused.
        for (const auto& e : fs::directory_iterator(dir.path())) (void)e, ++n;
        return n;
    }
};

TEST_F(FileReplacement, ReplacesTheWholeFileAndLeavesNothingBeside) {
    const std::string file = dir.file("a.ini");
    write_file(file, "old content that is longer");
    {
        vek::file_replacement out(file);
        ASSERT_TRUE(out.created());
        // The temporary file lies in the target's own folder and keeps its extension.
        EXPECT_EQ(fs::path(out.temp_path()).parent_path(), dir.path());
        EXPECT_EQ(fs::path(out.temp_path()).extension(), ".ini");
        EXPECT_TRUE(out.write("new "));
        EXPECT_TRUE(out.write(std::string("text")));
        EXPECT_EQ(read_file(file), "old content that is longer");  // untouched until committed
        EXPECT_TRUE(out.commit());
        EXPECT_EQ(out.error(), 0);
    }
    EXPECT_EQ(read_file(file), "new text");
    // One entry means the temporary file became the target instead of staying beside it.
    EXPECT_EQ(entries(), 1);
}

TEST_F(FileReplacement, WithoutCommitTheTargetStaysAndTheTemporaryGoes) {
    const std::string file = dir.file("a.mrk");
    write_file(file, "old");
    {
        vek::file_replacement out(file);
        ASSERT_TRUE(out.created());
        // The result is ignored: this test is about dropping the replacement without commit, so
        // the destructor must remove the half-written temporary file.
        out.write("half");
    }
    EXPECT_EQ(read_file(file), "old");
    EXPECT_EQ(entries(), 1);
}

TEST_F(FileReplacement, AWriterOfItsOwnMayFillTheTemporaryFile) {
    const std::string file = dir.file("image.tif");
    vek::file_replacement out(file);
    ASSERT_TRUE(out.created());
    {
        // The stream is closed at the end of its block, before commit() runs, so the bytes are on
        // disk when the file is moved into place.
        std::ofstream writer(out.temp_path(), std::ios::binary | std::ios::trunc);
        writer << "pixels";
    }
    // commit() succeeds even though write() was never called on the replacement itself.
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(read_file(file), "pixels");
    EXPECT_EQ(entries(), 1);
}

TEST_F(FileReplacement, KeepsThePermissionsOfTheReplacedFile) {
    const std::string old_file = dir.file("kept.csv");
    write_file(old_file, "old");
    fs::permissions(old_file, fs::perms(0640));
    vek::file_replacement replaced(old_file);
    ASSERT_TRUE(replaced.created());
    ASSERT_TRUE(replaced.write("new") && replaced.commit());
    EXPECT_EQ(fs::status(old_file).permissions(), fs::perms(0640));

    // A new file gets the permissions of any new file.
    const std::string new_file = dir.file("new.csv");
    vek::file_replacement created(new_file);
    ASSERT_TRUE(created.created());
    ASSERT_TRUE(created.commit());
    // umask can be read only by setting it, so it is set to 0 and put back on the next line. With
    // a mask of 022, for example, the expected permissions are 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(new_file).permissions(), fs::perms(0666 & ~mask));
}

TEST_F(FileReplacement, ALinkStaysALinkAndItsFileIsReplaced) {
    const std::string real = dir.file("real.xml");
    write_file(real, "old");
    fs::create_symlink(real, dir.path() / "link.xml");
    // A link to a file not yet there creates that file.
    fs::create_symlink(dir.file("later.xml"), dir.path() / "dangling.xml");
    // Both names are replaced through the link: link.xml points at an existing file, and
    // dangling.xml at later.xml, which does not exist yet.
    for (const char* link : {"link.xml", "dangling.xml"}) {
        vek::file_replacement out(dir.file(link));
        ASSERT_TRUE(out.created()) << link;
        ASSERT_TRUE(out.write("new") && out.commit()) << link;
        // The name stays a link after the commit, so the new content went to the file it points
        // at.
        EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link;
        EXPECT_EQ(read_file(dir.file(link)), "new") << link;
    }
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(read_file(dir.file("later.xml")), "new");
}

TEST_F(FileReplacement, FailuresLeaveTheTargetAndNoTemporary) {
    // No folder to put the temporary file in.
    vek::file_replacement missing(dir.file("no/such/folder.ini"));
    EXPECT_FALSE(missing.created());
    // The missing folder is reported as ENOENT. After that, write and commit both refuse.
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_FALSE(missing.write("x"));
    EXPECT_FALSE(missing.commit());

    vek::file_replacement unnamed("");
    EXPECT_FALSE(unnamed.created());

    // A folder under the target's name cannot be replaced by a file.
    const std::string folder = dir.file("folder.ini");
    fs::create_directory(folder);
    write_file(folder + "/inside", "x");
    {
        vek::file_replacement out(folder);
        ASSERT_TRUE(out.created());
        EXPECT_TRUE(out.write("new"));
        // The temporary file can be written, but it cannot take the place of a folder, so only the
        // commit fails and it sets error().
        EXPECT_FALSE(out.commit());
        EXPECT_NE(out.error(), 0);
        EXPECT_FALSE(out.commit());  // only once
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(read_file(folder + "/inside"), "x");
    // The single entry is the folder itself: the failed commit removed its temporary file.
    EXPECT_EQ(entries(), 1);
}

// Only the folder needs to be writable for the rename, so the target's own
// protection must be asked for: run as a user it binds.
TEST_F(FileReplacement, AFileTheUserMayNotWriteIsRefusedAndStays) {
    // The unprivileged user must be able to create the temporary file in this folder. That is why
    // the target's own protection has to be checked separately.
    lumeter_test::open_folder_to_all(dir.path().string());
    const std::string locked = dir.file("locked.ini");
    const std::string open = dir.file("open.ini");
    write_file(locked, "old");
    write_file(open, "old");
    ::chmod(locked.c_str(), 0444);
    ::chmod(open.c_str(), 0666);
    // 0: refused as protected, 1: replaced, 2: refused for another reason.
    auto replace = [](const std::string& target) {
        // run_unprivileged returns the lambda's code after it runs as another user, or
        // unprivileged_no_drop when it cannot switch users.
        return lumeter_test::run_unprivileged([&] {
            vek::file_replacement out(target);
            // Refusal has to come at creation, flagged by target_protected() with EACCES; any
            // other failure counts as code 2.
            if (!out.created()) return out.target_protected() && out.error() == EACCES ? 0 : 2;
            return out.write("new") && out.commit() ? 1 : 2;
        });
    };
    const int locked_code = replace(locked);
    if (locked_code == lumeter_test::unprivileged_no_drop) GTEST_SKIP() << "the tests cannot drop root here";
    EXPECT_EQ(locked_code, 0);
    EXPECT_EQ(read_file(locked), "old");
    // The same user in the same folder replaces a file it may write.
    EXPECT_EQ(replace(open), 1);
    EXPECT_EQ(read_file(open), "new");
    // Two entries, locked.ini and open.ini: neither the refused nor the committed replacement left
    // a temporary file.
    EXPECT_EQ(entries(), 2);
}

}  // namespace
