// The shared test main: every test program runs with a runtime folder that
// Qt accepts, so nothing warns about it on start.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> qt_messages;

void keep_message(QtMsgType, const QMessageLogContext&, const QString& text) {
    qt_messages.push_back(text.toStdString());
}

TEST(TestMain, RunsWithAPrivateRuntimeFolder) {
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(dir.isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(dir.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    qt_messages.clear();
    QtMessageHandler previous = qInstallMessageHandler(keep_message);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    qInstallMessageHandler(previous);
    EXPECT_EQ(runtime, QString::fromLocal8Bit(dir));
    EXPECT_TRUE(qt_messages.empty()) << qt_messages.front();
}

}  // namespace
