#include "whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "test_support.h"

namespace {

using lumeter_test::temp_dir;

TEST(WholeFile, ReadsEveryByte) {
    temp_dir dir;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
    lumeter_test::write_file(dir.file("a.xml"), bytes);
    std::string read = "stale";
    ASSERT_EQ(vek::read_whole_file(dir.file("a.xml"), read), vek::read_result::ok);
    EXPECT_EQ(read, bytes);

    lumeter_test::write_file(dir.file("empty.xml"), "");
    ASSERT_EQ(vek::read_whole_file(dir.file("empty.xml"), read), vek::read_result::ok);
    EXPECT_EQ(read, "");
}

TEST(WholeFile, OpensRegularFilesOnly) {
    temp_dir dir;
    std::filesystem::create_directory(dir.file("folder.mrk"));
    // A pipe without a writer would block whoever opens it for reading.
    ASSERT_EQ(::mkfifo(dir.file("pipe.mrk").c_str(), 0600), 0);
    for (const std::string& name : {dir.file("absent.mrk"), dir.file("folder.mrk"), dir.file("pipe.mrk"), std::string(),
                                    std::string("/dev/null")}) {
        std::string read = "stale";
        EXPECT_EQ(vek::read_whole_file(name, read), vek::read_result::cannot_open) << name;
        EXPECT_EQ(read, "") << name;
    }
}

}  // namespace
