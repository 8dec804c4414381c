/*
 * Builds one page of the project property sheet for one camera: six file names with browse
 * buttons, a camera features button and, on some pages, a paint features button. The base page
 * keeps the six names in parallel lists, shows them relative to the project file and stores them
 * back. This class adds the camera file, which the page never shows, to the snapshot a cancel
 * restores. The feature dialogs edit the records in place.
 */
#include "dlgVuxFiles.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dlgCameraFeatures.h"
#include "dlgFile.h"
#include "dlgPaintFeatures.h"

using vux_dialogs::make_button;

namespace {

// Fixes, for each page id, the caption, the camera named in the headline and whether the paint
// button exists.
struct page_text {
    int dialog;
    const char* caption;
    const char* camera;
    bool paint_button;
};
const page_text pages[] = {
    {dlgVuxFiles::sens_page, "P Sens Files", "Sensitive camera", true},
    {dlgVuxFiles::refe_page, "Refe Files", "Reference camera", false},
    {dlgVuxFiles::T_page, "T Sens Files", "Temperature camera", true},
};

// An id not in pages falls back to the reference camera's text, which has no paint button.
const page_text& text_of(int dialog) {
    for (const page_text& p : pages)
        if (p.dialog == dialog) return p;
    return pages[1];
}

struct row_text {
    const char* label;
    const char* role;
};
// Row i here, fields[i] in the constructor and the slot connected to browse[i] must name the same
// file; role gives the object names role_edit and role_button.
const row_text rows[] = {
    {"Wind Off Dark Image", "wind_off_dark_file"}, {"Wind On Dark Image", "wind_on_dark_file"},
    {"Wind Off Image", "wind_off_file"},           {"Wind On Image", "wind_on_file"},
    {"Wind Off Markers", "wind_off_mark_file"},    {"Wind On Markers", "wind_on_mark_file"},
};

}  // namespace

dlgVuxFiles::dlgVuxFiles(const std::string& project_file_, vek::cameraFiles& files_, vek::cameraFeatures& camera_,
                         std::string& paint_file_, vek::paintFeatures& paint_, bool read_only, int dialog_,
                         QWidget* parent)
    : vux_names_page(project_file_, read_only, parent),
      project_file(project_file_),
      files(files_),
      camera(camera_),
      paint_file(paint_file_),
      paint(paint_),
      dialog(dialog_) {
    const page_text& page = text_of(dialog);
    setWindowTitle(page.caption);
    // metaObject gives the most derived class, so a dlgPSensFiles page is named dlgPSensFiles.
    setObjectName(metaObject()->className());

    auto* layout = new QVBoxLayout(this);
    auto* headline = new QLabel(QString("Files, concerned with \"%1\"").arg(page.camera), this);
    headline->setObjectName("headline");
    layout->addWidget(headline);
    auto* grid = new QGridLayout;
    std::string* fields[] = {&files.wind_off_dark_file, &files.wind_on_dark_file, &files.wind_off_file,
                             &files.wind_on_file,       &files.wind_off_mark_file, &files.wind_on_mark_file};
    QPushButton* browse[6];
    // add_name appends the field, edit, text and an empty shown name to the base's parallel lists,
    // so their order is the row order.
    for (int i = 0; i < 6; ++i) browse[i] = add_name(grid, i, rows[i].label, rows[i].role, *fields[i]);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    QPushButton* camera_button = make_button(this, "Camera Features", "camera_button");
    buttons->addWidget(camera_button);
    connect(camera_button, &QPushButton::clicked, this, &dlgVuxFiles::on_camera);
    // Only the sensitive and temperature pages get a paint button.
    if (page.paint_button) {
        QPushButton* paint_button = make_button(this, "Paint Features", "paint_button");
        buttons->addWidget(paint_button);
        connect(paint_button, &QPushButton::clicked, this, &dlgVuxFiles::on_paint);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(browse[0], &QPushButton::clicked, this, &dlgVuxFiles::on_wind_off_dark_file);
    connect(browse[1], &QPushButton::clicked, this, &dlgVuxFiles::on_wind_on_dark_file);
    connect(browse[2], &QPushButton::clicked, this, &dlgVuxFiles::on_wind_off_file);
    connect(browse[3], &QPushButton::clicked, this, &dlgVuxFiles::on_wind_on_file);
    connect(browse[4], &QPushButton::clicked, this, &dlgVuxFiles::on_wind_off_mark_file);
    connect(browse[5], &QPushButton::clicked, this, &dlgVuxFiles::on_wind_on_mark_file);
}

bool dlgVuxFiles::OnInitDialog() {
    vux_names_page::OnInitDialog();
    // The camera file is not among the six names the base snapshots, yet on_camera hands it to the
    // camera dialog, so it is saved here.
    saved_camera_file = files.camera_file;
    if (read_only_)
        for (QLineEdit* edit : name_edits()) edit->setEnabled(false);
    return true;
}

void dlgVuxFiles::restore_copy() {
    vux_names_page::restore_copy();
    files.camera_file = saved_camera_file;
}

// The file dialogs have the host's main window (the process-wide owner
// window) as their owner.
static bool image_file(std::string& name) { return choose_image_file(true, name); }
static bool markers_file(std::string& name) { return choose_image_markers_file(true, name); }

// browse first stores all typed names and stops if one fails, then proposes the current name
// resolved against the project folder, and on a chosen file sets the field and refills all six
// controls.
void dlgVuxFiles::on_wind_off_dark_file() { browse(files.wind_off_dark_file, image_file); }
void dlgVuxFiles::on_wind_on_dark_file() { browse(files.wind_on_dark_file, image_file); }
void dlgVuxFiles::on_wind_off_file() { browse(files.wind_off_file, image_file); }
void dlgVuxFiles::on_wind_on_file() { browse(files.wind_on_file, image_file); }
void dlgVuxFiles::on_wind_off_mark_file() { browse(files.wind_off_mark_file, markers_file); }
void dlgVuxFiles::on_wind_on_mark_file() { browse(files.wind_on_mark_file, markers_file); }

void dlgVuxFiles::on_camera() {
    // The dialog works on the records themselves, using project_file to place relative names, and
    // runs modal; its result is not looked at.
    dlgCameraFeatures dialog(camera, files.camera_file, project_file, read_only_);
    dialog.exec();
}

void dlgVuxFiles::on_paint() {
    dlgPaintFeatures dialog(paint, paint_file, project_file, read_only_);
    dialog.exec();
}
