/*
 * Builds a dialog over a markerSet it does not own: a read-only id field, number edits for x, y
 * and f, an active checkbox, step buttons and OK. fill() copies the marker at current into the
 * controls and read() copies them back. The step slots and OK first validate every number edit
 * with check_numbers and only then read, so each stored value has passed its validator. A step
 * moves current by one within the set and refills, which also updates which step buttons are
 * enabled.
 */
#include "VekMarkerInfo.h"

#include "embedded_images.h"
#include "markerSet.h"
#include "number_edit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A line edit that takes only numbers through lumeter_ui's double validator; add_row also names
// the edit's label after its object name.
QLineEdit* number_edit(QWidget* parent, const char* name) {
    QLineEdit* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    lumeter_ui::install_double_validator(edit);
    return edit;
}

}  // namespace

VekMarkerInfo::VekMarkerInfo(QWidget* parent, const char* name, bool modal) : QDialog(parent) {
    if (name) setObjectName(QString::fromUtf8(name));
    setModal(modal);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    QGridLayout* grid = new QGridLayout(this);
    grid->setObjectName("Grid Layout");
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);
    // Each row puts a right-aligned label in column 0 and its edit in column 1; the label is the
    // edit's buddy, so its mnemonic focuses the edit. Row 1 is left empty.
    auto add_row = [&](int row, const QString& text, QLineEdit* edit) {
        QLabel* label = new QLabel(text, this);
        label->setObjectName(edit->objectName() + " label");
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    id_ = new QLineEdit(this);
    id_->setObjectName("ID");
    // The id is only shown; read() never stores it.
    id_->setEnabled(false);
    x_ = number_edit(this, "X");
    y_ = number_edit(this, "Y");
    f_ = number_edit(this, "F");
    add_row(0, tr("id:"), id_);
    add_row(2, tr("x:"), x_);
    add_row(3, tr("y:"), y_);
    add_row(4, tr("f:"), f_);

    active_ = new QCheckBox(tr("&Active"), this);
    active_->setObjectName("Active");
    grid->addWidget(active_, 5, 0, 1, 2, Qt::AlignHCenter);

    prev_ = new QPushButton(this);
    prev_->setObjectName("Prev");
    prev_->setIcon(QIcon(embedded_pixmap("player_rew.png")));
    next_ = new QPushButton(this);
    next_->setObjectName("Next");
    next_->setIcon(QIcon(embedded_pixmap("player_fwd.png")));
    grid->addWidget(prev_, 6, 0, Qt::AlignLeft);
    grid->addWidget(next_, 6, 1, Qt::AlignRight);

    QPushButton* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("OK");
    ok->setDefault(true);
    grid->addWidget(ok, 7, 0, 1, 2, Qt::AlignHCenter);

    connect(prev_, &QPushButton::clicked, this, &VekMarkerInfo::go_prev);
    connect(next_, &QPushButton::clicked, this, &VekMarkerInfo::go_next);
    // A number an edit cannot hold keeps the dialog on its marker and
    // stores nothing.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!lumeter_ui::check_numbers(this)) return;
        accept();
        read();
    });
}

// False with no set, or with current outside it: current 3 in a set of 3 markers gives false, and
// read() then stores nothing.
bool VekMarkerInfo::has_current() const { return markers && current >= 0 && size_t(current) < markers->markers.size(); }

void VekMarkerInfo::read() {
    if (!has_current()) return;
    vek::marker& m = markers->markers[size_t(current)];
    // An edit left as it was shown gives the marker's value back unrounded.
    m.x = lumeter_ui::read_number(x_);
    m.y = lumeter_ui::read_number(y_);
    m.f = lumeter_ui::read_number(f_);
    m.active = active_->isChecked();
}

void VekMarkerInfo::fill() {
    if (!markers) return;
    const int count = int(markers->markers.size());
    // Previous needs an index past 0, next an index before the last; with an empty set both are
    // off.
    prev_->setEnabled(current > 0 && count > 0);
    next_->setEnabled(current + 1 < count);
    // With no marker at current the edits keep whatever text they showed before.
    if (!has_current()) return;
    const vek::marker& m = markers->markers[size_t(current)];
    id_->setText(QString::number(m.id));
    lumeter_ui::show_number(x_, m.x);
    lumeter_ui::show_number(y_, m.y);
    lumeter_ui::show_number(f_, m.f);
    active_->setChecked(m.active);
}

void VekMarkerInfo::go_next() {
    if (!lumeter_ui::check_numbers(this)) return;
    // The shown marker is stored even on the last marker, where current then stays put.
    read();
    if (markers && current < int(markers->markers.size()) - 1) {
        ++current;
        fill();
    }
}

void VekMarkerInfo::go_prev() {
    if (!lumeter_ui::check_numbers(this)) return;
    read();
    if (current >= 1) {
        --current;
        fill();
    }
}
