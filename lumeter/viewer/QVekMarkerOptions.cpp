/*
 * A small dialog for two marker settings, a "Pit" check box and a size spin box limited to 1 to 64
 * pixels, laid out in one grid with OK and Cancel. Callers fill it with set_size and set_pit, run
 * it, and read size() and pit() back once it is accepted. OK accepts only after
 * lumeter_ui::check_numbers passes for the dialog; Cancel and Escape reject it.
 */
#include "QVekMarkerOptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "number_edit.h"

QVekMarkerOptions::QVekMarkerOptions(QWidget* parent, const char* name, bool modal) : QDialog(parent) {
    if (name) setObjectName(QString::fromUtf8(name));
    setModal(modal);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Markers Option"));

    QGridLayout* grid = new QGridLayout(this);
    grid->setObjectName("QVekMarkerOptionsLayout");
    grid->setContentsMargins(5, 5, 5, 5);
    // The fixed-size constraint holds the dialog at its layout's size hint, so the user cannot
    // resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    pit_ = new QCheckBox(tr("Pit"), this);
    pit_->setObjectName("Marker pit");
    size_ = lumeter_ui::new_spin_box(this);
    size_->setObjectName("Marker size");
    // QSpinBox clamps to this range, so set_size(100) shows 64 and set_size(0) shows 1.
    size_->setRange(1, 64);
    size_->setSingleStep(1);
    size_->setSuffix(tr(" pix "));
    QLabel* label = new QLabel(tr("Size"), this);
    label->setObjectName("Size");
    label->setBuddy(size_);
    grid->addWidget(pit_, 0, 0);
    grid->addWidget(label, 0, 1);
    grid->addWidget(size_, 0, 2);

    QPushButton* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("Ok");
    ok->setDefault(true);
    QPushButton* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("Cancel");
    // Escape rejects the dialog, like a click on Cancel.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    grid->addWidget(ok, 1, 0);
    grid->addWidget(cancel, 1, 2);

    // A size the box cannot take keeps the dialog open and the size as it was.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (lumeter_ui::check_numbers(this)) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int QVekMarkerOptions::size() const { return size_->value(); }

void QVekMarkerOptions::set_size(int size) { size_->setValue(size); }

bool QVekMarkerOptions::pit() const { return pit_->isChecked(); }

void QVekMarkerOptions::set_pit(bool pit) { pit_->setChecked(pit); }
