/*
 * A dialog that edits a cameraFeatures record and its camera file name, both held by reference,
 * and reads or writes .cam files through camera_file.h. Text fields are mirrored in member
 * strings, while numbers are exchanged directly with the record in DoDataExchange. UpdateData(0)
 * fills the edits from the record, and UpdateData(1) checks the input and copies the texts back.
 * OnInitDialog takes a snapshot of the names into saved so restore_copy can bring them back. A
 * file-scope flag set by read_only() disables Write in every dialog opened after it.
 */
#include "dlgCameraFeatures.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "camera_file.h"

using vux_dialogs::make_button;
using vux_dialogs::make_edit;

namespace {
// Process-wide and never cleared in this file: once it is set, Write stays disabled for the rest
// of the process.
bool write_lock = false;
}

void dlgCameraFeatures::read_only() { write_lock = true; }
bool dlgCameraFeatures::write_locked() { return write_lock; }

dlgCameraFeatures::dlgCameraFeatures(vek::cameraFeatures& camera_, std::string& camera_file_,
                                     const std::string& project_file_, bool read_only, QWidget*)
    : vux_dialog(read_only),
      camera(camera_),
      camera_file(camera_file_),
      project_file(project_file_),
      file(camera_file_),
      camera_ID(camera_.camera_ID),
      camera_name(camera_.camera_name),
      default_length_unit(camera_.default_length_unit),
      flat_file(camera_.flat_file) {
    setWindowTitle("Camera Features");
    setObjectName("dlgCameraFeatures");
    auto* grid = new QGridLayout;
    // These lambdas capture grid and the dialog by reference and are used only while the
    // constructor runs.
    auto label = [&](const QString& text, int row, int column, QWidget* buddy = nullptr) {
        auto* l = new QLabel(text, this);
        if (buddy) l->setBuddy(buddy);
        grid->addWidget(l, row, column);
    };
    auto single = [&](const QString& text, int row, QLineEdit* edit) {
        label(text, row, 0, edit);
        grid->addWidget(edit, row, 1, 1, 2);
    };
    auto pair = [&](const QString& text, int row, QLineEdit* x, QLineEdit* y) {
        label(text, row, 0, x);
        grid->addWidget(x, row, 1);
        grid->addWidget(y, row, 2);
    };
    // The edits are assigned inside the call arguments; rows 0 to 13 run top to bottom, and row 8
    // holds the X and Y headings above the pair rows 9 to 12.
    single("This File", 0, file_edit = make_edit(this, "file_edit"));
    single("Camera ID", 1, camera_id_edit = make_edit(this, "camera_id_edit"));
    single("Camera Name", 2, camera_name_edit = make_edit(this, "camera_name_edit"));
    single("Length Unit", 3, length_unit_edit = make_edit(this, "length_unit_edit"));
    single("Focus", 4, focus_edit = make_edit(this, "focus_edit"));
    label("Distortion Parameters", 5, 0);
    single("a2", 6, a2_edit = make_edit(this, "a2_edit"));
    single("a4", 7, a4_edit = make_edit(this, "a4_edit"));
    label("X", 8, 1);
    label("Y", 8, 2);
    // '&' marks the mnemonic; with the buddy set, that key moves focus to the X edit.
    pair("Sensors' Si&ze", 9, dx_edit = make_edit(this, "dx_edit"), dy_edit = make_edit(this, "dy_edit"));
    pair("&Sensors' Count", 10, ncx_edit = make_edit(this, "ncx_edit"), ncy_edit = make_edit(this, "ncy_edit"));
    pair("&Pixels' Count", 11, nfx_edit = make_edit(this, "nfx_edit"), nfy_edit = make_edit(this, "nfy_edit"));
    pair("Image's &Center", 12, cx_edit = make_edit(this, "cx_edit"), cy_edit = make_edit(this, "cy_edit"));
    single("Flat File", 13, flat_file_edit = make_edit(this, "flat_file_edit"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(read_button = make_button(this, "&Read...", "read_button"));
    buttons->addWidget(write_button = make_button(this, "&Write...", "write_button"));
    buttons->addStretch(1);
    buttons->addWidget(make_ok_cancel());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(read_button, &QPushButton::clicked, this, &dlgCameraFeatures::on_read);
    connect(write_button, &QPushButton::clicked, this, &dlgCameraFeatures::on_write);
}

void dlgCameraFeatures::DoDataExchange(vux_dialogs::exchange& dx) {
    // Limits: texts up to 256, 40 or 20 characters; focus, dx and dy from 0 to 100; counts and
    // centre from 0 to 4096; a2 and a4 have no bounds.
    dx.text(file_edit, file, 256);
    dx.text(camera_id_edit, camera_ID, 40);
    dx.text(camera_name_edit, camera_name, 40);
    dx.text(length_unit_edit, default_length_unit, 20);
    dx.number(focus_edit, camera.focus, 0, 100);
    dx.number(a2_edit, camera.a2);
    dx.number(a4_edit, camera.a4);
    dx.number(dx_edit, camera.dx, 0, 100);
    dx.number(dy_edit, camera.dy, 0, 100);
    dx.integer(ncx_edit, camera.ncx, 0, 4096);
    dx.integer(ncy_edit, camera.ncy, 0, 4096);
    dx.integer(nfx_edit, camera.nfx, 0, 4096);
    dx.integer(nfy_edit, camera.nfy, 0, 4096);
    dx.number(cx_edit, camera.cx, 0, 4096);
    dx.number(cy_edit, camera.cy, 0, 4096);
    dx.name(flat_file_edit, flat_file, 256);
}

// The flat file is shown relative to the project file and a typed name is
// taken against the project file's folder, so both directions use one
// folder. The record holds it absolute either way.
int dlgCameraFeatures::UpdateData(int save) {
    vux_dialogs::exchange dx(save != 0);
    if (save) {
        DoDataExchange(dx);
        // On invalid input the texts are not copied back to the record, and the caller gets false.
        if (!dx.ok()) return false;
        camera.camera_ID = camera_ID;
        camera.camera_name = camera_name;
        camera.default_length_unit = default_length_unit;
        camera.flat_file = vux_dialogs::stored_name(flat_file, shown_flat_file, camera.flat_file, project_file);
        return true;
    }
    // The save branch never assigns file, so the read-only file edit cannot change camera_file.
    file = vux_dialogs::shown_name(camera_file, project_file);
    camera_ID = camera.camera_ID;
    camera_name = camera.camera_name;
    default_length_unit = camera.default_length_unit;
    // The text shown is remembered in shown_flat_file and later passed to stored_name with the
    // typed text.
    flat_file = shown_flat_file = vux_dialogs::shown_name(camera.flat_file, project_file);
    DoDataExchange(dx);
    return dx.ok();
}

bool dlgCameraFeatures::OnInitDialog() {
    // These two edits stay disabled even in a writable dialog.
    file_edit->setEnabled(false);
    length_unit_edit->setEnabled(false);
    UpdateData(0);
    // The snapshot is taken once, after the first load, and holds only camera_file and the four
    // texts.
    saved = {camera_file, camera.camera_ID, camera.camera_name, camera.default_length_unit, camera.flat_file};
    if (write_lock) write_button->setEnabled(false);
    if (read_only_) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{file_edit, camera_id_edit, camera_name_edit, length_unit_edit, focus_edit,
                                             a2_edit, a4_edit, dx_edit, dy_edit, ncx_edit, ncy_edit, nfx_edit, nfy_edit,
                                             cx_edit, cy_edit, flat_file_edit, read_button, write_button})
            w->setEnabled(false);
    }
    return false;
}

// Only the names and camera_file are restored; numbers changed by editing or by a Read stay as
// they are.
void dlgCameraFeatures::restore_copy() {
    camera_file = saved.camera_file;
    camera.camera_ID = saved.camera_ID;
    camera.camera_name = saved.camera_name;
    camera.default_length_unit = saved.default_length_unit;
    camera.flat_file = saved.flat_file;
}

void dlgCameraFeatures::on_read() {
    // After a successful read the edits are reloaded from the record, which overwrites any typed
    // values that were not saved.
    if (vux_dialogs::features_file_command(true, camera_file, project_file, "Camera Features", "cam",
                                           [this](const std::string& name) { read_camera_file(name, camera); }))
        UpdateData(0);
}

void dlgCameraFeatures::on_write() {
    // Typed values are committed first; invalid input stops the write before any file is chosen.
    if (!UpdateData(1)) return;
    // After a successful write the edits are refreshed from the record and camera_file.
    if (vux_dialogs::features_file_command(false, camera_file, project_file, "Camera Features", "cam",
                                           [this](const std::string& name) { write_camera_file(name, camera); }))
        UpdateData(0);
}
