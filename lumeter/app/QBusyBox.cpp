#include "QBusyBox.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "embedded_images.h"
#include "vek_errors.h"

namespace {

constexpr int poll_interval_ms = 100;
constexpr int kept_lines = 10;
// How often the end of an operation is checked while exec waits for the
// worker after the dialog has closed.
constexpr unsigned final_wait_ms = 50;

}  // namespace

QBusyBox::QBusyBox(QWidget* parent, const char* name, bool modal) : QDialog(parent, Qt::Dialog) {
    setObjectName(QString::fromUtf8(name ? name : "QBusyBox"));
    setModal(modal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    icon = embedded_pixmap(QStringLiteral("stop.png"));

    animation = new QLabel(this);
    animation->setObjectName(QStringLiteral("animation"));
    animation->setText(tr("<b><center>Please Wait...</center></b>"));
    animation->setScaledContents(false);

    message = new QPlainTextEdit(this);
    message->setObjectName(QStringLiteral("message"));
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    message->setReadOnly(true);
    message->setMaximumBlockCount(kept_lines);
    message->setMinimumHeight(20);
    message->setMinimumWidth(200);

    layout->addWidget(animation);
    layout->addWidget(message);

    abort_btn = new QPushButton(this);
    abort_btn->setObjectName(QStringLiteral("abort_btn"));
    abort_btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    abort_btn->setIcon(QIcon(icon));
    layout->addWidget(abort_btn, 0, Qt::AlignHCenter);

    languageChange();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(abort_btn, &QPushButton::clicked, this, &QBusyBox::abort_btn_clicked);
}

QBusyBox::~QBusyBox() = default;

bool QBusyBox::exec(vek_operation* op) {
    abort_btn->setText(tr("Abort!"));
    // A failure reported by the previous run is not this one's.
    animation->setText(tr("<b><center>Please Wait...</center></b>"));
    message->clear();
    abort_requested = false;
    job = op;
    done_seen = false;
    stopped = false;
    worker_dead = false;

    try {
        worker.run_job(op);
        timer_id = startTimer(poll_interval_ms);
    } catch (const vek::GenericError&) {
        // The worker's own events have failed (the error is in the log): it
        // cannot take the operation.
        worker_dead = true;
        if (job && !job->finished()) job->set_failed();
        stop_with_report();
    }

    QDialog::exec();
    kill_poll_timer();

    // Whatever ended the loop, the worker must be done with op before the
    // caller reads its results or destroys it.
    if (!done_seen && !worker_dead) {
        try {
            if (job && !job->finished()) worker.abort();
            while (!worker.done_event().wait(final_wait_ms))
                if (worker.thread_ended()) break;
        } catch (const vek::GenericError&) {
        }
    }
    job = nullptr;
    return !abort_requested;
}

void QBusyBox::abort_btn_clicked() {
    abort_requested = true;
    if (job && !stopped && !job->finished()) {
        try {
            worker.abort();
        } catch (const vek::GenericError&) {
            // Without its abort event the worker cannot be asked to stop; the
            // operation ends on its own.
        }
        return;
    }
    done(1);
}

bool QBusyBox::aborted() { return abort_requested; }

void QBusyBox::reject() {
    if (job)
        abort_btn_clicked();
    else
        QDialog::reject();
}

void QBusyBox::languageChange() {
    setWindowTitle(tr("Vek, Processing"));
    abort_btn->setText(tr("Abort!"));
}

void QBusyBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

void QBusyBox::timerEvent(QTimerEvent* event) {
    if (timer_id == 0 || event->timerId() != timer_id) {
        QDialog::timerEvent(event);
        return;
    }
    blink = (blink + 1) % 2;
    animation->setText(blink == 1 ? tr("<b>Please Wait...</b>") : tr("<b>Please Wait</b>"));

    try {
        if (worker.message_event().wait(0))
            message->appendHtml(QString::fromUtf8(worker.channel().last_text().c_str()));
        // Whether the thread had ended is read before the done event, so a
        // request served just before the thread ended counts as served.
        const bool ended = worker.thread_ended();
        if (worker.done_event().wait(0)) {
            done_seen = true;
            if (!job || !job->failed()) {
                kill_poll_timer();
                done(1);
            } else {
                stop_with_report();
            }
            return;
        }
        if (!ended) return;
    } catch (const vek::GenericError&) {
        // A handle of the worker has failed: it will not report the end.
    }
    // The worker thread has died (its failure is in the log): the operation
    // will never run or end, so it is reported failed and the user can close
    // the dialog.
    worker_dead = true;
    if (job && !job->finished()) job->set_failed();
    stop_with_report();
}

void QBusyBox::stop_with_report() {
    stopped = true;
    // The headline no longer asks to wait: it says how the operation ended.
    animation->setText(abort_requested ? tr("<b>Aborted</b>") : tr("<b>Failed</b>"));
    abort_btn->setText(abort_requested ? tr("Aborted! Click to close.") : tr("There are errors!"));
    kill_poll_timer();
}

void QBusyBox::kill_poll_timer() {
    if (timer_id != 0) killTimer(timer_id);
    timer_id = 0;
}
