/*
 * A dialog for calibration settings: the region of interest, the approximation orders, the units,
 * the normalising values and the CSV export file, all kept in a data-set node. The constructor
 * builds the widgets and the tab order. load then fills them from the node and installs the region
 * validators, which depend on the image size it reads. store writes the dialog back into the node,
 * and store_t_norm writes only the normalising temperature. The temperature is shown in degrees
 * Celsius and converted to and from the unit the node names, both when it is read and when it is
 * written.
 */
#include "QLumeterSettings.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <utility>

#include "dlgFile.h"
#include "number_edit.h"
#include "paint_units.h"
#include "vekDataTypes.h"

namespace {

// The top of a ROI validator when the image size is not known.
constexpr int unknown_size_top = 65536;

// The computation works in degrees Celsius whatever unit the paint names, so
// the dialog shows its normalising temperature in them.
const char* const shown_t_unit = "C";

// Sets the object name and returns the same widget, so a new widget can be named and assigned in
// one expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// A named widget put into a cell of a grid.
template <class W>
W* placed(W* widget, const char* name, QGridLayout* grid, int row, int column, int rows = 1) {
    // The widget spans rows rows and a single column, starting at (row, column).
    grid->addWidget(named(widget, name), row, column, rows, 1);
    return widget;
}

// The grid belongs to the box. Its margins and spacing match the dialog's outer layout.
QGridLayout* group_grid(QGroupBox* box, const char* name) {
    auto* grid = new QGridLayout(box);
    grid->setObjectName(name);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);
    return grid;
}

// A ROI edit's value, kept within the range of its validator: a typed number
// beyond it is refused at OK, but a stored region the dialog was filled with
// may lie beyond a smaller image, and a region beyond the image must never
// reach the computation.
int read_roi(const QLineEdit* edit) {
    // Example: a validator of 0..640 and a stored 1000 give 640. An edit with no validator yet
    // (before load) keeps its value unclamped.
    int value = lumeter_ui::read_int(edit);
    if (const auto* range = qobject_cast<const QIntValidator*>(edit->validator()))
        value = std::clamp(value, range->bottom(), range->top());
    return value;
}

}  // namespace

// A null name gives the dialog the object name "QLumeterSettings".
QLumeterSettings::QLumeterSettings(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl) {
    setObjectName(name ? QString::fromUtf8(name) : QStringLiteral("QLumeterSettings"));
    setModal(modal);

    QLumeterSettingsLayout = new QGridLayout(this);
    QLumeterSettingsLayout->setObjectName("QLumeterSettingsLayout");
    QLumeterSettingsLayout->setContentsMargins(11, 11, 11, 11);
    QLumeterSettingsLayout->setSpacing(6);

    groupBox2 = named(new QGroupBox(this), "groupBox2");
    groupBox2Layout = group_grid(groupBox2, "groupBox2Layout");
    textLabel1 = placed(new QLabel(groupBox2), "textLabel1", groupBox2Layout, 0, 0);
    textLabel1_2 = placed(new QLabel(groupBox2), "textLabel1_2", groupBox2Layout, 1, 0);
    _i_order_spin = placed(lumeter_ui::new_spin_box(groupBox2), "_i_order_spin", groupBox2Layout, 0, 1);
    // The Iref/I order is 1 or 2 and the T order is 0 to 2. Both start at 2 until load puts in the
    // stored orders.
    _i_order_spin->setRange(1, 2);
    _i_order_spin->setSingleStep(1);
    _i_order_spin->setValue(2);
    _t_order_spin = placed(lumeter_ui::new_spin_box(groupBox2), "_t_order_spin", groupBox2Layout, 1, 1);
    _t_order_spin->setRange(0, 2);
    _t_order_spin->setValue(2);
    QLumeterSettingsLayout->addWidget(groupBox2, 0, 1);

    groupBox1 = named(new QGroupBox(this), "groupBox1");
    groupBox1Layout = group_grid(groupBox1, "groupBox1Layout");
    textLabel2 = placed(new QLabel(groupBox1), "textLabel2", groupBox1Layout, 0, 0);
    textLabel2_2 = placed(new QLabel(groupBox1), "textLabel2_2", groupBox1Layout, 1, 0);
    _x1_edt = placed(new QLineEdit(groupBox1), "_x1_edt", groupBox1Layout, 0, 1);
    _x2_edt = placed(new QLineEdit(groupBox1), "_x2_edt", groupBox1Layout, 1, 1);
    textLabel2_3 = placed(new QLabel(groupBox1), "textLabel2_3", groupBox1Layout, 0, 2);
    textLabel2_3_2 = placed(new QLabel(groupBox1), "textLabel2_3_2", groupBox1Layout, 1, 2);
    _y1_edt = placed(new QLineEdit(groupBox1), "_y1_edt", groupBox1Layout, 0, 3);
    _y2_edt = placed(new QLineEdit(groupBox1), "_y2_edt", groupBox1Layout, 1, 3);
    // The Whole Image button spans both ROI rows in the last column and expands to their height.
    _reset_roi_btn = placed(new QToolButton(groupBox1), "_reset_roi_btn", groupBox1Layout, 0, 4, 2);
    _reset_roi_btn->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    QLumeterSettingsLayout->addWidget(groupBox1, 0, 0);

    groupBox3 = named(new QGroupBox(this), "groupBox3");
    groupBox3Layout = group_grid(groupBox3, "groupBox3Layout");
    textLabel5 = placed(new QLabel(groupBox3), "textLabel5", groupBox3Layout, 0, 0);
    textLabel5_2 = placed(new QLabel(groupBox3), "textLabel5_2", groupBox3Layout, 1, 0);
    _p_units_edt = placed(new QLineEdit(groupBox3), "_p_units_edt", groupBox3Layout, 0, 1);
    _t_units_edt = placed(new QLineEdit(groupBox3), "_t_units_edt", groupBox3Layout, 1, 1);
    // A fixed gap between the units columns and the normalising columns.
    groupBox3Layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 2);
    textLabel6 = placed(new QLabel(groupBox3), "textLabel6", groupBox3Layout, 0, 3);
    textLabel7 = placed(new QLabel(groupBox3), "textLabel7", groupBox3Layout, 1, 3);
    _p_norm_edt = placed(new QLineEdit(groupBox3), "_p_norm_edt", groupBox3Layout, 0, 4);
    _t_norm_edt = placed(new QLineEdit(groupBox3), "_t_norm_edt", groupBox3Layout, 1, 4);
    layout4 = new QHBoxLayout();
    layout4->setObjectName("layout4");
    layout4->setSpacing(6);
    textLabel8 = named(new QLabel(groupBox3), "textLabel8");
    layout4->addWidget(textLabel8);
    _csv_file_edt = named(new QLineEdit(groupBox3), "_csv_file_edt");
    layout4->addWidget(_csv_file_edt);
    _csv_file_select = named(new QToolButton(groupBox3), "_csv_file_select");
    layout4->addWidget(_csv_file_select);
    groupBox3Layout->addLayout(layout4, 2, 0, 1, 5);
    QLumeterSettingsLayout->addWidget(groupBox3, 1, 0, 1, 2);

    layout3 = new QHBoxLayout();
    layout3->setObjectName("layout3");
    layout3->setSpacing(6);
    buttonOk = named(new QPushButton(this), "buttonOk");
    buttonOk->setAutoDefault(true);
    buttonOk->setDefault(true);
    layout3->addWidget(buttonOk);
    layout3->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonCancel = named(new QPushButton(this), "buttonCancel");
    buttonCancel->setAutoDefault(true);
    layout3->addWidget(buttonCancel);
    QLumeterSettingsLayout->addLayout(layout3, 2, 0, 1, 2);

    // The units are shown, not edited.
    for (QLineEdit* unit : {_p_units_edt, _t_units_edt}) {
        unit->setEnabled(false);
        unit->setReadOnly(true);
    }

    // The texts are set before the resize, so minimumSizeHint already measures the real labels.
    languageChange();
    resize(QSize(398, 244).expandedTo(minimumSizeHint()));

    // Cancel closes the dialog at once. OK goes through buttonOk_clicked, which checks the numbers
    // first.
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_csv_file_select, &QToolButton::clicked, this, &QLumeterSettings::_csv_file_select_clicked);
    connect(_reset_roi_btn, &QToolButton::clicked, this, &QLumeterSettings::_reset_roi_btn_clicked);
    connect(buttonOk, &QPushButton::clicked, this, &QLumeterSettings::buttonOk_clicked);

    QWidget* order[] = {_x1_edt,       _y1_edt,      _x2_edt,      _y2_edt,     _i_order_spin,
                        _t_order_spin, _p_units_edt, _t_units_edt, _p_norm_edt, _t_norm_edt,
                        _csv_file_edt, buttonOk,     buttonCancel};
    // Each widget is linked to the one before it. The 13 widgets give 12 links, and tab follows
    // the listed order.
    for (size_t k = 1; k < sizeof(order) / sizeof(order[0]); ++k) setTabOrder(order[k - 1], order[k]);

    // Only the normalising edits get their validators here. The ROI validators depend on the image
    // size, so load installs them.
    lumeter_ui::install_double_validator(_p_norm_edt);
    lumeter_ui::install_double_validator(_t_norm_edt);
}

QLumeterSettings::~QLumeterSettings() = default;

void QLumeterSettings::load(vek::dataSetInterface& node) {
    // 0 is the default size and stands for an unknown image size.
    int size = 0;
    max_x = vek::get_or_init(node, "max_x", size);
    size = 0;
    max_y = vek::get_or_init(node, "max_y", size);
    // A size below 0 (from a damaged project) is no size at all: the region
    // is then bounded as for an unknown size, never by a negative top.
    max_x = std::max(max_x, 0);
    max_y = std::max(max_y, 0);

    // Example: with max_x 0 the X edits accept 0..65536. With max_x 640 they accept 0..640.
    const int top_x = max_x != 0 ? max_x : unknown_size_top;
    const int top_y = max_y != 0 ? max_y : unknown_size_top;
    lumeter_ui::install_int_validator(_x1_edt, 0, top_x);
    lumeter_ui::install_int_validator(_x2_edt, 0, top_x);
    lumeter_ui::install_int_validator(_y1_edt, 0, top_y);
    lumeter_ui::install_int_validator(_y2_edt, 0, top_y);

    // Defaults for a region the node lacks: the middle third of the image. With max_x 640 these
    // are 213 and 426. With an unknown size all four are 0.
    const std::pair<QLineEdit*, std::pair<const char*, int>> roi[] = {
        {_x1_edt, {"roi_x1", max_x / 3}},
        {_x2_edt, {"roi_x2", 2 * max_x / 3}},
        {_y1_edt, {"roi_y1", max_y / 3}},
        {_y2_edt, {"roi_y2", 2 * max_y / 3}},
    };
    for (const auto& [edit, entry] : roi) {
        int value = entry.second;
        // The node's stored value is shown when present; otherwise the middle-third default is
        // shown.
        lumeter_ui::show_int(edit, vek::get_or_init(node, entry.first, value));
    }

    // The default variables are reset before each reuse, so each lookup starts from its own
    // default.
    int order = 2;
    _i_order_spin->setValue(vek::get_or_init(node, "i_order", order));
    order = 2;
    _t_order_spin->setValue(vek::get_or_init(node, "t_order", order));

    // The dialog opens on the stored normalising values, each in the unit
    // shown beside it: the pressure in the paint's unit, the temperature
    // converted from the paint's unit.
    double norm = 1.0;
    lumeter_ui::show_number(_p_norm_edt, vek::get_or_init(node, "normalizing_pressure", norm));
    norm = 1.0;
    const double t_norm = vek::get_or_init(node, "normalizing_temperature", norm);
    // The normalising temperature is stored in the paint's unit and converted here into the "C"
    // the dialog shows.
    const std::string t_unit = node_temperature_unit(node);
    lumeter_ui::show_number(_t_norm_edt, convert_paint_temperature(t_norm, t_unit, shown_t_unit));

    // The pressure unit falls back to "Pa" when the node names none.
    std::string unit = "Pa";
    _p_units_edt->setText(QString::fromStdString(vek::get_or_init(node, "default_pressure_unit", unit)));
    // The temperature unit is always shown as "C", matching the converted value in the T norm
    // edit.
    _t_units_edt->setText(shown_t_unit);

    std::string csv;
    // An empty file name is the default when the node holds no CSV file.
    _csv_file_edt->setText(QString::fromStdString(vek::get_or_init(node, "csv_file", csv)));
}

void QLumeterSettings::store(vek::dataSetInterface& node) {
    // The corners are put in order, so x1 <= x2 and y1 <= y2 reach the node. Example: X1 500 and
    // X2 100 are stored as 100 and 500.
    int x1 = read_roi(_x1_edt), x2 = read_roi(_x2_edt);
    int y1 = read_roi(_y1_edt), y2 = read_roi(_y2_edt);
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    vek::set_entry(node, "roi_x1", x1);
    vek::set_entry(node, "roi_x2", x2);
    vek::set_entry(node, "roi_y1", y1);
    vek::set_entry(node, "roi_y2", y2);
    vek::set_entry(node, "i_order", _i_order_spin->value());
    vek::set_entry(node, "t_order", _t_order_spin->value());

    // The paint's values follow the units the dialog names, so that none is
    // left in the units named before; the normalising values are then the
    // dialog's own, already in those units.
    convert_paint_node_units(node, _p_units_edt->text().toStdString(), _t_units_edt->text().toStdString());
    vek::set_entry(node, "normalizing_pressure", lumeter_ui::read_number(_p_norm_edt));
    vek::set_entry(node, "normalizing_temperature", lumeter_ui::read_number(_t_norm_edt));
    vek::set_entry(node, "csv_file", _csv_file_edt->text().toStdString());
}

// Writes only the normalising temperature, converted back from Celsius into the unit the node
// names, and leaves every other entry untouched.
void QLumeterSettings::store_t_norm(vek::dataSetInterface& node) {
    // Before load the edit is empty: it then holds no value of the user's,
    // and writing 0 would wipe the stored normalising temperature.
    if (_t_norm_edt->text().isEmpty()) return;
    // The edit shows degrees Celsius; the node keeps the paint's unit.
    vek::set_entry(
        node, "normalizing_temperature",
        convert_paint_temperature(lumeter_ui::read_number(_t_norm_edt), shown_t_unit, node_temperature_unit(node)));
}

void QLumeterSettings::_csv_file_select_clicked() {
    // The current name is offered as the starting choice. A cancelled choice leaves the edit as it
    // was.
    std::string file = _csv_file_edt->text().toStdString();
    if (choose_file(false, "Comma separated value (CSV)", "csv", file, ""))
        _csv_file_edt->setText(QString::fromStdString(file));
}

void QLumeterSettings::_reset_roi_btn_clicked() {
    // Without a known size there is no whole image to select, so the button does nothing.
    // Otherwise the region becomes 0..max_x by 0..max_y.
    if (max_x == 0 || max_y == 0) return;
    _x1_edt->setText("0");
    _x2_edt->setText(QString::number(max_x));
    _y1_edt->setText("0");
    _y2_edt->setText(QString::number(max_y));
}

void QLumeterSettings::buttonOk_clicked() {
    // The dialog closes with acceptance only when every number in it passes its check; otherwise
    // it stays open.
    if (lumeter_ui::check_numbers(this)) accept();
}

void QLumeterSettings::changeEvent(QEvent* event) {
    // A language change retranslates the texts, then the event goes on to QDialog.
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

// Sets every visible text of the dialog. The constructor calls it once, and changeEvent calls it
// again when the language changes.
void QLumeterSettings::languageChange() {
    setWindowTitle(tr("Calibration Settings"));
    groupBox2->setTitle(tr("Approximation "));
    textLabel1->setText(tr("Iref/I order:"));
    textLabel1_2->setText(tr("T order:"));
    groupBox1->setTitle(tr("ROI"));
    textLabel2->setText(tr("X1:"));
    textLabel2_2->setText(tr("X2:"));
    textLabel2_3->setText(tr("Y1:"));
    textLabel2_3_2->setText(tr("Y2:"));
    _reset_roi_btn->setText(tr("Whole\nImage"));
    groupBox3->setTitle(tr("Calibration"));
    textLabel5->setText(tr("P units:"));
    textLabel5_2->setText(tr("T units:"));
    textLabel6->setText(tr("P norm:"));
    textLabel7->setText(tr("T norm:"));
    textLabel8->setText(tr("Export CSV file:"));
    _csv_file_select->setText(tr("..."));
    buttonOk->setText(tr("&OK"));
    // Any explicit shortcut is cleared; the "&" in the text still gives the button its mnemonic.
    buttonOk->setShortcut(QKeySequence());
    buttonCancel->setText(tr("Cancel"));
    buttonCancel->setShortcut(QKeySequence());
}
