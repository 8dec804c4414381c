// The example calibration (examples/calibration) copied into a fresh folder
// for tests that drive the main window on it: the image plug-ins registered,
// the process's images list and data set emptied before and after each test,
// and the library's messages collected instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data_set.h"
#include "dlgFile.h"
#include "images_list.h"
#include "messages.h"
#include "plugin_manager.h"
#include "test_support.h"

namespace lumeter_test {

class example_calibration_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR); }

    void SetUp() override {
        std::filesystem::copy(std::filesystem::path(LUMETER_SOURCE_DIR) / "examples" / "calibration", dir.path(),
                              std::filesystem::copy_options::recursive);
        vek::get_images().clear();
        vek::vek_db().clear();
        // Questions are answered No.
        vek::set_custom_message_fun([this](const std::string& text) { messages.push_back(text); },
                                    [this](const std::string& text) {
                                        messages.push_back(text);
                                        return false;
                                    });
    }

    void TearDown() override {
        // Opening a calibration moved the program's dialogs into its folder.
        set_dialog_start_folder("");
        vek::set_default_message_fun();
        vek::get_images().clear();
        vek::vek_db().clear();
    }

    temp_dir dir;
    std::vector<std::string> messages;  // every message and question, in order
};

}  // namespace lumeter_test
