/*
 * Edits a paint's features in place: the constructor lays out a file edit, a 3×3 gamma grid, two
 * columns of pressure and temperature limits and the Read and Write buttons. DoDataExchange moves
 * every value between the edits and the fields in the one direction the exchange was made for, and
 * UpdateData wraps it, carrying the unit texts between the paint and member strings. OnInitDialog
 * fills the edits and keeps a copy of the paint and its file name for restore_copy. on_read and
 * on_write go through features_file_command and refill the edits only when it succeeds.
 */
#include "dlgPaintFeatures.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "paint_file.h"

using vux_dialogs::add_row;
using vux_dialogs::make_button;
using vux_dialogs::make_edit;

dlgPaintFeatures::dlgPaintFeatures(vek::paintFeatures& paint_, std::string& paint_file_,
                                   const std::string& project_file_, bool read_only, QWidget*)
    : vux_dialog(read_only),
      paint(paint_),
      paint_file(paint_file_),
      project_file(project_file_),
      file(paint_file_),
      default_pressure_unit(paint_.default_pressure_unit),
      default_temperature_unit(paint_.default_temperature_unit) {
    setWindowTitle("Paint Features");
    setObjectName("dlgPaintFeatures");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QGridLayout;
    add_row(top, 0, "This File", file_edit = make_edit(this, "file_edit"));
    layout->addLayout(top);

    layout->addWidget(new QLabel("Gamma", this));
    auto* gamma = new QGridLayout;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            gamma_edit[i][j] = make_edit(this, QString("gamma%1%2_edit").arg(i + 1).arg(j + 1));
            gamma->addWidget(gamma_edit[i][j], j, i);
        }
    layout->addLayout(gamma);

    auto* limits = new QGridLayout;
    limits->addWidget(new QLabel("Pressure", this), 0, 0, 1, 2);
    limits->addWidget(new QLabel("Temperature", this), 0, 2, 1, 2);
    // Each call puts five labels in the given column and their edits in the next, on rows 1 to 5
    // under the caption. For example, side(0, "P", …, "p") fills columns 0 and 1 with "Unit", "P
    // norm", "P min" and so on, and names the edits p_unit_edit, p_norm_edit and so on.
    auto side = [&](int column, const QString& prefix, QLineEdit*& unit, QLineEdit*& norm, QLineEdit*& min,
                    QLineEdit*& max, QLineEdit*& tol, const QString& name) {
        QLineEdit** edits[] = {&unit, &norm, &min, &max, &tol};
        const QString labels[] = {"Unit", prefix + " norm", prefix + " min", prefix + " max", prefix + " tol"};
        const QString roles[] = {"unit", "norm", "min", "max", "tol"};
        for (int k = 0; k < 5; ++k) {
            *edits[k] = make_edit(this, name + "_" + roles[k] + "_edit");
            auto* label = new QLabel(labels[k], this);
            label->setBuddy(*edits[k]);
            limits->addWidget(label, k + 1, column);
            limits->addWidget(*edits[k], k + 1, column + 1);
        }
    };
    side(0, "P", p_unit_edit, p_norm_edit, p_min_edit, p_max_edit, p_tol_edit, "p");
    side(2, "T", t_unit_edit, t_norm_edit, t_min_edit, t_max_edit, t_tol_edit, "t");
    layout->addLayout(limits);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(read_button = make_button(this, "&Read...", "read_button"));
    buttons->addWidget(write_button = make_button(this, "&Write...", "write_button"));
    buttons->addStretch(1);
    buttons->addWidget(make_ok_cancel());
    layout->addLayout(buttons);
    connect(read_button, &QPushButton::clicked, this, &dlgPaintFeatures::on_read);
    connect(write_button, &QPushButton::clicked, this, &dlgPaintFeatures::on_write);
}

void dlgPaintFeatures::DoDataExchange(vux_dialogs::exchange& dx) {
    dx.text(file_edit, file, 256);
    // The outer loop walks the grid rows, so values are exchanged row by row: gamma_edit[0][0],
    // [1][0], [2][0], then row 1.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) dx.number(gamma_edit[i][j], paint.gamma[i][j]);
    // Unit texts go to member strings rather than the paint; UpdateData copies them into the paint
    // only after the whole exchange passed.
    dx.text(p_unit_edit, default_pressure_unit, 20);
    dx.number(p_norm_edit, paint.normalizing_pressure, 0, 1e9);
    dx.number(p_min_edit, paint.minimal_pressure, 0, 1e9);
    dx.number(p_max_edit, paint.maximal_pressure, 0, 1e9);
    dx.number(p_tol_edit, paint.tolerance_pressure, 0, 1e9);
    dx.text(t_unit_edit, default_temperature_unit, 20);
    dx.number(t_norm_edit, paint.normalizing_temperature, 0, 1e6);
    dx.number(t_min_edit, paint.minimal_temperature, 0, 1e6);
    dx.number(t_max_edit, paint.maximal_temperature, 0, 1e6);
    dx.number(t_tol_edit, paint.tolerance_temperature, 0, 100000);
}

// On save the numbers land in the paint as each is exchanged, so a failing value still leaves
// earlier numbers stored; only the unit texts are held back.
int dlgPaintFeatures::UpdateData(int save) {
    vux_dialogs::exchange dx(save != 0);
    if (save) {
        DoDataExchange(dx);
        if (!dx.ok()) return false;
        paint.default_pressure_unit = default_pressure_unit;
        paint.default_temperature_unit = default_temperature_unit;
        return true;
    }
    // The file text is rebuilt from paint_file and project_file on every load, so after Read or
    // Write it shows the name the command settled on.
    file = vux_dialogs::shown_name(paint_file, project_file);
    default_pressure_unit = paint.default_pressure_unit;
    default_temperature_unit = paint.default_temperature_unit;
    DoDataExchange(dx);
    return dx.ok();
}

bool dlgPaintFeatures::OnInitDialog() {
    // The file and unit edits only display values and stay disabled even when the dialog may edit.
    file_edit->setEnabled(false);
    p_unit_edit->setEnabled(false);
    t_unit_edit->setEnabled(false);
    UpdateData(0);
    // Taken after the first load, so restore_copy returns the paint and file name to their state
    // when the dialog opened.
    saved = {paint, paint_file};
    if (read_only_) {
        for (auto& column : gamma_edit)
            for (QLineEdit* edit : column) edit->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{p_norm_edit, p_min_edit, p_max_edit, p_tol_edit,
                                                          t_norm_edit, t_min_edit, t_max_edit, t_tol_edit,
                                                          read_button, write_button})
            w->setEnabled(false);
    }
    return true;
}

void dlgPaintFeatures::restore_copy() {
    paint = saved.paint;
    paint_file = saved.paint_file;
}

void dlgPaintFeatures::on_read() {
    // The reader fills the paint directly, so the edits are refilled only when the command reports
    // success.
    if (vux_dialogs::features_file_command(true, paint_file, project_file, "Paint Features", "clb",
                                           [this](const std::string& name) { read_paint_file(name, paint); }))
        UpdateData(0);
}

void dlgPaintFeatures::on_write() {
    // Typed values are stored first so the file gets what is shown; a value that fails stops the
    // write before any file is chosen.
    if (!UpdateData(1)) return;
    if (vux_dialogs::features_file_command(false, paint_file, project_file, "Paint Features", "clb",
                                           [this](const std::string& name) { write_paint_file(name, paint); }))
        UpdateData(0);
}
