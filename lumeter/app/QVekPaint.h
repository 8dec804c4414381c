// The "Paint Features" form: the fitted 3 x 3 coefficient matrix of the paint
// and the pressure and temperature ranges, moved between the form and the
// data-set node "project/sens_paint/" by fill and read.
#pragma once

#include <QDialog>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vek {
class dataSetInterface;
}

class QVekPaint : public QDialog {
    Q_OBJECT

public:
    explicit QVekPaint(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                       Qt::WindowFlags fl = Qt::WindowFlags());
    ~QVekPaint() override;

    // gamma[i][j] is the edit gamma_<i+1>_<j+1>: the coefficient of
    // (Inorm/I)^i * T^j.
    QLineEdit* gamma[3][3];
    QLabel* gamma_label[3][3];
    QLabel* textLabel2;
    QLabel* textLabel3;
    QLabel* textLabel3_2;
    QLineEdit* p_unit;
    QLineEdit* p_norm;
    QLineEdit* p_min;
    QLineEdit* p_max;
    QLineEdit* p_tol;
    QLineEdit* t_unit;
    QLineEdit* t_norm;
    QLineEdit* t_min;
    QLineEdit* t_max;
    QLineEdit* t_tol;
    QLabel* p_row_label[5];  // Unit, Norm, Min, Max, Tolerance
    QLabel* t_row_label[5];
    QPushButton* pushButton4;
    QPushButton* pushButton4_2;

public slots:
    // Shows the node's values; absent keys are created with their defaults.
    virtual void fill(vek::dataSetInterface& node);
    // Writes the 17 numeric edits back into the node; the units stay.
    virtual void read(vek::dataSetInterface& node);

protected:
    QVBoxLayout* QVekPaintLayout;
    QVBoxLayout* layout9;
    QGridLayout* layout8;
    QHBoxLayout* blocks_layout;
    QVBoxLayout* layout5;
    QGridLayout* layout3;
    QVBoxLayout* layout6;
    QGridLayout* layout3_2;
    QHBoxLayout* layout9_2;

    void changeEvent(QEvent* event) override;

protected slots:
    virtual void languageChange();
};
