// Pages 5 and 6 of the project property sheet: the project's 3-D files
// (meshes with the wind off and on, their markers, the standard image
// markers and the field on the mesh) and the result images with their
// marker files. Both edit the project strings in place.
#pragma once

#include <string>

#include "vuxData.h"
#include "vux_dialog_base.h"

class dlg3D : public vux_dialogs::vux_names_page {
    Q_OBJECT
public:
    dlg3D(vek::vuxStr& str, bool read_only, QWidget* parent = nullptr);

    bool OnInitDialog() override;

public slots:
    void on_mesh_file_browse();
    void on_image_mark_file_browse();
    void on_mesh_mark_file_browse();
    void on_3d_field_file_browse();
    void on_wind_on_mesh_file_browse();
    void on_wind_on_mesh_mark_file_browse();

private:
    vek::vuxStr& str;
};

class dlgResultant : public vux_dialogs::vux_names_page {
    Q_OBJECT
public:
    dlgResultant(vek::vuxStr& str, bool read_only, QWidget* parent = nullptr);

    bool OnInitDialog() override;

public slots:
    void on_Irefe_Isens_file();
    void on_Pressure_file();
    void on_P_Pstat_file();
    void on_Cp_file();
    void on_Irefe_IT_file();
    void on_T_file();
    void on_Irefe_Isens_mark_file();
    void on_Pressure_mark_file();
    void on_P_Pstat_mark_file();
    void on_Cp_mark_file();
    void on_Irefe_IT_mark_file();
    void on_T_mark_file();

private:
    vek::vuxStr& str;
};
