// The one main of every test program: an offscreen application object, so
// widgets can be built and driven without a display, and Qt's test mode, so
// settings never touch the user's own file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "messages.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("LumeterTests");
    QCoreApplication::setApplicationName("LumeterTests");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
