/*
 * Builds and runs the paint-features form. At the top is a 3 x 3 grid of coefficient edits, below
 * it pressure and temperature blocks (unit, norm, min, max, tolerance), and at the bottom OK and
 * Cancel. The table scalar_fields ties each scalar edit to its node key and default. fill and read
 * both walk that table in one shared order, plus the nine gamma keys. Numeric edits get a
 * validator and a minimum width for the longest 'g' text. OK closes the form only when
 * lumeter_ui::check_numbers accepts every number. fill creates absent keys with defaults, while
 * read writes back numbers only, never the units.
 */
#include "QVekPaint.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "number_edit.h"
#include "vekDataTypes.h"

namespace {

// One numeric edit of the form, its key and its default.
struct numeric_field {
    // A pointer to member, so one static table serves any instance of the form.
    QLineEdit* QVekPaint::*edit;
    const char* key;
    double fallback;
};

// The scalar numbers in the order in which fill reads and read writes them.
const numeric_field scalar_fields[] = {
    {&QVekPaint::p_min, "minimal_pressure", 0.0},      {&QVekPaint::p_tol, "tolerance_pressure", 0.0},
    {&QVekPaint::p_max, "maximal_pressure", 0.0},      {&QVekPaint::p_norm, "normalizing_pressure", 1.0},
    {&QVekPaint::t_min, "minimal_temperature", 0.0},   {&QVekPaint::t_tol, "tolerance_temperature", 0.0},
    {&QVekPaint::t_max, "maximal_temperature", 400.0}, {&QVekPaint::t_norm, "normalizing_temperature", 1.0},
};

// Indices 0..2 become single digits, so i=0, j=2 gives "gamma13".
std::string gamma_key(int i, int j) { return "gamma" + std::to_string(i + 1) + std::to_string(j + 1); }

QLineEdit* make_edit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QLabel* make_label(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

template <class L>
L* make_layout(const char* name) {
    auto* layout = new L();
    layout->setObjectName(name);
    // Every layout made here has a spacing of 6.
    layout->setSpacing(6);
    return layout;
}

// Makes the edit wide enough to show any number of the form whole: in format
// 'g' with 6 significant digits the longest texts are a negative number with
// a three-digit exponent (-1.23457e+308) and a negative one just above
// 0.0001 (-0.000123457). A narrower field scrolls the text and hides its
// start, sign included, and the user reads another number.
void fit_numbers(QLineEdit* edit) {
    const QFontMetrics metrics = edit->fontMetrics();
    int digit = 0;
    // The widest digit is used, so the width holds any digit sequence whatever the font's digit
    // widths.
    for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
    const int exponent =
        std::max(metrics.horizontalAdvance(QStringLiteral("-.e+")), metrics.horizontalAdvance(QStringLiteral("-.e-")));
    // The exponent form is sign, point, 'e' and exponent sign around 9 digits (6 significant and 3
    // exponent). The small-number form is "-." around 10 digits (0.000123457). The wider of the
    // two wins.
    const int text = std::max(exponent + 9 * digit, metrics.horizontalAdvance(QStringLiteral("-.")) + 10 * digit);
    // The line edit keeps a margin of 2 pixels either side of its text.
    constexpr int inner_margin = 2;
    const QMargins text_margins = edit->textMargins();
    const QMargins contents = edit->contentsMargins();
    QStyleOptionFrame option;
    option.initFrom(edit);
    // A frameless edit contributes no frame width; otherwise the style decides it.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QSize inner(
        text + 2 * inner_margin + text_margins.left() + text_margins.right() + contents.left() + contents.right(),
        edit->sizeHint().height());
    // sizeFromContents adds the style's frame and padding to the inner text size, and the result
    // becomes the minimum width.
    edit->setMinimumWidth(edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, inner, edit).width());
}

// A number shown from its start, so that whatever the field's width the
// sign and the leading digits are the part in view.
void show_whole(QLineEdit* edit, double value) {
    lumeter_ui::show_number(edit, value);
    // Moving the cursor to 0 scrolls the view to the start of the text.
    edit->setCursorPosition(0);
}

// A block title above a grid of labelled edits.
QGridLayout* make_block(QVBoxLayout* block, QLabel* title, const char* grid_name, QLineEdit* const (&edits)[5],
                        QLabel* (&labels)[5], QWidget* parent, const char* prefix) {
    // The row order must match the order of the edits passed in. Labels are named from the prefix,
    // for example "p_min_label". Each label's buddy is its edit, so its mnemonic focuses that
    // edit.
    static const char* const rows[5] = {"unit", "norm", "min", "max", "tol"};
    block->addWidget(title);
    auto* grid = make_layout<QGridLayout>(grid_name);
    for (int r = 0; r < 5; ++r) {
        labels[r] = make_label(parent, QString("%1_%2_label").arg(prefix).arg(rows[r]));
        labels[r]->setBuddy(edits[r]);
        grid->addWidget(labels[r], r, 0);
        grid->addWidget(edits[r], r, 1);
    }
    block->addLayout(grid);
    return grid;
}

}  // namespace

QVekPaint::QVekPaint(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(name ? QString::fromUtf8(name) : QStringLiteral("QVekPaint"));
    setModal(modal);

    QVekPaintLayout = new QVBoxLayout(this);
    QVekPaintLayout->setObjectName("QVekPaintLayout");
    QVekPaintLayout->setContentsMargins(6, 6, 6, 6);
    QVekPaintLayout->setSpacing(6);

    // Gamma block: row j holds the coefficients of T^j, column pair i those
    // of (Inorm/I)^i.
    layout9 = make_layout<QVBoxLayout>("layout9");
    textLabel2 = make_label(this, "textLabel2");
    layout9->addWidget(textLabel2);
    layout8 = make_layout<QGridLayout>("layout8");
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            gamma_label[i][j] = make_label(this, QString("gamma_%1_%2_label").arg(i + 1).arg(j + 1));
            gamma[i][j] = make_edit(this, QString("gamma_%1_%2").arg(i + 1).arg(j + 1));
            gamma_label[i][j]->setBuddy(gamma[i][j]);
            // Edit gamma[i][j] sits in row j, with its label in column 2i and the edit in column
            // 2i+1. For example, gamma[1][2] goes to row 2, columns 2 and 3.
            layout8->addWidget(gamma_label[i][j], j, 2 * i);
            layout8->addWidget(gamma[i][j], j, 2 * i + 1);
        }
    layout9->addLayout(layout8);
    QVekPaintLayout->addLayout(layout9);

    QLineEdit** const block_edits[] = {&p_unit, &p_norm, &p_min, &p_max, &p_tol,
                                       &t_unit, &t_norm, &t_min, &t_max, &t_tol};
    const char* const block_names[] = {"p_unit", "p_norm", "p_min", "p_max", "p_tol",
                                       "t_unit", "t_norm", "t_min", "t_max", "t_tol"};
    // All ten block edits must exist before make_block, which only places them and never creates
    // them.
    for (int k = 0; k < 10; ++k) *block_edits[k] = make_edit(this, block_names[k]);

    blocks_layout = make_layout<QHBoxLayout>("blocks_layout");
    layout5 = make_layout<QVBoxLayout>("layout5");
    textLabel3 = make_label(this, "textLabel3");
    QLineEdit* const p_edits[5] = {p_unit, p_norm, p_min, p_max, p_tol};
    layout3 = make_block(layout5, textLabel3, "layout3", p_edits, p_row_label, this, "p");
    blocks_layout->addLayout(layout5);
    layout6 = make_layout<QVBoxLayout>("layout6");
    textLabel3_2 = make_label(this, "textLabel3_2");
    QLineEdit* const t_edits[5] = {t_unit, t_norm, t_min, t_max, t_tol};
    layout3_2 = make_block(layout6, textLabel3_2, "layout3_2", t_edits, t_row_label, this, "t");
    blocks_layout->addLayout(layout6);
    QVekPaintLayout->addLayout(blocks_layout);

    layout9_2 = make_layout<QHBoxLayout>("layout9_2");
    pushButton4 = new QPushButton(this);
    pushButton4->setObjectName("pushButton4");
    pushButton4->setDefault(true);
    pushButton4->setAutoDefault(true);
    layout9_2->addWidget(pushButton4);
    layout9_2->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButton4_2 = new QPushButton(this);
    pushButton4_2->setObjectName("pushButton4_2");
    layout9_2->addWidget(pushButton4_2);
    QVekPaintLayout->addLayout(layout9_2);

    textLabel2->setBuddy(gamma[0][0]);
    textLabel3->setBuddy(p_norm);
    textLabel3_2->setBuddy(t_norm);

    for (QLineEdit* unit : {p_unit, t_unit}) {
        // The units are shown but never edited, which matches read never writing them back.
        unit->setEnabled(false);
        unit->setReadOnly(true);
    }
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // Validators and fitted widths go to all 17 numeric edits (9 gammas and 8 scalars),
            // not to the unit edits.
            lumeter_ui::install_double_validator(gamma[i][j]);
            fit_numbers(gamma[i][j]);
        }
    for (const numeric_field& field : scalar_fields) {
        lumeter_ui::install_double_validator(this->*field.edit);
        fit_numbers(this->*field.edit);
    }

    // The texts are set before the resize, so the minimum size hint includes them.
    languageChange();
    resize(QSize(349, 314).expandedTo(minimumSizeHint()));

    connect(pushButton4, &QPushButton::clicked, this, [this] {
        // When check_numbers rejects the input, the form stays open.
        if (lumeter_ui::check_numbers(this)) accept();
    });
    connect(pushButton4_2, &QPushButton::clicked, this, &QDialog::reject);

    // Tab order walks the gamma grid row by row (all i for j=0, then j=1 and j=2), then the P
    // block, the T block and the two buttons. The loop below chains each pair.
    QWidget* order[] = {gamma[0][0], gamma[1][0], gamma[2][0], gamma[0][1], gamma[1][1], gamma[2][1], gamma[0][2],
                        gamma[1][2], gamma[2][2], p_unit,      p_norm,      p_min,       p_max,       p_tol,
                        t_unit,      t_norm,      t_min,       t_max,       t_tol,       pushButton4, pushButton4_2};
    for (size_t k = 1; k < sizeof(order) / sizeof(order[0]); ++k) setTabOrder(order[k - 1], order[k]);
}

QVekPaint::~QVekPaint() = default;

void QVekPaint::fill(vek::dataSetInterface& node) {
    std::string t_unit_text = "K";
    // Absent unit keys are created as "K" and "Pa".
    t_unit->setText(QString::fromStdString(vek::get_or_init(node, "default_temperature_unit", t_unit_text)));
    std::string p_unit_text = "Pa";
    p_unit->setText(QString::fromStdString(vek::get_or_init(node, "default_pressure_unit", p_unit_text)));
    for (const numeric_field& field : scalar_fields) {
        // Each absent scalar key is created with its table default, for example 400 for
        // maximal_temperature.
        double value = field.fallback;
        show_whole(this->*field.edit, vek::get_or_init(node, field.key, value));
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Absent gamma keys are created as 0.
            double value = 0.0;
            show_whole(gamma[i][j], vek::get_or_init(node, gamma_key(i, j), value));
        }
}

void QVekPaint::read(vek::dataSetInterface& node) {
    for (const numeric_field& field : scalar_fields)
        vek::set_entry(node, field.key, lumeter_ui::read_number(this->*field.edit));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) vek::set_entry(node, gamma_key(i, j), lumeter_ui::read_number(gamma[i][j]));
}

void QVekPaint::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

void QVekPaint::languageChange() {
    setWindowTitle(tr("Paint Features"));
    textLabel2->setText(tr("<b>Gamma</b>"));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) gamma_label[i][j]->setText(QString("%1%2").arg(i + 1).arg(j + 1));
    textLabel3->setText(tr("<b>P</b>"));
    textLabel3_2->setText(tr("<b>T</b>"));
    // Both blocks share the same five translated row titles.
    const QString rows[5] = {tr("Unit"), tr("Norm"), tr("Min"), tr("Max"), tr("Tolerance")};
    for (int r = 0; r < 5; ++r) {
        p_row_label[r]->setText(rows[r]);
        t_row_label[r]->setText(rows[r]);
    }
    pushButton4->setText(tr("OK"));
    pushButton4_2->setText(tr("Cancel"));
}
