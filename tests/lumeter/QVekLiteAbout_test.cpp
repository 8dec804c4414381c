/*
 * Checks the about dialog: its object name, given or defaulting to the class name, its title and
 * OK button, a wrapped rich-text label naming its libraries with six links, its minimum size and
 * fixed-size layout, and that clicking OK makes exec return Accepted.
 */
#include "QVekLiteAbout.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

TEST(QVekLiteAbout, ShowsItsTextsAndLinks) {
    QVekLiteAbout about(nullptr, "Lumeter About", true);
    EXPECT_EQ(about.objectName(), "Lumeter About");
    EXPECT_EQ(about.windowTitle(), "About VEK Lite");
    EXPECT_EQ(about.pushButton1->text(), "OK");
    about.show();
    // The window is shown and exposed first, so its laid-out size is in place before the width and
    // height checks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));

    const QString text = about.textLabel2->text();
    EXPECT_EQ(about.textLabel2->textFormat(), Qt::RichText);
    EXPECT_TRUE(about.textLabel2->wordWrap());
    EXPECT_TRUE(text.contains("VEK Lite Ravazi 1.9"));
    const char* libraries[] = {"Qt 5", "Qwt 6", "Xerces-C++ 3", "FFTW3", "JAMA/TNT", "LibTIFF"};
    for (const char* library : libraries) EXPECT_TRUE(text.contains(library)) << library;
    EXPECT_EQ(text.count("<a href="), 6);

    EXPECT_GE(about.width(), 480);
    EXPECT_GE(about.height(), 253);
    EXPECT_EQ(about.layout()->sizeConstraint(), QLayout::SetFixedSize);
}

TEST(QVekLiteAbout, DefaultNameAndOkAccepts) {
    QVekLiteAbout about;
    EXPECT_EQ(about.objectName(), "QVekLiteAbout");
    // A zero-delay timer fires only once exec has started its event loop, so the click arrives
    // while exec is blocking.
    QTimer::singleShot(0, &about, [&] { QTest::mouseClick(about.pushButton1, Qt::LeftButton); });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

}  // namespace
