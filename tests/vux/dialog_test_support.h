// A fixture for the project dialogs: a project folder, captured messages and
// file choosers answered by the test, and helpers to reach controls by name.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dlgFile.h"
#include "messages.h"
#include "test_support.h"

namespace lumeter_test {

// The registry is a settings file named after the application: a name of
// the process's own keeps test programs running side by side apart. Call
// use() from SetUpTestSuite and drop() from TearDownTestSuite.
struct own_registry {
    static void use() {
        name() = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QString("LumeterTests-%1").arg(QCoreApplication::applicationPid()));
    }
    static void drop() {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).removeRecursively();
        QCoreApplication::setApplicationName(name());
    }
    static QString& name() {
        static QString old;
        return old;
    }
};

// Runs work in a thread of its own while this one goes on with its events,
// as a host's GUI thread does; false when work has not ended within
// seconds (the thread is then left to itself, waiting for good).
inline bool ends_off_gui_thread(const std::function<void()>& work, int seconds = 20) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread worker([work, done] {
        work();
        done->set_value();
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ended.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > until) {
            worker.detach();
            return false;
        }
        QCoreApplication::processEvents();
    }
    worker.join();
    return true;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        start_dir_ = std::filesystem::current_path();
        std::filesystem::create_directories(dir.path() / "img");
        project = dir.file("p.vux");
        vek::set_custom_message_fun([this](const std::string& text) { shown.push_back(text); },
                                    [this](const std::string& text) {
                                        shown.push_back(text);
                                        return answer_yes;
                                    });
        previous_hook_ =
            set_file_chooser_hook([this](const file_dialog_request& request, std::vector<std::string>& chosen) {
                requests.push_back(request);
                if (answers.empty()) return false;
                chosen = answers.front();
                answers.erase(answers.begin());
                return !chosen.empty();
            });
    }
    void TearDown() override {
        set_file_chooser_hook(previous_hook_);
        vek::set_default_message_fun();
        std::filesystem::current_path(start_dir_);
    }

    // The one control of that name and type.
    template <typename T>
    static T* find(const QWidget& parent, const char* name) {
        auto* child = parent.findChild<T*>(name);
        if (!child) throw std::logic_error(std::string("no control ") + name);
        return child;
    }
    static QLineEdit* edit(const QWidget& parent, const char* name) { return find<QLineEdit>(parent, name); }
    static QPushButton* button(const QWidget& parent, const char* name) { return find<QPushButton>(parent, name); }
    static std::string shown_text(const QWidget& parent, const char* name) {
        return edit(parent, name)->text().toStdString();
    }
    // Replaces the text of an edit by typing, as a user does.
    static void type(const QWidget& parent, const char* name, const QString& text) {
        QLineEdit* e = edit(parent, name);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // The next chooser accepts these names; an empty list cancels it.
    void answer_next(std::vector<std::string> names) { answers.push_back(std::move(names)); }

    temp_dir dir;
    std::string project;
    std::vector<std::string> shown;
    bool answer_yes = true;
    std::vector<file_dialog_request> requests;
    std::vector<std::vector<std::string>> answers;

private:
    std::filesystem::path start_dir_;
    file_chooser_hook previous_hook_;
};

}  // namespace lumeter_test
