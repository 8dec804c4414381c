// The one main of every test program: an offscreen application object, so
// widgets can be built and driven without a display, and Qt's test mode, so
// settings never touch the user's own file. Built with
// LUMETER_TEST_WITHOUT_WIDGETS, the application object is a core one, for
// suites that link no widgets at all.
#include <gtest/gtest.h>

#ifdef LUMETER_TEST_WITHOUT_WIDGETS
#include <QCoreApplication>
#else
#include <QApplication>
#endif
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "messages.h"

namespace {

// Qt wants a runtime folder of the user's own (XDG_RUNTIME_DIR, mode 0700).
// Under ctest and in batch jobs it is often unset, and Qt then warns on every
// start and falls back to a folder of its choosing under /tmp. A program
// started without one gets a private folder of its own for its lifetime.
class private_runtime_dir {
public:
    private_runtime_dir() {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "lumeter-runtime-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkdtemp creates the folder with mode 0700, as Qt requires.
        if (!mkdtemp(name.data())) return;
        path_ = name.data();
        qputenv("XDG_RUNTIME_DIR", QByteArray(name.data()));
    }
    ~private_runtime_dir() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    private_runtime_dir(const private_runtime_dir&) = delete;
    private_runtime_dir& operator=(const private_runtime_dir&) = delete;

private:
    std::filesystem::path path_;
};

#ifdef LUMETER_TEST_WITHOUT_WIDGETS
using test_application = QCoreApplication;
#else
using test_application = QApplication;
#endif

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    private_runtime_dir runtime_dir;
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("LumeterTests");
    QCoreApplication::setApplicationName("LumeterTests");
    int result = 0;
    {
        test_application app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
