#include "registry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>
#include <vector>

#include "test_support.h"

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

// A program that names itself in no way (no application object, or one made
// without a command line) keeps its settings in a file of its own under the
// configuration folder, never in a file there that other programs share.
TEST(Registry, AProgramWithoutANameKeepsItsSettingsInAFileOfItsOwn) {
    const std::string outcome = lumeter_test::run_bounded(
        [] {
            // The test's application object lives on main's stack; this
            // child ends without returning there.
            QCoreApplication::instance()->~QCoreApplication();
            QCoreApplication::setOrganizationName(QString());
            QCoreApplication::setApplicationName(QString());
            if (!QCoreApplication::applicationName().isEmpty()) return 2;
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
            QFile::remove(folder + "/settings.ini");
            if (vek::reg_file_path() != (folder + "/Lumeter/settings.ini").toStdString()) return 3;
            if (!vek::reg_set_string("test_registry", "own", "yes")) return 4;
            if (QFileInfo::exists(folder + "/settings.ini")) return 5;
            return vek::reg_get_string("test_registry", "own", "") == "yes" ? 0 : 6;
        },
        20);
    EXPECT_EQ(outcome, "ok");
}

// A host forks while another of its threads saves or reads settings: every
// child reads settings, saves them too, and ends. (A child does not save
// while the parent saves without pause: the file's own lock between
// processes would keep it waiting for its turn.)
TEST(Registry, AChildForkedWhileAnotherThreadUsesTheSettingsCanUseThem) {
    ASSERT_TRUE(vek::reg_set_string("test_registry", "fork", "parent"));
    const struct {
        const char* busy;
        std::function<void()> work;
        bool child_saves;
    } rows[] = {
        {"saving", [] { vek::reg_set_string("test_registry", "fork", "parent"); }, false},
        {"reading", [] { vek::reg_get_string("test_registry", "fork", ""); }, true},
    };
    for (const auto& row : rows) {
        const bool saves = row.child_saves;
        const std::vector<std::string> outcomes = lumeter_test::fork_while_busy(
            row.work,
            [saves] {
                if (vek::reg_get_string("test_registry", "fork", "") != "parent") return 1;
                return !saves || vek::reg_set_string("test_registry", "fork_child", "child") ? 0 : 2;
            },
            16);
        EXPECT_EQ(outcomes, std::vector<std::string>(16, "ok")) << "another thread " << row.busy;
    }
    EXPECT_EQ(vek::reg_get_string("test_registry", "fork_child", ""), "child");
}

}  // namespace
