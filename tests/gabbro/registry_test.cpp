#include "registry.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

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

TEST(Registry, NeverTheUsersOwnFile) {
    EXPECT_NE(vek::reg_file_path().find("qttest"), std::string::npos) << vek::reg_file_path();
}

}  // namespace
