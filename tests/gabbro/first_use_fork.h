// A host forks while another of its threads makes the first call that builds
// one of the library's process-wide objects. Only a fresh process has not
// built them yet, so each round runs a disabled test of this program in a new
// copy of it (run_fresh); that test plays the host (fork_during_first_call).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "registry.h"
#include "test_support.h"

namespace lumeter_test {

// Runs the test named test_name (disabled tests included) alone in a new copy
// of this program, with its output dropped; what became of it (run_bounded).
inline std::string run_fresh(const std::string& test_name, int seconds) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + test_name;
    const char* const argv[] = {self.c_str(), "--gtest_also_run_disabled_tests", filter.c_str(), nullptr};
    return run_bounded(
        [&] {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execv(self.c_str(), const_cast<char* const*>(argv));
            return 127;
        },
        seconds);
}

// One thread saves settings again and again (the fork waits for the
// settings lock), a second makes first_call, and this thread forks as soon
// as that one has started. The child runs child_body within 3 s; what became
// of it. The settings saved are this process's own: other test programs
// running meanwhile would otherwise wait for the settings file's lock.
inline std::string fork_during_first_call(const std::function<void()>& first_call,
                                          const std::function<int()>& child_body) {
    QCoreApplication::setApplicationName(QStringLiteral("LumeterTests-first-use-%1").arg(::getpid()));
    const QString settings_folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    std::atomic<bool> stop{false};
    std::atomic<bool> saved{false};
    std::thread saver([&] {
        for (int i = 0; !stop; ++i) {
            vek::reg_set_string("FirstUseFork", "round", std::to_string(i));
            saved = true;
        }
    });
    while (!saved) std::this_thread::yield();
    std::atomic<bool> calling{false};
    std::thread first([&] {
        calling = true;
        first_call();
    });
    while (!calling) std::this_thread::yield();
    const std::string child = run_bounded(child_body, 3);
    stop = true;
    first.join();
    saver.join();
    QDir(settings_folder).removeRecursively();
    return child;
}

// Runs the disabled scenario test_name in runs fresh copies of this program;
// the outcomes that were not "ok".
inline std::vector<std::string> failed_fresh_runs(const std::string& test_name, int runs) {
    std::vector<std::string> failed;
    for (int run = 0; run < runs; ++run) {
        const std::string outcome = run_fresh(test_name, 30);
        if (outcome != "ok") failed.push_back(outcome);
    }
    return failed;
}

}  // namespace lumeter_test
