/*
 * Runs the busy dialog QBusyBox modally on a steered_operation, whose start, texts, ending and
 * response to abort each test sets. exec_steps drives every session. While box.exec blocks, a 5 ms
 * timer polls a list of ready/act steps in order, so checks and clicks happen inside the dialog's
 * own event loop. Predicates such as button_reads, started and after make a step wait until the
 * dialog or the operation reaches a visible state. After exec returns, exec_steps checks that
 * every step acted and that the operation finished. Each test then checks the returned bool, the
 * operation's state and the dialog's texts.
 */
#include "QBusyBox.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <vector>

namespace {

// An operation the test steers: it reports "started", writes the texts it
// was given, then runs until released (ending as told) or until it sees an
// abort request (ending failed, unless it ignores aborts).
struct steered_operation : vek_operation {
    // Chooses which of set_done or set_failed run calls once it leaves its loop without having
    // seen an abort.
    enum class ending { done, failed };

    // Each text goes out as its own message, in order, right after started is set and before the
    // waiting loop.
    std::vector<std::string> texts;
    ending end_as = ending::done;
    // When true, abort_event is never polled, so the loop ends only on release or when its
    // iterations run out, and the run ends as end_as says.
    bool ignore_abort = false;
    // Breaks out before the first wait, so the run ends straight after writing its texts and never
    // looks at an abort request.
    bool release_at_once = false;
    // Set first thing in run so that steps can wait until the worker has really begun; started(op)
    // polls it with a zero timeout.
    win_event started{false};
    // Set by a step, or by exec_steps when a session is stuck, to let run leave its loop.
    win_event release{false};

    void run(message_channel& channel) override {
        started.set();
        for (const std::string& t : texts) format_message(channel, "%s", t.c_str());
        for (int i = 0; i < 20000; ++i) {  // gives up after about 20 s
            // Release is tested before abort, so when both are pending in the same iteration the
            // run ends as end_as says, not failed.
            if (release_at_once || release.wait(1)) break;
            // A zero wait only polls the event. An abort seen here ends the run failed whatever
            // end_as says and skips the ending below.
            if (!ignore_abort && channel.worker->abort_event().wait(0)) {
                set_failed();
                return;
            }
        }
        // Reached on release, with release_at_once, or when the loop runs out.
        if (end_as == ending::done)
            set_done();
        else
            set_failed();
    }
};

// One step of a scripted session: once ready() holds, act() runs.
struct step {
    // Polled on every driver tick until it holds; act then runs exactly once.
    std::function<bool()> ready;
    std::function<void()> act;
};

// Runs box.exec(op) while a fast timer plays the steps in order. A session
// that gets stuck fails the test and is ended through the abort button.
bool exec_steps(QBusyBox& box, steered_operation& op, std::vector<step> steps, int limit_ms = 15000) {
    // Index of the first step not yet acted on; the timer lambda shares it by reference.
    size_t next = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        while (next < steps.size() && steps[next].ready()) steps[next++].act();
        // With the default 15000 ms: after 15 s it reports, releases the operation and clicks
        // Abort. The clock restarts and the limit drops to 1000, so the abort repeats about every
        // second until exec returns.
        if (clock.elapsed() > limit_ms) {
            ADD_FAILURE() << "stuck before step " << next;
            op.release.set();
            clock.restart();
            limit_ms = 1000;
            box.abort_btn_clicked();
        }
    });
    driver.start();
    // exec blocks here in its own event loop; that loop is what lets driver fire.
    bool result = box.exec(&op);
    driver.stop();
    EXPECT_EQ(next, steps.size()) << "steps left when the dialog returned";
    EXPECT_TRUE(op.finished()) << "exec returned while the operation ran";
    return result;
}

std::function<bool()> button_reads(QBusyBox& box, const char* text) {
    // Compared on every tick, so the step waits until the dialog has changed the button to this
    // exact text.
    return [&box, text] { return box.abort_btn->text() == text; };
}

std::function<bool()> started(steered_operation& op) {
    return [&op] { return op.started.wait(0); };
}

// Holds for the first time after ms have passed since it was first asked.
std::function<bool()> after(int ms) {
    // Shared by the lambda's copies. Because the clock starts on the first call, after(300) counts
    // from when the previous step acted, not from when the step list was built.
    auto clock = std::make_shared<QElapsedTimer>();
    return [clock, ms] {
        if (!clock->isValid()) clock->start();
        return clock->elapsed() >= ms;
    };
}

// A real mouse click, so the button's signal path is used; exec_steps instead calls
// abort_btn_clicked directly.
void click(QBusyBox& box) { QTest::mouseClick(box.abort_btn, Qt::LeftButton); }

TEST(QBusyBox, BuiltWithItsWidgetsAndTexts) {
    QBusyBox box;
    EXPECT_EQ(box.objectName(), "QBusyBox");
    EXPECT_EQ(box.windowTitle(), "Vek, Processing");
    EXPECT_EQ(box.abort_btn->text(), "Abort!");
    EXPECT_FALSE(box.abort_btn->icon().isNull()) << "the stop picture";
    EXPECT_EQ(box.animation->objectName(), "animation");
    EXPECT_EQ(box.animation->text(), "<b><center>Please Wait...</center></b>");
    EXPECT_EQ(box.message->objectName(), "message");
    // The message view keeps at most 10 blocks.
    EXPECT_EQ(box.message->maximumBlockCount(), 10);
    EXPECT_EQ(box.abort_btn->objectName(), "abort_btn");
    EXPECT_FALSE(box.aborted());

    QBusyBox named(nullptr, "busy");
    EXPECT_EQ(named.objectName(), "busy");
}

TEST(QBusyBox, QuickSuccessReturnsTrue) {
    QBusyBox box;
    steered_operation op;
    // With no steps to wait for, the dialog must notice the finished operation, close by itself
    // and return true.
    op.release_at_once = true;
    EXPECT_TRUE(exec_steps(box, op, {}));
    EXPECT_EQ(op.state(), vek_operation::state_done);
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.aborted());
}

TEST(QBusyBox, ShowsTheLastProgressTextOfATickAndBlinks) {
    QBusyBox box;
    steered_operation op;
    op.texts = {"loading file:a.tif", "loading file:b.tif", "loading file:c.tif"};
    QSet<QString> labels;
    bool running_texts_ok = false;
    // All three texts arrive before the first check, yet only c.tif is shown: each tick displays
    // the last text it received, not all of them.
    bool result = exec_steps(box, op,
                             {{[&] { return !box.message->toPlainText().isEmpty(); },
                               [&] {
                                   EXPECT_EQ(box.message->toPlainText(), "loading file:c.tif");
                                   running_texts_ok =
                                       box.abort_btn->text() == "Abort!" && box.windowTitle() == "Vek, Processing";
                               }},
                              {[&] {
                                   // Records the animation text on every tick as a side effect;
                                   // the step holds once two different texts have been seen.
                                   labels.insert(box.animation->text());
                                   return labels.size() >= 2;
                               },
                               [&] { op.release.set(); }}});
    EXPECT_TRUE(result);
    EXPECT_TRUE(running_texts_ok);
    // Both blink forms must show up while the operation runs.
    EXPECT_TRUE(labels.contains("<b>Please Wait...</b>"));
    EXPECT_TRUE(labels.contains("<b>Please Wait</b>"));
}

TEST(QBusyBox, AFailedOperationStaysOpenUntilTheButton) {
    QBusyBox box;
    steered_operation op;
    op.release_at_once = true;
    op.end_as = steered_operation::ending::failed;
    // After failing, the button reads "There are errors!" and the dialog stays open for 300 ms
    // until the click, which makes exec return false.
    bool result = exec_steps(box, op,
                             {{button_reads(box, "There are errors!"), [] {}},
                              {after(300),
                               [&] {
                                   EXPECT_TRUE(box.isVisible());
                                   // No longer "Please Wait": the run has failed.
                                   EXPECT_EQ(box.animation->text(), "<b>Failed</b>");
                                   click(box);
                               }}});
    EXPECT_FALSE(result);
    EXPECT_EQ(op.state(), vek_operation::state_failed);
}

TEST(QBusyBox, AbortStopsTheOperationAndTheNextPressCloses) {
    QBusyBox box;
    steered_operation op;
    // The first click only requests an abort. The polling operation ends failed, then the button
    // offers closing, and the second click closes.
    bool result = exec_steps(box, op,
                             {{started(op), [&] { click(box); }},
                              {button_reads(box, "Aborted! Click to close."), [&] {
                                   EXPECT_TRUE(box.isVisible());
                                   EXPECT_EQ(box.animation->text(), "<b>Aborted</b>");
                                   click(box);
                               }}});
    EXPECT_FALSE(result);
    EXPECT_TRUE(box.aborted());
    EXPECT_EQ(op.state(), vek_operation::state_failed);
}

TEST(QBusyBox, AbortAfterTheOperationFinishedClosesAtOnce) {
    QBusyBox box;
    steered_operation op;
    op.release_at_once = true;
    // Clicking after a successful run still counts as Abort: exec returns false although the state
    // is done.
    bool result = exec_steps(box, op, {{[&] { return op.finished(); }, [&] { click(box); }}});
    EXPECT_FALSE(result);
    EXPECT_EQ(op.state(), vek_operation::state_done);
}

// Escape and the close button while an operation runs act as Abort; the
// dialog stays until the operation has ended.
TEST(QBusyBox, EscapeAndCloseDoNotEndARunningOperation) {
    const std::function<void(QBusyBox&)> requests[] = {
        [](QBusyBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
        [](QBusyBox& box) { box.close(); },
    };
    for (const auto& request : requests) {
        QBusyBox box;
        steered_operation op;
        // Because the operation cannot react, the dialog must stay visible with aborted() set
        // until it is released. It then ends done, yet exec returns false.
        op.ignore_abort = true;  // busy in a step that cannot be interrupted
        bool result = exec_steps(box, op,
                                 {{started(op), [&] { request(box); }},
                                  {after(300),
                                   [&] {
                                       EXPECT_TRUE(box.isVisible());
                                       EXPECT_FALSE(op.finished());
                                       EXPECT_TRUE(box.aborted());
                                       op.release.set();
                                   }}});
        EXPECT_FALSE(result) << "the request counted as Abort";
        EXPECT_EQ(op.state(), vek_operation::state_done);
    }
}

TEST(QBusyBox, EscapeStopsAPollingOperationAndClosesTheReport) {
    QBusyBox box;
    steered_operation op;
    // The first Escape acts as Abort on the running operation; the second Escape, on the report,
    // closes the dialog.
    bool result = exec_steps(box, op,
                             {{started(op), [&] { QTest::keyClick(&box, Qt::Key_Escape); }},
                              {button_reads(box, "Aborted! Click to close."),
                               [&] {
                                   EXPECT_TRUE(box.isVisible());
                                   QTest::keyClick(&box, Qt::Key_Escape);
                               }}});
    EXPECT_FALSE(result);
    EXPECT_EQ(op.state(), vek_operation::state_failed);
}

TEST(QBusyBox, FileNamesShowAsWritten) {
    struct naming_operation : steered_operation {
        void run(message_channel& channel) override {
            // The expected text drops the format's <b> tags, but keeps the <i> tags and the & that
            // come from the file name.
            format_message(channel, "<b>failed loading file:%s<b>", "<i>run&1</i>.tif");
            set_failed();
        }
    } op;
    QBusyBox box;
    bool result = exec_steps(box, op, {{button_reads(box, "There are errors!"), [&] { click(box); }}});
    EXPECT_FALSE(result);
    EXPECT_EQ(box.message->toPlainText(), "failed loading file:<i>run&1</i>.tif");
}

TEST(QBusyBox, IsReusedWithFreshTexts) {
    QBusyBox box;
    {
        steered_operation op;
        op.texts = {"first"};
        op.release_at_once = true;
        op.end_as = steered_operation::ending::failed;
        // Closing the failed report leaves aborted() true on the reused box; the next session must
        // start with it cleared.
        exec_steps(box, op, {{button_reads(box, "There are errors!"), [&] { click(box); }}});
        EXPECT_TRUE(box.aborted());
    }
    steered_operation op;
    bool result = exec_steps(box, op,
                             {{started(op), [&] {
                                   EXPECT_EQ(box.abort_btn->text(), "Abort!");
                                   EXPECT_TRUE(box.animation->text().contains("Please Wait"));
                                   // The message view is emptied between sessions.
                                   EXPECT_EQ(box.message->toPlainText(), "");
                                   EXPECT_FALSE(box.aborted());
                                   op.release.set();
                               }}});
    EXPECT_TRUE(result);
}

// The worker thread dies (its done event is gone): the dialog reports
// errors instead of waiting forever, and a later run is refused the same way.
TEST(QBusyBox, ADeadWorkerCanBeClosed) {
    struct breaking_operation : steered_operation {
        void run(message_channel& channel) override {
            // Closes the worker's done event before marking the operation done, so the dialog
            // cannot learn the end from that event.
            channel.worker->done_event().close();
            set_done();
        }
    } op;
    QBusyBox box;
    bool result = exec_steps(box, op, {{button_reads(box, "There are errors!"), [&] { click(box); }}});
    EXPECT_FALSE(result);

    steered_operation later;
    // A fresh operation on the same box gets the error report too and ends failed.
    result = exec_steps(box, later, {{button_reads(box, "There are errors!"), [&] { click(box); }}});
    EXPECT_FALSE(result);
    EXPECT_EQ(later.state(), vek_operation::state_failed);
}

}  // namespace
