// The modal dialog "Paint Features": a paint's calibration matrix and its
// pressure and temperature limits, edited in place, read from and written to
// a paint features file whose name belongs to the project.
#pragma once

#include <string>

#include "vuxData.h"
#include "vux_dialog_base.h"

class dlgPaintFeatures : public vux_dialogs::vux_dialog {
    Q_OBJECT
public:
    // The dialog has no parent whatever parent says: it is modal on its own.
    dlgPaintFeatures(vek::paintFeatures& paint, std::string& paint_file, const std::string& project_file,
                     bool read_only, QWidget* parent = nullptr);

    int UpdateData(int save) override;
    bool OnInitDialog() override;

public slots:
    void on_read();
    void on_write();

private:
    void restore_copy() override;
    void DoDataExchange(vux_dialogs::exchange& dx);

    vek::paintFeatures& paint;
    std::string& paint_file;
    const std::string& project_file;

    // Edit texts.
    std::string file, default_pressure_unit, default_temperature_unit;

    struct copy {
        vek::paintFeatures paint;
        std::string paint_file;
    } saved;

    // gamma_edit[I-1][J-1] shows gammaIJ: column I, row J of the grid.
    QLineEdit* gamma_edit[3][3];
    QLineEdit *file_edit, *p_unit_edit, *p_norm_edit, *p_min_edit, *p_max_edit, *p_tol_edit;
    QLineEdit *t_unit_edit, *t_norm_edit, *t_min_edit, *t_max_edit, *t_tol_edit;
    QPushButton *read_button, *write_button;
};
