// "Calibration Settings": the region of interest, the approximation orders,
// the normalising values and the CSV dump file of the calibration, moved
// between the dialog and the data-set node "project/sens_paint/" by load and
// store. The caller decides when to load, run and store.
#pragma once

#include <QDialog>

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace vek {
class dataSetInterface;
}

class QLumeterSettings : public QDialog {
    Q_OBJECT

public:
    explicit QLumeterSettings(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                              Qt::WindowFlags fl = Qt::WindowFlags());
    ~QLumeterSettings() override;

    QGroupBox* groupBox2;
    QLabel* textLabel1;
    QLabel* textLabel1_2;
    QSpinBox* _i_order_spin;
    QSpinBox* _t_order_spin;
    QGroupBox* groupBox1;
    QLabel* textLabel2;
    QLabel* textLabel2_2;
    QLineEdit* _x1_edt;
    QLineEdit* _x2_edt;
    QLabel* textLabel2_3;
    QLabel* textLabel2_3_2;
    QLineEdit* _y1_edt;
    QLineEdit* _y2_edt;
    QToolButton* _reset_roi_btn;
    QGroupBox* groupBox3;
    QLabel* textLabel5;
    QLabel* textLabel5_2;
    QLineEdit* _p_units_edt;
    QLineEdit* _t_units_edt;
    QLabel* textLabel6;
    QLabel* textLabel7;
    QLineEdit* _p_norm_edt;
    QLineEdit* _t_norm_edt;
    QLabel* textLabel8;
    QLineEdit* _csv_file_edt;
    QToolButton* _csv_file_select;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;

    // Fills the controls from the node; absent keys are created with the
    // dialog's defaults.
    void load(vek::dataSetInterface& node);
    // Writes the controls into the node.
    void store(vek::dataSetInterface& node);
    // Writes only the normalising temperature from its edit.
    void store_t_norm(vek::dataSetInterface& node);

public slots:
    virtual void _csv_file_select_clicked();
    virtual void _reset_roi_btn_clicked();
    virtual void buttonOk_clicked();

protected:
    int max_x = 0;  // image size, set by load
    int max_y = 0;

    QGridLayout* QLumeterSettingsLayout;
    QGridLayout* groupBox2Layout;
    QGridLayout* groupBox1Layout;
    QGridLayout* groupBox3Layout;
    QHBoxLayout* layout4;
    QHBoxLayout* layout3;

    void changeEvent(QEvent* event) override;

protected slots:
    virtual void languageChange();
};
