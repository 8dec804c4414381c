// The question asked before unsaved work would be dropped, shared by the
// windows that hold such work (the field viewer's markers, the main window's
// calibration).
#pragma once

#include <QString>
#include <functional>

class QWidget;

// "text" under caption with Yes, No and Cancel, Yes the default and Escape
// Cancel. Yes calls save, which says whether the work is now saved; No calls
// give_up. True when the caller may go on (saved or given up); false on
// Cancel or when the save did not happen: the caller then keeps everything.
bool ask_save_changes(QWidget* parent, const QString& caption, const QString& text, const std::function<bool()>& save,
                      const std::function<void()>& give_up);
