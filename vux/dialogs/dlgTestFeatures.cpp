/*
 * Edits a test's identifiers and the flow conditions of its test point on one page. The
 * identifiers and unit names go through member copies that reach the records only after every
 * control passed, while each number is written straight into flow as it is read. OnInitDialog must
 * run first: it fills the controls and takes the snapshot that restore_copy puts back.
 */
#include "dlgTestFeatures.h"

#include <QGridLayout>
#include <QLineEdit>

using vux_dialogs::add_row;
using vux_dialogs::make_edit;

dlgTestFeatures::dlgTestFeatures(vek::flowFeatures& flow_, vek::vuxStr& str_, bool read_only, QWidget* parent)
    : vux_page(read_only, parent),
      flow(flow_),
      str(str_),
      file(str_.file),
      test_id(str_.test_id),
      model_id(str_.model_id),
      test_point_id(str_.test_point_id),
      p_unit(flow_.p_unit),
      t_unit(flow_.t_unit) {
    setWindowTitle("Test Features");
    setObjectName("dlgTestFeatures");
    auto* grid = new QGridLayout(this);
    int row = 0;
    // add_row makes each label the buddy of its edit, so "&Mach" gives Alt+M to mach_edit; the
    // edit pointers are assigned inside these calls.
    add_row(grid, row++, "This File", file_edit = make_edit(this, "file_edit"));
    add_row(grid, row++, "Test ID", test_id_edit = make_edit(this, "test_id_edit"));
    add_row(grid, row++, "Model ID", model_id_edit = make_edit(this, "model_id_edit"));
    add_row(grid, row++, "Test Point ID", test_point_id_edit = make_edit(this, "test_point_id_edit"));
    add_row(grid, row++, "&Mach", mach_edit = make_edit(this, "mach_edit"));
    add_row(grid, row++, "&Alpha", alpha_edit = make_edit(this, "alpha_edit"));
    add_row(grid, row++, "&Beta", beta_edit = make_edit(this, "beta_edit"));
    add_row(grid, row++, "Pressure Unit", p_unit_edit = make_edit(this, "p_unit_edit"));
    add_row(grid, row++, "Wind Off Pressure", wind_off_p_edit = make_edit(this, "wind_off_p_edit"));
    add_row(grid, row++, "Static Pressure", static_p_edit = make_edit(this, "static_p_edit"));
    add_row(grid, row++, "Dynamic Pressure", dynamic_p_edit = make_edit(this, "dynamic_p_edit"));
    add_row(grid, row++, "Temperature Unit", t_unit_edit = make_edit(this, "t_unit_edit"));
    add_row(grid, row++, "Wind off Temperature", wind_off_t_edit = make_edit(this, "wind_off_t_edit"));
    add_row(grid, row++, "Wind on Temperature", wind_on_t_edit = make_edit(this, "wind_on_t_edit"));
    // After fourteen rows, row is 14; stretching that empty row keeps the rows packed at the top.
    grid->setRowStretch(row, 1);
}

void dlgTestFeatures::DoDataExchange(vux_dialogs::exchange& dx) {
    // The project file is only shown: it never goes back into the record.
    if (!dx.saving()) file_edit->setText(QString::fromStdString(file));
    // Texts hold at most 20 characters, without ";" or line breaks; an edit the user has not
    // changed goes back untouched.
    dx.text(test_id_edit, test_id, 20);
    dx.text(model_id_edit, model_id, 20);
    dx.text(test_point_id_edit, test_point_id, 20);
    // A decimal comma is accepted; typing "95" for alpha fails with "between -90 and 90", keeps
    // the focus there and leaves the later fields unread.
    dx.number(mach_edit, flow.mach, 0, 12);
    dx.number(alpha_edit, flow.alpha, -90, 90);
    dx.number(beta_edit, flow.beta, -90, 90);
    // The unit edits are disabled in OnInitDialog, so on a save their text comes back unmodified
    // and the unit stays as it was.
    dx.text(p_unit_edit, p_unit, 20);
    dx.number(wind_off_p_edit, flow.wind_off_p, 0, 1e9);
    dx.number(static_p_edit, flow.static_p, 0, 1e9);
    dx.number(dynamic_p_edit, flow.dynamic_p, 0, 1e9);
    dx.text(t_unit_edit, t_unit, 20);
    dx.number(wind_off_t_edit, flow.wind_off_t, 0, 1e6);
    dx.number(wind_on_t_edit, flow.wind_on_t, 0, 1e6);
}

int dlgTestFeatures::UpdateData(int save) {
    vux_dialogs::exchange dx(save != 0);
    if (save) {
        DoDataExchange(dx);
        if (!dx.ok()) return false;
        str.test_id = test_id;
        str.model_id = model_id;
        str.test_point_id = test_point_id;
        flow.p_unit = p_unit;
        flow.t_unit = t_unit;
        return true;
    }
    // The copies are refreshed from the records first, since restore_copy may have changed those
    // since the last fill.
    file = str.file;
    test_id = str.test_id;
    model_id = str.model_id;
    test_point_id = str.test_point_id;
    p_unit = flow.p_unit;
    t_unit = flow.t_unit;
    DoDataExchange(dx);
    return dx.ok();
}

bool dlgTestFeatures::OnInitDialog() {
    UpdateData(0);
    file_edit->setEnabled(false);
    p_unit_edit->setEnabled(false);
    t_unit_edit->setEnabled(false);
    // Taken after the first fill, this snapshot is what a cancel puts back.
    saved = {str.file, str.test_id, str.model_id, str.test_point_id, flow};
    if (read_only_) {
        for (QLineEdit* edit : {test_id_edit, model_id_edit, test_point_id_edit, mach_edit, alpha_edit, beta_edit,
                                wind_off_p_edit, static_p_edit, dynamic_p_edit, wind_off_t_edit, wind_on_t_edit})
            edit->setEnabled(false);
    }
    return true;
}

// Runs on cancel before UpdateData(0), which then shows the restored values.
void dlgTestFeatures::restore_copy() {
    str.file = saved.file;
    str.test_id = saved.test_id;
    str.model_id = saved.model_id;
    str.test_point_id = saved.test_point_id;
    flow = saved.flow;
}
