// The about box of the help menu: the program's name and version, and the
// libraries it is built on.
#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class QVekLiteAbout : public QDialog {
    Q_OBJECT

public:
    // A null name names the dialog "QVekLiteAbout".
    explicit QVekLiteAbout(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                           Qt::WindowFlags flags = Qt::WindowFlags());

    QVBoxLayout* QVekLiteAboutLayout = nullptr;
    QLabel* textLabel2 = nullptr;
    QHBoxLayout* layout2 = nullptr;
    QPushButton* pushButton1 = nullptr;

protected slots:
    virtual void languageChange();

protected:
    void changeEvent(QEvent* event) override;
};
