#include "registry.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <string>

namespace {

TEST(Registry, KeepsTextsUnderKeyAndValueName) {
    ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
    EXPECT_EQ(vek::reg_get_string("test_registry", "absent", "fallback"), "fallback");
    ASSERT_TRUE(vek::reg_set_string("test_registry", "dir", "/data/run 7/ä"));
    EXPECT_EQ(vek::reg_get_string("test_registry", "dir", ""), "/data/run 7/ä");
    EXPECT_EQ(vek::reg_get_string("other_key", "dir", "none"), "none");
    ASSERT_TRUE(vek::reg_set_string("test_registry", "dir", ""));
    EXPECT_EQ(vek::reg_get_string("test_registry", "dir", "x"), "");
}

// Settings texts are bytes: whatever their encoding, they come back as they
// were stored.
TEST(Registry, TextsRoundTripByteForByte) {
    const std::string texts[] = {
        "/tmp/caf\xe9/",             // Latin-1
        "/data/\xc3\xa9t\xc3\xa9/",  // UTF-8
        "\xff\xfe\x80",              // no encoding at all
        "/a\xed\xa0\x80/",           // a UTF-16 surrogate in UTF-8 form
        "@ByteArray(x)",             // what the settings file uses for bytes
        "semi;colon = \"quoted\" \\ end ",
        std::string("nul\0inside", 11),
    };
    for (const std::string& text : texts) {
        ASSERT_TRUE(vek::reg_set_string("test_registry", "bytes", text));
        EXPECT_EQ(vek::reg_get_string("test_registry", "bytes", "x"), text);
    }
}

TEST(Registry, NeverTheUsersOwnFile) {
    EXPECT_NE(vek::reg_file_path().find("qttest"), std::string::npos) << vek::reg_file_path();
}

}  // namespace
