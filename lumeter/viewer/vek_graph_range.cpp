/*
 * Builds the dialog that edits the value range of every visible curve of a graph form's plots.
 * Each RangeGroupBox keeps two maps keyed by curve name, one for minimum rows and one for maximum
 * rows; each entry holds the line edit, the previous point and the default point.
 * VekGraphRangeForm fills one box per plot in build_boxes, then its buttons call set_values, which
 * copies edited, previous or default points into each curve's full data, shows them back in the
 * edits and replots. get_range_form reuses the form's existing range dialog, clearing its boxes
 * before rebuilding them so no stale box stays.
 */
#include "vek_graph_range.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

#include "number_edit.h"
#include "vek_graph.h"

namespace {

// Auto-default is off so a focused button does not become the dialog's default, and the fixed size
// at the size hint keeps the grid from stretching it.
QPushButton* fixed_button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setFixedSize(button->sizeHint());
    return button;
}

}  // namespace

// ---------------------------------------------------------------- RangeGroupBox

RangeGroupBox::RangeGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    grid = new QGridLayout(this);
    grid->setObjectName("range_grid");
}

void RangeGroupBox::add_row(const QString& key, const QString& label, const vek::profilePoint& def_min,
                            const vek::profilePoint& def_max) {
    // The row index is the number of keys so far, so rows appear in the order keys are added;
    // update_row only calls this for a key that has no row yet.
    const int row = static_cast<int>(min_rows.size());
    auto make_edit = [this, &key](const char* suffix, const char* validator_name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(key + suffix);
        lumeter_ui::install_double_validator(edit)->setObjectName(validator_name);
        // Room for any number of 6 significant digits.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-8.88888e-888")) + 12);
        return edit;
    };
    QLineEdit* min = make_edit("_min", "min_ledit_validator");
    QLineEdit* max = make_edit("_max", "max_ledit_validator");
    grid->addWidget(new QLabel(label + ":", this), row, 0);
    grid->addWidget(new QLabel(tr("min:"), this), row, 1);
    grid->addWidget(min, row, 2);
    grid->addWidget(new QLabel(tr("max:"), this), row, 3);
    grid->addWidget(max, row, 4);
    auto* defaults = new QLabel(
        tr("(default: ") + lumeter_ui::number_text(def_min.value) + ", " + lumeter_ui::number_text(def_max.value) + ")",
        this);
    defaults->setObjectName(key + "_default");
    grid->addWidget(defaults, row, 5);
    // Both previous and default start as the default point; build_boxes later sets previous to the
    // range in force.
    min_rows.insert_or_assign(key, entry{min, def_min, def_min});
    max_rows.insert_or_assign(key, entry{max, def_max, def_max});
}

void RangeGroupBox::update_row(const QString& key, const QString& label, const vek::profilePoint& def_min,
                               const vek::profilePoint& def_max) {
    if (!has_row(key)) add_row(key, label, def_min, def_max);
    lumeter_ui::show_number(min_rows.at(key).edit, def_min.value);
    lumeter_ui::show_number(max_rows.at(key).edit, def_max.value);
}

// Only the value of previous is replaced by the edit's current number; its other fields stay. For
// example, with min 5 and max 3 both edits show 5.
void RangeGroupBox::show_values(const QString& key, const vek::profilePoint& min, const vek::profilePoint& max) {
    entry& lo = min_rows.at(key);
    entry& hi = max_rows.at(key);
    lo.previous.value = lumeter_ui::read_number(lo.edit);
    hi.previous.value = lumeter_ui::read_number(hi.edit);
    lumeter_ui::show_number(lo.edit, min.value);
    lumeter_ui::show_number(hi.edit, std::max(min.value, max.value));
}

void RangeGroupBox::set_previous(const QString& key, const vek::profilePoint& min, const vek::profilePoint& max) {
    min_rows.at(key).previous = min;
    max_rows.at(key).previous = max;
}

// The returned point takes every field but value from previous. at() throws std::out_of_range for
// a key without a row, whereas min_edit returns null.
vek::profilePoint RangeGroupBox::read_min(const QString& key) const {
    const entry& e = min_rows.at(key);
    vek::profilePoint p = e.previous;
    p.value = lumeter_ui::read_number(e.edit);
    return p;
}

vek::profilePoint RangeGroupBox::read_max(const QString& key) const {
    const entry& e = max_rows.at(key);
    vek::profilePoint p = e.previous;
    p.value = lumeter_ui::read_number(e.edit);
    return p;
}

// Unlike read_min, an unknown key gives null rather than an exception.
QLineEdit* RangeGroupBox::min_edit(const QString& key) const {
    const auto found = min_rows.find(key);
    return found == min_rows.end() ? nullptr : found->second.edit;
}

QLineEdit* RangeGroupBox::max_edit(const QString& key) const {
    const auto found = max_rows.find(key);
    return found == max_rows.end() ? nullptr : found->second.edit;
}

// ---------------------------------------------------------------- VekGraphRangeForm

VekGraphRangeForm::VekGraphRangeForm(VekGraphForm* owner, const char* name) : QDialog(owner), form(owner) {
    // Without a name the dialog is called range_form.
    setObjectName(name ? QString::fromUtf8(name) : QStringLiteral("range_form"));
    setWindowTitle(tr("Visible data range"));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("range_form_layout");
    box_grid = new QGridLayout;
    box_grid->setObjectName("box_grid");
    layout->addLayout(box_grid);

    auto* buttons = new QGridLayout;
    buttons->setObjectName("button_grid");
    apply_button = fixed_button(tr("&Apply"), "apply_button", this);
    default_button = fixed_button(tr("&Restore Default"), "default_button", this);
    ok_button = fixed_button(tr("&Ok"), "ok_button", this);
    cancel_button = fixed_button(tr("&Cancel"), "cancel_button", this);
    buttons->addWidget(apply_button, 0, 0);
    buttons->addWidget(default_button, 0, 1);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    buttons->addWidget(ok_button, 0, 3);
    buttons->addWidget(cancel_button, 0, 4);
    layout->addLayout(buttons);

    // A number an edit cannot hold keeps the form open and applies nothing.
    connect(ok_button, &QPushButton::clicked, this, [this] {
        // Returning here leaves the dialog open and the curves unchanged.
        if (!lumeter_ui::check_numbers(this)) return;
        set_values();
        accept();
    });
    connect(apply_button, &QPushButton::clicked, this, [this] {
        if (lumeter_ui::check_numbers(this)) set_values();
    });
    connect(default_button, &QPushButton::clicked, this, [this] { set_def_values(); });
    // Cancel restores the previous points to the curves before closing.
    connect(cancel_button, &QPushButton::clicked, this, [this] {
        set_prev_values();
        reject();
    });
}

// Call clear_boxes first when reusing the form, as get_range_form does; otherwise the old boxes
// stay in the grid. Curves that are hidden get no row.
void VekGraphRangeForm::build_boxes() {
    int row = 0;
    for (const VekPlot* p : form->plots()) {
        auto* b = new RangeGroupBox(p->windowTitle(), this);
        b->setObjectName(p->objectName() + "_box");
        box_grid->addWidget(b, row++, 0);
        boxes[p->objectName().toStdString()] = b;
        for (const GraphCurve* c : p->curves()) {
            if (!c->isVisible()) continue;
            const QString key = QString::fromStdString(c->name());
            const CurveData& full = c->full_data();
            // update_row shows the data limits, so the next call stores them as previous.value
            // before showing the range; set_previous then replaces the previous points outright.
            b->update_row(key, c->title().text(), full.data_min, full.data_max);
            b->show_values(key, full.range_min, full.range_max);
            // Cancel returns to the ranges in force, not to the defaults.
            b->set_previous(key, full.range_min, full.range_max);
        }
    }
    // Fits the dialog to the rows just added.
    adjustSize();
}

void VekGraphRangeForm::clear_boxes() {
    // Deleting a box widget also removes it from box_grid.
    for (auto& named : boxes) delete named.second;
    boxes.clear();
}

RangeGroupBox* VekGraphRangeForm::box(const std::string& plot_name) const {
    const auto found = boxes.find(plot_name);
    return found == boxes.end() ? nullptr : found->second;
}

void VekGraphRangeForm::set_def_values() { set_values(default_values); }
void VekGraphRangeForm::set_prev_values() { set_values(previous_values); }
void VekGraphRangeForm::set_values() { set_values(edited_values); }

// Plots without a box and curves without a row, or hidden now, are skipped. show_values first
// stores the edits' current numbers as the previous values; after Apply, those are the numbers
// just applied.
void VekGraphRangeForm::set_values(ValueType kind) {
    for (VekPlot* p : form->plots()) {
        RangeGroupBox* b = box(p->objectName().toStdString());
        if (!b) continue;
        for (GraphCurve* c : p->curves()) {
            const QString key = QString::fromStdString(c->name());
            if (!c->isVisible() || !b->has_row(key)) continue;
            CurveData& full = c->full_data();
            switch (kind) {
                case edited_values:
                    full.range_max = b->read_max(key);
                    full.range_min = b->read_min(key);
                    break;
                case previous_values:
                    full.range_min = b->previous_min(key);
                    full.range_max = b->previous_max(key);
                    break;
                case default_values:
                    full.range_min = b->default_min(key);
                    full.range_max = b->default_max(key);
                    break;
            }
            b->show_values(key, full.range_min, full.range_max);
            c->set_data(full, true);
        }
        // One replot per plot, after all its curves are updated.
        p->replot();
    }
}

// The range form is looked up among the form's direct children only; name is used only when the
// form is first created.
VekGraphRangeForm* get_range_form(QWidget* widget, const char* name) {
    auto* form = qobject_cast<VekGraphForm*>(widget);
    if (!form) return nullptr;
    auto* range = form->findChild<VekGraphRangeForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (range)
        range->clear_boxes();
    else
        range = new VekGraphRangeForm(form, name);
    range->build_boxes();
    return range;
}
