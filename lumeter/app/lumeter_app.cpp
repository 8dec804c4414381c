/*
 * Sets up the program's start-up. The application object catches exceptions from event delivery,
 * and the data-services layer's messages go through Qt message boxes. The program body builds and
 * runs the main window, and it reports errors that end the program. The shared QPointer
 * the_main_window is set by run_lumeter and parents every message box. The message callbacks are
 * installed only after the window exists and are put back to the defaults before it is deleted.
 */
#include "lumeter_app.h"

#include <QMessageBox>
#include <QPointer>
#include <clocale>
#include <exception>
#include <iostream>

#include "QLumeter.h"
#include "dlgFile.h"
#include "gabbro_log.h"
#include "messages.h"
#include "plugin_manager.h"
#include "vek_errors.h"
#include "vek_system_error.h"
#include "vek_threads.h"

namespace {

// Null once the window is deleted, whoever deletes it.
QPointer<QLumeter> the_main_window;

}  // namespace

LumeterApplication::LumeterApplication() : QApplication(argc_, nullptr) {}

bool LumeterApplication::notify(QObject* receiver, QEvent* event) {
    // Every event the application delivers passes through this guard, so an escaped exception
    // becomes a message instead of ending the event loop.
    return deliver_guarded([&] { return QApplication::notify(receiver, event); });
}

bool deliver_guarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (const vek::GenericError& e) {
        // A null msg is shown as an empty text rather than passed on as a null pointer.
        vek::message(e.msg ? e.msg : "");
    } catch (const std::exception& e) {
        vek::message(e.what());
    }
    // After an exception, Qt is told the event was not handled.
    return false;
}

QLumeter* main_window() { return the_main_window; }

void show_information(const std::string& message) {
    QMessageBox::information(the_main_window, QStringLiteral("Lumeter"), QString::fromStdString(message));
}

bool ask_question(const std::string& message) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Lumeter"), QString::fromStdString(message),
                    QMessageBox::Yes | QMessageBox::No, the_main_window);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void report_error(std::ostream& err, const vek::SystemError& e) {
    // The second line turns the system error code into readable text.
    err << "System Error:" << (e.msg ? e.msg : "") << " at " << (e.file ? e.file : "") << ":" << e.line << "\n"
        << vek::system_error_text(e.code) << "\n";
}

void report_error(std::ostream& err, const vek::GenericError& e) {
    err << "Generic Error " << (e.msg ? e.msg : "") << " at " << (e.file ? e.file : "") << ":" << e.line << "\n";
}

int run_lumeter(QApplication& app, std::ostream& err, const std::function<void(QLumeter&)>& on_shown) {
    // Numbers in files and typed numbers never follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    set_interactive(true);
    vek::load_log_settings();
    try {
        vek::register_plugins("*.2dio", nullptr);
        // Without this connection app.exec would not return when the last window closes, and the
        // clean-up below would never run.
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        the_main_window = new QLumeter(nullptr, "Lumeter", Qt::Window);
        vek::set_custom_message_fun(show_information, ask_question);
        set_owner_window(the_main_window);
        the_main_window->show();
        if (on_shown) on_shown(*the_main_window);
        app.exec();
        // The defaults come back before the window is deleted, so a later message never names a
        // deleted parent.
        vek::set_default_message_fun();
        delete the_main_window;
        the_main_window = nullptr;
    } catch (const vek::SystemError& e) {
        report_error(err, e);
    } catch (const vek::GenericError& e) {
        report_error(err, e);
    }
    // Returns 0 even when an error was reported on err.
    return 0;
}

int lumeter_main() {
    LumeterApplication app;
    return run_lumeter(app, std::cerr);
}
