// Driving modal dialogs in the headless tests: the actions run once the
// dialog's own event loop runs, and a dialog an action left open is closed so
// that a failed check never hangs the suite.
#pragma once

#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "typed_numbers.h"

namespace lumeter_test {

inline int exec_with(QDialog& dialog, const std::function<void()>& actions) {
    QTimer::singleShot(0, &dialog, [&dialog, actions] {
        actions();
        if (dialog.isVisible()) dialog.done(-1);
    });
    return dialog.exec();
}

// Replaces the text of an edit by typing, as a user would.
inline void type_into(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    type_keys(edit, text);
}

// The object names of the given widgets in the order of the focus chain,
// starting at first.
inline std::vector<QString> focus_order(QWidget* first, const std::vector<QWidget*>& members) {
    std::vector<QString> names;
    QWidget* w = first;
    for (int steps = 0; steps < 10000; ++steps) {
        for (QWidget* m : members)
            if (m == w) names.push_back(w->objectName());
        w = w->nextInFocusChain();
        if (w == first) break;
    }
    return names;
}

// Whether the edit, at its present width, shows its whole text: the text's
// width in the edit's font against the room the style leaves for it (the
// frame, the text margins and the edit's own 2 pixels either side).
inline bool shows_whole_text(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
    return edit->fontMetrics().horizontalAdvance(edit->text()) <= contents.width() - 2 * 2;
}

}  // namespace lumeter_test
