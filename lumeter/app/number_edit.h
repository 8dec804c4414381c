// Numbers in the line edits of the calibration dialogs.
//
// An edit shows a double with 6 significant digits, but the data set keeps
// the full value (fitted coefficients, normalising values). Reading back an
// edit whose text the user left as it was shown gives the stored value
// exactly, so that accepting a dialog unchanged never rounds the data set;
// an edited text is read as its number. Numbers never depend on the user's
// locale.
#pragma once

#include <QString>

class QLineEdit;
class QValidator;

namespace lumeter_ui {

// A number as the dialogs and lists show it: format 'g', 6 significant
// digits, in the C form whatever the user's locale.
inline QString number_text(double value) { return QString::number(value, 'g', 6); }

// Shows value in format 'g' with 6 significant digits and remembers it.
void show_number(QLineEdit* edit, double value);

// The remembered value when the edit still shows the text of show_number;
// otherwise its text as a number, 0 when it is not one.
double read_number(const QLineEdit* edit);

// A floating-point validator without range, in the C locale, owned by edit.
QValidator* install_double_validator(QLineEdit* edit);

// An integer validator from bottom to top, in the C locale, owned by edit;
// it replaces the one this function installed before.
QValidator* install_int_validator(QLineEdit* edit, int bottom, int top);

// The text as a decimal integer, 0 when it is not one.
int read_int(const QLineEdit* edit);

}  // namespace lumeter_ui
