// The modal dialog behind which every operation of the program runs: it owns
// the program's worker thread, hands it an operation, shows the operation's
// progress texts, blinks "Please Wait", offers an abort button and returns
// once the operation has finished, telling whether it succeeded.
#pragma once

#include <QDialog>
#include <QPixmap>

#include "vek_threads.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class QBusyBox : public QDialog {
    Q_OBJECT

public:
    // Starts the worker thread; a failure to build it leaves with the
    // vek::SystemError. A null name names the dialog "QBusyBox".
    explicit QBusyBox(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);
    ~QBusyBox() override;

    // Runs op (not owned) on the worker behind the modal dialog. Returns true
    // when it finished without failure and the button was never pressed.
    // When it returns, the worker is done with op.
    bool exec(vek_operation* op);

    QLabel* animation = nullptr;
    QPlainTextEdit* message = nullptr;
    QPushButton* abort_btn = nullptr;

public slots:
    void abort_btn_clicked();
    bool aborted();
    // Escape and the window's close button: while the operation runs they
    // ask it to stop (like the button) and the dialog waits for it to end.
    void reject() override;

protected slots:
    virtual void languageChange();

protected:
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    using QDialog::exec;
    // The operation has ended (or the worker cannot run it): the timer stops
    // and the button shows the report until the user closes it.
    void stop_with_report();
    void kill_poll_timer();

    QPixmap icon;
    int blink = 0;
    worker_thread worker;
    bool abort_requested = false;
    int timer_id = 0;

    vek_operation* job = nullptr;  // the operation of the running exec
    bool done_seen = false;        // the worker has served this exec's request
    bool worker_dead = false;      // the worker cannot serve requests any more
    bool stopped = false;          // the report is shown, waiting for the button
};
