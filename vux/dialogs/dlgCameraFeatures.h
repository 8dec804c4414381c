// The modal dialog "Camera Features": one camera's features, edited in
// place, read from and written to a camera features file whose name belongs
// to the project.
#pragma once

#include <string>

#include "vuxData.h"
#include "vux_dialog_base.h"

class dlgCameraFeatures : public vux_dialogs::vux_dialog {
    Q_OBJECT
public:
    // The dialog has no parent whatever parent says: it is modal on its own.
    dlgCameraFeatures(vek::cameraFeatures& camera, std::string& camera_file, const std::string& project_file,
                      bool read_only, QWidget* parent = nullptr);

    // Sets the process-wide write lock: every camera dialog initialised
    // afterwards disables "&Write...". It is never cleared.
    static void read_only();
    static bool write_locked();

    int UpdateData(int save) override;
    bool OnInitDialog() override;

public slots:
    void on_read();
    void on_write();

private:
    void restore_copy() override;
    void DoDataExchange(vux_dialogs::exchange& dx);

    vek::cameraFeatures& camera;
    std::string& camera_file;
    const std::string& project_file;

    // Edit texts.
    std::string file, camera_ID, camera_name, default_length_unit, flat_file;
    std::string shown_flat_file;  // what the flat-file edit was given

    struct copy {
        std::string camera_file, camera_ID, camera_name, default_length_unit, flat_file;
    } saved;

    QLineEdit *file_edit, *camera_id_edit, *camera_name_edit, *length_unit_edit, *focus_edit, *a2_edit, *a4_edit;
    QLineEdit *dx_edit, *dy_edit, *ncx_edit, *ncy_edit, *nfx_edit, *nfy_edit, *cx_edit, *cy_edit, *flat_file_edit;
    QPushButton *read_button, *write_button;
};
