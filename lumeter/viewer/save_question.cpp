/*
 * Shows a Yes/No/Cancel question and turns the answer into go on or stop: Yes returns what save
 * returns, No runs give_up when one is set and returns true, anything else returns false.
 */
#include "save_question.h"

#include <QMessageBox>

bool ask_save_changes(QWidget* parent, const QString& caption, const QString& text, const std::function<bool()>& save,
                      const std::function<void()>& give_up) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return save();
        case QMessageBox::No:
            if (give_up) give_up();
            return true;
        default:
            return false;
    }
}
