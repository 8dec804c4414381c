// Numbers in the line edits of the calibration dialogs and the viewer.
//
// An edit shows a double with 6 significant digits, but the data set keeps
// the full value (fitted coefficients, normalising values). Reading back an
// edit whose text the user left as it was shown gives the stored value
// exactly, so that accepting a dialog unchanged never rounds the data set;
// an edited text is read as its number.
//
// Typed numbers follow the rule of the project's files and the project
// library's dialogs (vux_dialogs::read_typed_number): a comma is the
// decimal sign as well as a point, never a thousands separator, so "35,5" is
// 35.5 whatever the user's locale. A number an edit cannot hold (one beyond
// a double, a fraction in an integer edit) is refused where it was typed:
// check_numbers tells the user and keeps the dialog open, so that no value
// behind the edit changes. A text that is no number at all reads as 0.
#pragma once

#include <QString>

class QLineEdit;
class QSpinBox;
class QValidator;
class QWidget;

namespace lumeter_ui {

// A number as the dialogs and lists show it: format 'g', 6 significant
// digits, in the C form whatever the user's locale.
inline QString number_text(double value) { return QString::number(value, 'g', 6); }

// Shows value in format 'g' with 6 significant digits and remembers it.
void show_number(QLineEdit* edit, double value);

// The remembered value when the edit still shows the text of show_number;
// otherwise its text as a number, 0 when it is not one. A number the edit
// cannot hold (which check_numbers refuses) gives the remembered value, 0
// when there is none: the edit keeps the value it had.
double read_number(const QLineEdit* edit);

// A floating-point validator without range, owned by edit: it takes the
// digits, sign, exponent and one decimal sign (point or comma) of a number.
QValidator* install_double_validator(QLineEdit* edit);

// An integer validator from bottom to top, in the C locale, owned by edit;
// it replaces the one this function installed before. A decimal sign typed
// into it stands, so that check_numbers can refuse the fraction instead of
// the digits running together.
QValidator* install_int_validator(QLineEdit* edit, int bottom, int top);

// The text as a decimal integer, 0 when it is not one.
int read_int(const QLineEdit* edit);

// A spin box whose keys are never dropped: a number it cannot take (out of
// its range, with a fraction) stays as typed until editing ends, when the
// box goes back to its value, and check_numbers then refuses it.
QSpinBox* new_spin_box(QWidget* parent);

// The message for an edit of this unit whose text is a number the edit
// cannot hold; empty when it holds its text (or the text is no number).
QString refusal(const QLineEdit* edit);

// Checks every edit inside form that has a validator of this unit, in the
// order of creation, then every spin box of this unit. The first one whose number it cannot hold is refused:
// the user is told (vek::message), the edit gets the focus with its text
// selected, and false is returned, so that the caller stores nothing.
bool check_numbers(QWidget* form);

}  // namespace lumeter_ui
