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

using vux_dialogs::add_row;
using vux_dialogs::make_browse_button;
using vux_dialogs::make_button;
using vux_dialogs::make_edit;

namespace {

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

const page_text& text_of(int dialog) {
    for (const page_text& p : pages)
        if (p.dialog == dialog) return p;
    return pages[1];
}

struct row_text {
    const char* label;
    const char* role;
};
const row_text rows[] = {
    {"Wind Off Dark Image", "wind_off_dark_file"}, {"Wind On Dark Image", "wind_on_dark_file"},
    {"Wind Off Image", "wind_off_file"},           {"Wind On Image", "wind_on_file"},
    {"Wind Off Markers", "wind_off_mark_file"},    {"Wind On Markers", "wind_on_mark_file"},
};

}  // namespace

dlgVuxFiles::dlgVuxFiles(const std::string& project_file_, vek::cameraFiles& files_, vek::cameraFeatures& camera_,
                         std::string& paint_file_, vek::paintFeatures& paint_, bool read_only, int dialog_,
                         QWidget* parent)
    : vux_page(read_only, parent),
      project_file(project_file_),
      files(files_),
      camera(camera_),
      paint_file(paint_file_),
      paint(paint_),
      dialog(dialog_) {
    const page_text& page = text_of(dialog);
    setWindowTitle(page.caption);
    setObjectName(metaObject()->className());
    for (int i = 0; i < edit_count; ++i) text[i] = *field(i);

    auto* layout = new QVBoxLayout(this);
    auto* headline = new QLabel(QString("Files, concerned with \"%1\"").arg(page.camera), this);
    headline->setObjectName("headline");
    layout->addWidget(headline);
    auto* grid = new QGridLayout;
    QPushButton* browse[edit_count];
    for (int i = 0; i < edit_count; ++i) {
        edits[i] = make_edit(this, QString(rows[i].role) + "_edit");
        browse[i] = make_browse_button(this, QString(rows[i].role) + "_button");
        add_row(grid, i, rows[i].label, edits[i], browse[i]);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    QPushButton* camera_button = make_button(this, "Camera Features", "camera_button");
    buttons->addWidget(camera_button);
    connect(camera_button, &QPushButton::clicked, this, &dlgVuxFiles::on_camera);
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

std::string* dlgVuxFiles::field(int index) const {
    std::string* fields[edit_count] = {&files.wind_off_dark_file, &files.wind_on_dark_file, &files.wind_off_file,
                                       &files.wind_on_file,       &files.wind_off_mark_file, &files.wind_on_mark_file};
    return fields[index];
}

void dlgVuxFiles::DoDataExchange(vux_dialogs::exchange& dx) {
    for (int i = 0; i < edit_count; ++i) dx.text(edits[i], text[i], 256);
}

int dlgVuxFiles::UpdateData(int save) {
    vux_dialogs::exchange dx(save != 0);
    if (save) {
        DoDataExchange(dx);
        if (!dx.ok()) return false;
        for (int i = 0; i < edit_count; ++i) *field(i) = vux_dialogs::stored_name(text[i], project_file);
        return true;
    }
    for (int i = 0; i < edit_count; ++i) text[i] = vux_dialogs::shown_name(*field(i), project_file);
    DoDataExchange(dx);
    return dx.ok();
}

bool dlgVuxFiles::OnInitDialog() {
    UpdateData(0);
    saved = files;
    if (read_only_)
        for (QLineEdit* edit : edits) edit->setEnabled(false);
    return true;
}

void dlgVuxFiles::restore_copy() { files = saved; }

// What was typed into the other edits is stored first, so that showing the
// chosen name does not throw it away.
void dlgVuxFiles::browse(std::string& name, bool markers) {
    if (!UpdateData(1)) return;
    // The file dialogs have the host's main window (the process-wide owner
    // window) as their owner.
    const bool accepted = markers ? choose_image_markers_file(true, name) : choose_image_file(true, name);
    if (accepted) UpdateData(0);
}

void dlgVuxFiles::on_wind_off_dark_file() { browse(files.wind_off_dark_file, false); }
void dlgVuxFiles::on_wind_on_dark_file() { browse(files.wind_on_dark_file, false); }
void dlgVuxFiles::on_wind_off_file() { browse(files.wind_off_file, false); }
void dlgVuxFiles::on_wind_on_file() { browse(files.wind_on_file, false); }
void dlgVuxFiles::on_wind_off_mark_file() { browse(files.wind_off_mark_file, true); }
void dlgVuxFiles::on_wind_on_mark_file() { browse(files.wind_on_mark_file, true); }

void dlgVuxFiles::on_camera() {
    dlgCameraFeatures dialog(camera, files.camera_file, project_file, read_only_);
    dialog.exec();
}

void dlgVuxFiles::on_paint() {
    dlgPaintFeatures dialog(paint, paint_file, project_file, read_only_);
    dialog.exec();
}
