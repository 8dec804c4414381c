// Start-up of the calibration program: the application object, the message
// boxes through which the data-services layer talks to the user, the program
// body that builds and runs the main window, and the report of an error that
// ends it.
#pragma once

#include <QApplication>
#include <functional>
#include <iosfwd>
#include <string>

class QLumeter;

namespace vek {
struct GenericError;
struct SystemError;
}  // namespace vek

// The application object of the program. An exception that escapes an event
// handler is caught here, shown to the user and the program goes on: it
// must never end while the user has unsaved results.
class LumeterApplication : public QApplication {
    Q_OBJECT

public:
    // No command line: the program takes no arguments.
    LumeterApplication();
    bool notify(QObject* receiver, QEvent* event) override;

private:
    int argc_ = 0;
};

// Runs deliver (an event's delivery) and shows through vek::message the text
// of a vek::GenericError or std::exception that escapes it; returns deliver's
// result, false after an exception.
bool deliver_guarded(const std::function<bool()>& deliver);

// The main window while the program body runs; null before and after.
QLumeter* main_window();

// The data-services layer's message callbacks: an information box and a
// Yes/No question (Yes the default, No the escape button), both captioned
// "Lumeter" with the main window as parent.
void show_information(const std::string& message);
bool ask_question(const std::string& message);

// The report of an error that ends the program, as lines on err.
void report_error(std::ostream& err, const vek::SystemError& e);
void report_error(std::ostream& err, const vek::GenericError& e);

// The program body on an application object built by the caller: sets the
// numeric C locale and the "interactive" flag, loads the image plug-ins, builds and shows the main window, runs the event loop until
// the last window closes, then deletes the window. A vek::SystemError or
// vek::GenericError that escapes is reported on err. on_shown (may be empty)
// runs once the window is shown, before the event loop. Returns 0.
int run_lumeter(QApplication& app, std::ostream& err, const std::function<void(QLumeter&)>& on_shown = nullptr);

// The whole program: the application object, then run_lumeter with standard
// error. Returns 0.
int lumeter_main();
