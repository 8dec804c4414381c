// Start-up of the program: the message boxes, the report of an error that
// ends it, the application-level catch and the program body run on the
// tests' application object.
#include "lumeter_app.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <clocale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QLumeter.h"
#include "dlgFile.h"
#include "messages.h"
#include "typed_shared_object.h"
#include "vek_errors.h"
#include "vek_system_error.h"
#include "vek_threads.h"

namespace {

// Returns the value of the shared "interactive" byte, or -1 when probe.get() yields null.
char interactive_value() {
    shared_object<interactive_byte> probe("interactive", false);
    return probe.get() ? probe.get()->load() : -1;
}

// What a message box showed, and the answer given by pressing a button or a key.
struct box_seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Compared with the main window to find which window owns the box.
    QWidget* parent = nullptr;
    QAbstractButton* default_button = nullptr;
    // Compared with default_button to show that Yes is the button Return presses.
    QAbstractButton* yes = nullptr;
    int buttons = 0;
};

// Answers the next message box once it is up: answer(box) presses something.
void answer_next_box(box_seen& seen, std::function<void(QMessageBox&)> answer) {
    // A zero-delay timer runs once the modal box's event loop is running, so activeModalWidget is
    // the box; seen is captured by reference and must outlive the box.
    QTimer::singleShot(0, [&seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no message box up, nothing is recorded or pressed.
        if (!box) return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.parent = box->parentWidget();
        seen.default_button = box->defaultButton();
        seen.yes = box->button(QMessageBox::Yes);
        seen.buttons = box->buttons().size();
        answer(*box);
    });
}

TEST(LumeterStartUp, GenericErrorReportIsOneLine) {
    std::ostringstream err;
    report_error(err, vek::FileError("vuxStr", 42, "File error!"));
    EXPECT_EQ(err.str(), "Generic Error File error! at vuxStr:42\n");
}

TEST(LumeterStartUp, SystemErrorReportAddsTheSystemsText) {
    std::ostringstream zero;
    report_error(zero, vek::SystemError("vek_threads", 7, "Event error!", 0));
    // With error code 0 the second line is just "System Error"; with ENOENT it is
    // system_error_text(ENOENT).
    EXPECT_EQ(zero.str(), "System Error:Event error! at vek_threads:7\nSystem Error\n");
    std::ostringstream code;
    report_error(code, vek::SystemError("vek_threads", 9, "Wait error!", ENOENT));
    EXPECT_EQ(code.str(), "System Error:Wait error! at vek_threads:9\n" + vek::system_error_text(ENOENT) + "\n");
}

TEST(LumeterStartUp, EscapingExceptionsAreShownAndTheProgramGoesOn) {
    std::vector<std::string> shown;
    vek::set_custom_message_fun([&](const std::string& t) { shown.push_back(t); }, nullptr);
    // deliver_guarded returns the body's result, or false when it throws; the text of a vek error
    // and of a std exception both go to the message callback, in order.
    EXPECT_TRUE(deliver_guarded([] { return true; }));
    EXPECT_FALSE(deliver_guarded([]() -> bool { throw vek::AlgoError("unit", 1, "Algorithm error!"); }));
    EXPECT_FALSE(deliver_guarded([]() -> bool { throw std::runtime_error("out of range"); }));
    EXPECT_EQ(shown, (std::vector<std::string>{"Algorithm error!", "out of range"}));
    vek::set_default_message_fun();
}

TEST(LumeterStartUp, InformationBoxIsCaptionedLumeter) {
    box_seen seen;
    answer_next_box(seen, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    show_information("Calibration file doesn't define initial calibration data!");
    EXPECT_EQ(seen.title, "Lumeter");
    EXPECT_EQ(seen.text, "Calibration file doesn't define initial calibration data!");
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, 1);
}

TEST(LumeterStartUp, QuestionAnswersYesOnlyForYes) {
    const struct {
        const char* how;
        std::function<void(QMessageBox&)> press;
        bool answer;
    } cases[] = {
        {"Yes", [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); }, true},
        {"Return (the default)", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, true},
        {"No", [](QMessageBox& b) { b.button(QMessageBox::No)->click(); }, false},
        {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, false},
    };
    // Return picks Yes because Yes is the default button; Escape gives the same answer as No.
    for (const auto& c : cases) {
        box_seen seen;
        answer_next_box(seen, c.press);
        EXPECT_EQ(ask_question("Overwrite?"), c.answer) << c.how;
        EXPECT_EQ(seen.title, "Lumeter");
        EXPECT_EQ(seen.text, "Overwrite?");
        EXPECT_EQ(seen.buttons, 2);
        EXPECT_EQ(seen.default_button, seen.yes);
    }
}

TEST(LumeterStartUp, BodyShowsTheWindowRoutesMessagesAndEndsWhenItCloses) {
    // Takes the numeric locale from the environment, so the later check shows run_lumeter setting
    // LC_NUMERIC back to "C".
    std::setlocale(LC_NUMERIC, "");
    std::ostringstream err;
    QLumeter* shown = nullptr;
    bool visible = false;
    QWidget* owner = nullptr;
    char flag = -1;
    std::string numeric_locale;
    box_seen seen;
    bool answer = false;
    // The callback gets the shown window before the loop starts and records its state there.
    const int result = run_lumeter(*qApp, err, [&](QLumeter& w) {
        shown = &w;
        visible = w.isVisible();
        owner = get_owner_window();
        flag = interactive_value();
        numeric_locale = std::setlocale(LC_NUMERIC, nullptr);
        // Once the loop runs: a question through the installed callbacks,
        // then the window closes, which ends the loop.
        QTimer::singleShot(0, [&] {
            answer_next_box(seen, [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); });
            // The question goes through the callbacks run_lumeter installed, so the box gets the
            // Lumeter caption and the main window as parent.
            answer = vek::message("Replace the dark image?", true);
            // Triggering exit closes the window, which ends the loop and lets run_lumeter return.
            w.fileExitAction->trigger();
        });
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err.str(), "");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(visible);
    EXPECT_EQ(owner, shown);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(numeric_locale, "C");
    EXPECT_TRUE(answer);
    EXPECT_EQ(seen.title, "Lumeter");
    EXPECT_EQ(seen.parent, shown);
    EXPECT_EQ(main_window(), nullptr) << "the window is deleted";

    // The defaults are back: a question answers no without a box.
    testing::internal::CaptureStderr();
    // With the default callbacks back, the question answers false and writes to stderr, which is
    // captured and thrown away.
    EXPECT_FALSE(vek::message("still there?", true));
    testing::internal::GetCapturedStderr();
    set_owner_window(nullptr);
}

TEST(LumeterStartUp, AnErrorEscapingTheEventLoopIsReportedAndTheBodyReturnsZero) {
    std::ostringstream err;
    testing::internal::CaptureStderr();  // Qt warns about the exception
    const int result = run_lumeter(*qApp, err, [](QLumeter& w) {
        // The timer has w as its context and throws from inside the event loop.
        QTimer::singleShot(0, &w, [] { throw vek::StateError("QLumeter", 77, "State error!"); });
    });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    // The escaped error is written to err in the generic one-line form, and the result is still 0.
    EXPECT_EQ(err.str(), "Generic Error State error! at QLumeter:77\n");
    // On this path the window is not deleted and the callbacks stay.
    ASSERT_NE(main_window(), nullptr);
    // Deleting the window here is what makes main_window() null on this path.
    delete main_window();
    EXPECT_EQ(main_window(), nullptr);
    vek::set_default_message_fun();
    set_owner_window(nullptr);
}

}  // namespace
