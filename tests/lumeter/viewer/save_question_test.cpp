#include "save_question.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The box as the user meets it, answered with a button or with Escape (no
// button); what it showed is kept.
struct shown_box {
    QString caption, text;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

void answer(QMessageBox::StandardButton button, shown_box& seen) {
    QTimer::singleShot(0, [button, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.default_button = box->standardButton(box->defaultButton());
        if (button == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(button)->click();
    });
}

// Yes saves (going on only when the save happened), No gives up and goes on,
// Cancel and Escape do neither and stop.
TEST(AskSaveChanges, EachAnswerSavesGivesUpOrStops) {
    const struct {
        QMessageBox::StandardButton answer;
        bool save_succeeds;
        bool go_on, saved, given_up;
    } rows[] = {
        {QMessageBox::Yes, true, true, true, false},        {QMessageBox::Yes, false, false, true, false},
        {QMessageBox::No, true, true, false, true},         {QMessageBox::Cancel, true, false, false, false},
        {QMessageBox::NoButton, true, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.answer);
        bool saved = false, given_up = false;
        shown_box seen;
        answer(r.answer, seen);
        const bool go_on = ask_save_changes(
            nullptr, "Save Markers", "Save changes?",
            [&] {
                saved = true;
                return r.save_succeeds;
            },
            [&] { given_up = true; });
        EXPECT_EQ(go_on, r.go_on);
        EXPECT_EQ(saved, r.saved);
        EXPECT_EQ(given_up, r.given_up);
        EXPECT_EQ(seen.caption, "Save Markers");
        EXPECT_EQ(seen.text, "Save changes?");
        EXPECT_EQ(seen.default_button, QMessageBox::Yes);
    }
}

// Without a give-up step No simply goes on.
TEST(AskSaveChanges, NoWithoutAGiveUpStepGoesOn) {
    shown_box seen;
    answer(QMessageBox::No, seen);
    EXPECT_TRUE(ask_save_changes(nullptr, "Lumeter", "Save changes?", [] { return true; }, {}));
    EXPECT_EQ(seen.caption, "Lumeter");
}

}  // namespace
