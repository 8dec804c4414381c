// The project property sheet "Project Features": six pages over the global
// project (test features, the reference, sensitive and temperature camera
// files, mesh files, result files) with a menu for new, open, save, save as,
// exit and a check of the file names. It is modeless: it opens beside the
// host's main window and stays open while the host goes on; the project's
// active flag tells the host that it is open.
#pragma once

#include <string>

#include "field.h"
#include "image.h"
#include "vuxData.h"
#include "vux_dialog_base.h"

class QMenuBar;
class dlgTestFeatures;
class dlgRefeFiles;
class dlgPSensFiles;
class dlgTSensFiles;
class dlg3D;
class dlgResultant;

class dlgProjectFeatures : public CDuzePropertySheet {
    Q_OBJECT
public:
    dlgProjectFeatures();
    ~dlgProjectFeatures() override;

    // Opens the sheet over project: all six pages opened on page (0 when
    // negative), or only the page with that index. False when the sheet is
    // open already (the project's active flag).
    bool show(vek::vuxData& project, int page, bool single_page, bool read_only);
    // The page shown, then the sheet's own values; true when both passed.
    int UpdateData(int save);
    // Clears the active flag, removes and deletes the pages and closes.
    void DestroyWindow();

    // The menu commands.
    enum command {
        new_command = 57600,
        open_command = 57601,
        save_command = 57603,
        save_as_command = 34022,
        exit_command = 34023,
        check_command = 34024
    };

public slots:
    void on_new();
    void on_open();
    void on_save();
    void on_save_as();
    void on_exit();
    void on_check_file_names();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void OnInitDialog();
    void create_pages();
    vux_dialogs::vux_page* page_at(int index) const;
    // The project file name proposed by Open and Save As.
    std::string proposed_name() const;
    // Before New or Open replace the project: stores the page shown and, when
    // the project differs from what was last opened, saved or begun, asks the
    // user. False when the project must stay.
    bool changes_may_go();
    // Keeps the project as it is now as the state without changes.
    void mark_unchanged();
    // Writes the project under its file; an error is shown. False when it
    // failed.
    bool save_project();

    dlgTestFeatures* test_page = nullptr;
    dlgRefeFiles* refe_page = nullptr;
    dlgPSensFiles* sens_page = nullptr;
    dlgTSensFiles* T_page = nullptr;
    dlg3D* mesh_page = nullptr;
    dlgResultant* result_page = nullptr;
    vek::vuxData* project = nullptr;
    vek::vuxData unchanged;  // the project as last opened, saved or begun
    bool read_only = false;
    QMenuBar* menu = nullptr;
};

// True when name is empty or names a regular file the user may read
// (file_exists logs an absent one; a folder or an unreadable file is logged
// as "is not a readable file").
bool empty_or_exists(const std::string& name);

// Builds the one sheet on first use and shows it over the global project.
bool vux_property_sheet(int page, bool single_page, bool read_only);

// The sheet with those arguments.
bool api_edit_vux_project(int page, bool single_page, bool read_only);
// All pages, read-only, opened on the first.
void api_view_vux_project();

// A new project in the sheet, opened on page. With a project open the user
// is asked first ("No" gives false); false also while a sheet is open.
bool api_new_vux_project(int page);
// Lets the user choose a project file and reads it; then, unless page is
// -1, opens the sheet on page. False when the user cancels or refuses,
// when the file cannot be read, and while a sheet is open.
bool api_open_vux_project(int page);
// Opens a project without the sheet and loads its images and its mesh or
// field into the host's objects; the project is then not available for
// commands that change it.
void api_open_vux_data(vek::imagesList& images, vek::field_data<double>& field);
