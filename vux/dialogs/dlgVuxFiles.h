// Pages 2 to 4 of the project property sheet: the image and marker files of
// one camera, with buttons that open the camera's features and, on the
// sensitive and temperature pages, the features of the paint that camera
// records. dlgVuxFiles does the work; the three subclasses choose the
// caption, the headline and whether the paint button is there.
#pragma once

#include <string>

#include "vuxData.h"
#include "vux_dialog_base.h"

class dlgVuxFiles : public vux_dialogs::vux_page {
    Q_OBJECT
public:
    // Dialog resources of the three pages.
    enum { sens_page = 608, refe_page = 609, T_page = 610 };

    dlgVuxFiles(const std::string& project_file, vek::cameraFiles& files, vek::cameraFeatures& camera,
                std::string& paint_file, vek::paintFeatures& paint, bool read_only, int dialog,
                QWidget* parent = nullptr);

    int UpdateData(int save) override;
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
    void DoDataExchange(vux_dialogs::exchange& dx);
    // Lets the user choose an image (or markers) file straight into the
    // record's field.
    void browse(std::string& name, bool markers);

    vek::cameraFiles saved;
    const std::string& project_file;
    vek::cameraFiles& files;
    vek::cameraFeatures& camera;
    std::string& paint_file;
    vek::paintFeatures& paint;
    int dialog;

    static constexpr int edit_count = 6;
    // The fields behind the six edits, in the order of the edits.
    std::string* field(int index) const;
    std::string text[edit_count];  // edit texts
    QLineEdit* edits[edit_count];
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
