/*
 * Builds two property pages on vux_names_page that edit file-name fields of a vuxStr held by
 * reference: one for the 3-D mesh files and one for the result images and their markers. add_name
 * places each labelled row and returns its browse button; that button's slot calls browse with the
 * matching string field and a chooser from the anonymous namespace. The small adapters there give
 * every chooser the same bool(std::string&) shape. The pages differ in read-only mode: the mesh
 * page disables its edits and all its push buttons, while the result page disables only the edits.
 */
#include "dlg3D.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dlgFieldFile.h"
#include "dlgFile.h"

namespace {

// The label is owned by parent through Qt's parent-child ownership; its object name tells it apart
// from the page's other children.
QLabel* headline(QWidget* parent, const QString& text, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// The mesh choosers give a list; the first name chosen is the one kept.
bool first_mesh_file(std::string& name, bool only_field_formats) {
    std::vector<std::string> names;
    // This fails when the chooser is cancelled or returns an empty list; name then keeps its old
    // value.
    if (!choose_mesh_files(dlgFile::open, names, name, only_field_formats) || names.empty()) return false;
    // If a.msh and b.msh are both chosen, only a.msh is kept.
    name = names.front();
    return true;
}

// Each adapter fixes the chooser's extra argument, so all of them match the one function shape
// that browse takes.
bool any_mesh_file(std::string& name) { return first_mesh_file(name, false); }
bool field_mesh_file(std::string& name) { return first_mesh_file(name, true); }
bool geometry_markers_file(std::string& name) { return choose_geometry_markers_file(true, name); }
bool image_markers_file(std::string& name) { return choose_image_markers_file(true, name); }
bool image_file(std::string& name) { return choose_image_file(true, name); }

}  // namespace

// ------------------------------------------------------------------ mesh page

dlg3D::dlg3D(vek::vuxStr& str_, bool read_only, QWidget* parent)
    : vux_names_page(str_.file, read_only, parent), str(str_) {
    // The base class gets the project's file field; the rows bind directly to str's members, so
    // edits change the project strings in place.
    setWindowTitle("Mesh Files");
    setObjectName("dlg3D");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headline(this, "Mesh Files and Parameters", "headline"));
    auto* grid = new QGridLayout;
    // Grid rows: the wind-off heading is row 0 with its files on rows 1 to 3, and the wind-on
    // heading is row 4 with rows 5 to 7; each heading spans all three columns.
    grid->addWidget(headline(this, "Wind Off Files", "wind_off_group"), 0, 0, 1, 3);
    QPushButton* mesh = add_name(grid, 1, "Mesh File", "mesh_file", str.mesh_file);
    QPushButton* mesh_mark = add_name(grid, 2, "Markers on Mesh", "mesh_mark_file", str.mesh_mark_file);
    QPushButton* image_mark = add_name(grid, 3, "Standard Image Markers", "image_mark_file", str.image_mark_file);
    grid->addWidget(headline(this, "Wind On Files", "wind_on_group"), 4, 0, 1, 3);
    QPushButton* on_mesh = add_name(grid, 5, "Mesh File", "wind_on_mesh_file", str.wind_on_mesh_file);
    QPushButton* on_mesh_mark =
        add_name(grid, 6, "Markers on Mesh", "wind_on_mesh_mark_file", str.wind_on_mesh_mark_file);
    // The field on the mesh sits under the wind-on heading and uses a chooser limited to field
    // formats.
    QPushButton* field = add_name(grid, 7, "Field on Mesh", "field_3d_file", str.field_3d_file);
    layout->addLayout(grid);
    layout->addStretch(1);
    // Both mesh buttons share any_mesh_file, and both marker-on-mesh buttons share
    // geometry_markers_file.
    connect(mesh, &QPushButton::clicked, this, &dlg3D::on_mesh_file_browse);
    connect(image_mark, &QPushButton::clicked, this, &dlg3D::on_image_mark_file_browse);
    connect(mesh_mark, &QPushButton::clicked, this, &dlg3D::on_mesh_mark_file_browse);
    connect(field, &QPushButton::clicked, this, &dlg3D::on_3d_field_file_browse);
    connect(on_mesh, &QPushButton::clicked, this, &dlg3D::on_wind_on_mesh_file_browse);
    connect(on_mesh_mark, &QPushButton::clicked, this, &dlg3D::on_wind_on_mesh_mark_file_browse);
}

bool dlg3D::OnInitDialog() {
    vux_names_page::OnInitDialog();
    if (read_only_) {
        for (QLineEdit* edit : name_edits()) edit->setEnabled(false);
        // findChildren searches all descendants, so every push button under the page is disabled,
        // not only the six browse buttons.
        for (QPushButton* button : findChildren<QPushButton*>()) button->setEnabled(false);
    }
    return true;
}

void dlg3D::on_mesh_file_browse() { browse(str.mesh_file, any_mesh_file); }
void dlg3D::on_image_mark_file_browse() { browse(str.image_mark_file, image_markers_file); }
void dlg3D::on_mesh_mark_file_browse() { browse(str.mesh_mark_file, geometry_markers_file); }
void dlg3D::on_3d_field_file_browse() { browse(str.field_3d_file, field_mesh_file); }
void dlg3D::on_wind_on_mesh_file_browse() { browse(str.wind_on_mesh_file, any_mesh_file); }
void dlg3D::on_wind_on_mesh_mark_file_browse() { browse(str.wind_on_mesh_mark_file, geometry_markers_file); }

// ---------------------------------------------------------------- result page

dlgResultant::dlgResultant(vek::vuxStr& str_, bool read_only, QWidget* parent)
    : vux_names_page(str_.file, read_only, parent), str(str_) {
    setWindowTitle(" Resultant Files");
    setObjectName("dlgResultant");
    // Each row holds a reference to a member of str and a pointer to its slot; the arrays last
    // only for the constructor, and connect keeps its own copy of the pointer.
    struct row {
        const char* label;
        const char* role;
        std::string& field;
        void (dlgResultant::*handler)();
    };
    const row images[] = {
        {"Irefe / I_Psens", "Irefe_Isens_file", str.Irefe_Isens_file, &dlgResultant::on_Irefe_Isens_file},
        {"Pressure", "Pressure_file", str.Pressure_file, &dlgResultant::on_Pressure_file},
        {"P / Pstat", "P_Pstat_file", str.P_Pstat_file, &dlgResultant::on_P_Pstat_file},
        {"Cp", "Cp_file", str.Cp_file, &dlgResultant::on_Cp_file},
        {"Irefe / I_Tsens", "Irefe_IT_file", str.Irefe_IT_file, &dlgResultant::on_Irefe_IT_file},
        {"Temperature", "T_file", str.T_file, &dlgResultant::on_T_file},
    };
    const row markers[] = {
        {"Irefe / I_Psens", "Irefe_Isens_mark_file", str.Irefe_Isens_mark_file,
         &dlgResultant::on_Irefe_Isens_mark_file},
        {"Pressure", "Pressure_mark_file", str.Pressure_mark_file, &dlgResultant::on_Pressure_mark_file},
        {"P / Pstat", "P_Pstat_mark_file", str.P_Pstat_mark_file, &dlgResultant::on_P_Pstat_mark_file},
        {"Cp", "Cp_mark_file", str.Cp_mark_file, &dlgResultant::on_Cp_mark_file},
        {"Irefe / I_Tsens", "Irefe_IT_mark_file", str.Irefe_IT_mark_file, &dlgResultant::on_Irefe_IT_mark_file},
        {"Temperature", "T_mark_file", str.T_mark_file, &dlgResultant::on_T_mark_file},
    };
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Grid rows: the image heading is row 0 with images on rows 1 to 6, and the marker heading is
    // row 7 with markers on rows 8 to 13.
    int line = 0;
    grid->addWidget(headline(this, "Resultant Image's Files", "images_headline"), line++, 0, 1, 3);
    for (const row& r : images)
        connect(add_name(grid, line++, r.label, r.role, r.field), &QPushButton::clicked, this, r.handler);
    grid->addWidget(headline(this, "Resultant Marker's Files", "markers_headline"), line++, 0, 1, 3);
    for (const row& r : markers)
        connect(add_name(grid, line++, r.label, r.role, r.field), &QPushButton::clicked, this, r.handler);
    layout->addLayout(grid);
    layout->addStretch(1);
}

// The browse buttons stay enabled in a read-only sheet.
bool dlgResultant::OnInitDialog() {
    vux_names_page::OnInitDialog();
    // Only the name edits are disabled here, unlike dlg3D, which also disables its buttons.
    if (read_only_)
        for (QLineEdit* edit : name_edits()) edit->setEnabled(false);
    return true;
}

// The six image rows use image_file and the six marker rows use image_markers_file.
void dlgResultant::on_Irefe_Isens_file() { browse(str.Irefe_Isens_file, image_file); }
void dlgResultant::on_Pressure_file() { browse(str.Pressure_file, image_file); }
void dlgResultant::on_P_Pstat_file() { browse(str.P_Pstat_file, image_file); }
void dlgResultant::on_Cp_file() { browse(str.Cp_file, image_file); }
void dlgResultant::on_Irefe_IT_file() { browse(str.Irefe_IT_file, image_file); }
void dlgResultant::on_T_file() { browse(str.T_file, image_file); }
void dlgResultant::on_Irefe_Isens_mark_file() { browse(str.Irefe_Isens_mark_file, image_markers_file); }
void dlgResultant::on_Pressure_mark_file() { browse(str.Pressure_mark_file, image_markers_file); }
void dlgResultant::on_P_Pstat_mark_file() { browse(str.P_Pstat_mark_file, image_markers_file); }
void dlgResultant::on_Cp_mark_file() { browse(str.Cp_mark_file, image_markers_file); }
void dlgResultant::on_Irefe_IT_mark_file() { browse(str.Irefe_IT_mark_file, image_markers_file); }
void dlgResultant::on_T_mark_file() { browse(str.T_mark_file, image_markers_file); }
