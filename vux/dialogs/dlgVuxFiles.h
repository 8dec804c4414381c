// Pages 2 to 4 of the project property sheet: the image and marker files of
// one camera, with buttons that open the camera's features and, on the
// sensitive and temperature pages, the features of the paint that camera
// records. dlgVuxFiles does the work; the three subclasses choose the
// caption, the headline and whether the paint button is there.
#pragma once

#include <string>

#include "vuxData.h"
#include "vux_dialog_base.h"

class dlgVuxFiles : public vux_dialogs::vux_names_page {
    Q_OBJECT
public:
    // Dialog resources of the three pages.
    enum { sens_page = 608, refe_page = 609, T_page = 610 };

    dlgVuxFiles(const std::string& project_file, vek::cameraFiles& files, vek::cameraFeatures& camera,
                std::string& paint_file, vek::paintFeatures& paint, bool read_only, int dialog,
                QWidget* parent = nullptr);

    bool OnInitDialog() override;
    int dialog_id() const { return dialog; }

public slots:
    void on_camera();
    void on_paint();
    void on_wind_off_dark_file();
    void on_wind_on_dark_file();
    void on_wind_off_file();
    void on_wind_on_file();
    void on_wind_off_mark_file();
    void on_wind_on_mark_file();

private:
    void restore_copy() override;

    std::string saved_camera_file;  // the seventh name, not on the page
    const std::string& project_file;
    vek::cameraFiles& files;
    vek::cameraFeatures& camera;
    std::string& paint_file;
    vek::paintFeatures& paint;
    int dialog;
};

class dlgRefeFiles : public dlgVuxFiles {
    Q_OBJECT
public:
    dlgRefeFiles(const std::string& project_file, vek::cameraFiles& files, vek::cameraFeatures& camera,
                 std::string& paint_file, vek::paintFeatures& paint, bool read_only, QWidget* parent = nullptr)
        : dlgVuxFiles(project_file, files, camera, paint_file, paint, read_only, refe_page, parent) {}
};

class dlgPSensFiles : public dlgVuxFiles {
    Q_OBJECT
public:
    dlgPSensFiles(const std::string& project_file, vek::cameraFiles& files, vek::cameraFeatures& camera,
                  std::string& paint_file, vek::paintFeatures& paint, bool read_only, QWidget* parent = nullptr)
        : dlgVuxFiles(project_file, files, camera, paint_file, paint, read_only, sens_page, parent) {}
};

class dlgTSensFiles : public dlgVuxFiles {
    Q_OBJECT
public:
    dlgTSensFiles(const std::string& project_file, vek::cameraFiles& files, vek::cameraFeatures& camera,
                  std::string& paint_file, vek::paintFeatures& paint, bool read_only, QWidget* parent = nullptr)
        : dlgVuxFiles(project_file, files, camera, paint_file, paint, read_only, T_page, parent) {}
};
