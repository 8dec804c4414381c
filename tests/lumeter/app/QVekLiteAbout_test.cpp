/*
 * Checks the about dialog: its object names, title and OK button, the rich-text label with each
 * credit directly followed by a link whose text matches its address, the listed libraries, the
 * link count, a fixed-size layout, and that OK accepts the modal dialog.
 */
#include "QVekLiteAbout.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

TEST(QVekLiteAbout, ShowsItsTextsAndLinks) {
    QVekLiteAbout about(nullptr, "Lumeter About", true);
    EXPECT_EQ(about.objectName(), "Lumeter About");
    EXPECT_EQ(about.windowTitle(), "About VEK Lite");
    EXPECT_EQ(about.pushButton1->text(), "OK");
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));

    const QString text = about.textLabel2->text();
    EXPECT_EQ(about.textLabel2->textFormat(), Qt::RichText);
    EXPECT_TRUE(about.textLabel2->wordWrap());
    EXPECT_TRUE(text.contains("VEK Lite Ravazi 1.9"));
    // The four credits of the original box, word for word, each followed by
    // a link whose text is its address; then the libraries this build adds.
    const char* credits[] = {"Using QT library for User Interface: ", "Using ZLIB library for data compression: ",
                             "Using LibTIFF library for TIFF reading/writing: ", "Using Xerces-C++ for XML parsing: "};
    // The anchor means the link must start right after the credit; group 1 captures the address
    // and group 2 the link text.
    static const QRegularExpression link_after(R"re(^<a href="([^"]+)">([^<]+)</a>)re");
    for (const char* credit : credits) {
        const int at = text.indexOf(credit);
        ASSERT_GE(at, 0) << credit;
        // The search starts just past the credit, so a credit found at 100 with 40 characters is
        // followed from 140.
        const QRegularExpressionMatch link = link_after.match(text.mid(at + int(strlen(credit))));
        ASSERT_TRUE(link.hasMatch()) << credit;
        EXPECT_EQ(link.captured(1), link.captured(2)) << credit;
    }
    const char* libraries[] = {"Qwt 6", "FFTW3", "JAMA/TNT", "LibTIFF"};
    for (const char* library : libraries) EXPECT_TRUE(text.contains(library)) << library;
    // Four links belong to the credits, so the text holds three more.
    EXPECT_EQ(text.count("<a href="), 7);

    EXPECT_GE(about.width(), 480);
    EXPECT_GE(about.height(), 253);
    // With SetFixedSize the layout pins the dialog to its size hint, so it cannot be resized.
    EXPECT_EQ(about.layout()->sizeConstraint(), QLayout::SetFixedSize);
}

TEST(QVekLiteAbout, DefaultNameAndOkAccepts) {
    QVekLiteAbout about;
    EXPECT_EQ(about.objectName(), "QVekLiteAbout");
    // The zero-delay timer fires only once exec's event loop runs, so the click reaches the shown
    // dialog instead of exec blocking forever.
    QTimer::singleShot(0, &about, [&] { QTest::mouseClick(about.pushButton1, Qt::LeftButton); });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

}  // namespace
