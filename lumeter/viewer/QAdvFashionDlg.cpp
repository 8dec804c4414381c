/*
 * Edits how an image is painted: the paint range, the palette, the colour channel and, in its
 * vector form, the vector display's scale, skips and visibility. The constructors keep copies of
 * the palette and vector settings, build the widgets and fill them from the objects they point at.
 * read_values writes the widgets back into those same objects. Apply writes them and emits
 * preview_changes while the dialog stays open, Ok validates, accepts and writes, and Cancel
 * restores the kept copies and the image's full limits before closing. The palette combo follows
 * the global palette list item by item, so a combo index selects the list entry of the same index.
 */
#include "QAdvFashionDlg.h"

#include "dlgFile.h"
#include "image.h"
#include "messages.h"
#include "number_edit.h"
#include "palette_list.h"
#include "vek_errors.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>

#include <string>
#include <vector>

namespace {

// Sets the widget's object name and returns the widget itself, so creating, naming and placing it
// fit in one expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// A spacer that takes up the free width of its grid cell and pushes the widgets beside it apart.
QSpacerItem* space() { return new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum); }

// A spin box for a skip count, held to 1 through 10 in steps of one.
QSpinBox* skip_box(QWidget* parent, const char* name) {
    QSpinBox* box = named(lumeter_ui::new_spin_box(parent), name);
    box->setRange(1, 10);
    box->setSingleStep(1);
    return box;
}

}  // namespace

QAdvFashionDlg::QAdvFashionDlg(vek::imageFashion* fashion, palette_array* palette, vector_display* vectors,
                               QWidget* parent, const char* name, bool modal)
    : QDialog(parent), fashion_(fashion), palette_(palette), vectors_(vectors), has_vectors_(true) {
    // The palette and vectors as they stand now are what restore_limits and Cancel go back to; the
    // paint range is not kept here.
    if (palette_) saved_palette_ = *palette_;
    if (vectors_) saved_vectors_ = *vectors_;
    if (name) setObjectName(QString::fromUtf8(name));
    setModal(modal);
    build(true);
    fill_values();
}

// The dialog without the Vector group: vectors_ stays null, so fill_values, read_values and
// restore_limits skip every vector setting.
QAdvFashionDlg::QAdvFashionDlg(vek::imageFashion* fashion, palette_array* palette, QWidget* parent, const char* name,
                               bool modal)
    : QDialog(parent), fashion_(fashion), palette_(palette), vectors_(nullptr), has_vectors_(false) {
    if (palette_) saved_palette_ = *palette_;
    if (name) setObjectName(QString::fromUtf8(name));
    setModal(modal);
    build(false);
    fill_values();
}

void QAdvFashionDlg::build(bool with_vectors) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Advanced Image Fashion"));
    QGridLayout* grid = named(new QGridLayout(this), "QAdvFashionDlgLayout");
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(5);

    QGroupBox* paint = named(new QGroupBox(tr("Paint"), this), "Paint");
    QGridLayout* paint_grid = new QGridLayout(paint);
    paint_min_ = named(new QLineEdit(paint), "Paint min");
    paint_min_->setToolTip(tr("Enter lower limit"));
    paint_max_ = named(new QLineEdit(paint), "Paint max");
    paint_max_->setToolTip(tr("Enter upper limit"));
    lumeter_ui::install_double_validator(paint_min_);
    lumeter_ui::install_double_validator(paint_max_);
    lim_min_ = named(new QLabel(tr("LimMin:"), paint), "LimMin");
    lim_min_->setToolTip(tr("Minimum image value"));
    lim_max_ = named(new QLabel(tr("LimMax:"), paint), "LimMax");
    lim_max_->setToolTip(tr("Maximum image value"));
    paint_grid->addWidget(named(new QLabel(tr("Paint min:"), paint), "Paint min label"), 0, 0);
    paint_grid->addWidget(paint_min_, 0, 1);
    paint_grid->addItem(space(), 0, 2);
    paint_grid->addWidget(lim_min_, 0, 3);
    paint_grid->addWidget(named(new QLabel(tr("Paint max:"), paint), "Paint max label"), 1, 0);
    paint_grid->addWidget(paint_max_, 1, 1);
    paint_grid->addItem(space(), 1, 2);
    paint_grid->addWidget(lim_max_, 1, 3);
    grid->addWidget(paint, 0, 0, 1, 4);

    if (with_vectors) {
        vector_group_ = named(new QGroupBox(tr("Vector"), this), "Vector");
        // The group's check mark stands for the display's shown flag, and unchecking it disables
        // the widgets inside.
        vector_group_->setCheckable(true);
        QGridLayout* vector_grid = new QGridLayout(vector_group_);
        vector_scale_ = named(new QLineEdit(vector_group_), "Vector scale");
        lumeter_ui::install_double_validator(vector_scale_);
        u_skip_ = skip_box(vector_group_, "U skip");
        v_skip_ = skip_box(vector_group_, "V skip");
        vector_grid->addWidget(named(new QLabel(tr("Vector scale:"), vector_group_), "Vector scale label"), 0, 0);
        vector_grid->addWidget(vector_scale_, 0, 1);
        vector_grid->addItem(space(), 0, 2);
        vector_grid->addItem(space(), 0, 3);
        vector_grid->addWidget(named(new QLabel(tr("U skip:"), vector_group_), "U skip label"), 1, 0);
        vector_grid->addWidget(u_skip_, 1, 1);
        vector_grid->addWidget(named(new QLabel(tr("V skip:"), vector_group_), "V skip label"), 1, 2);
        vector_grid->addWidget(v_skip_, 1, 3);
        grid->addWidget(vector_group_, 1, 0, 1, 4);
    }

    QGroupBox* palette_group = named(new QGroupBox(tr("Palette"), this), "Palette");
    QGridLayout* palette_grid = new QGridLayout(palette_group);
    lut_select_ = named(new QComboBox(palette_group), "Lut select");
    lut_select_->setToolTip(tr("Choose Lookup table"));
    lut_select_->setIconSize(QSize(128, 8));
    // Items are added in the list's order, so combo index i shows list entry i; select_lut keeps
    // this by appending to both.
    for (const palette_array& p : vek::get_palette_list()) add_palette_item(p);
    QPushButton* add_palette = named(new QPushButton(tr("&Add Palette"), palette_group), "Add Palette");
    palette_grid->addWidget(named(new QLabel(tr("Palette:"), palette_group), "Palette label"), 0, 0);
    palette_grid->addWidget(lut_select_, 0, 1);
    palette_grid->addItem(space(), 1, 0);
    palette_grid->addWidget(add_palette, 1, 1);
    grid->addWidget(palette_group, 5, 0, 1, 4);

    QGroupBox* rgb = named(new QGroupBox(tr("RGB"), this), "RGB");
    QGridLayout* rgb_grid = new QGridLayout(rgb);
    rgb_mode_ = named(new QComboBox(rgb), "RGB mode select");
    // Item 0 is the colour mode and items 1 to 4 are the channels, so an item's index is the
    // fashion's channel plus one.
    rgb_mode_->addItems({tr("Color Mode"), tr("Channel 1"), tr("Channel 2"), tr("Channel 3"), tr("Channel 4")});
    rgb_grid->addWidget(named(new QLabel(tr("RGB Mode:"), rgb), "RGB mode label"), 0, 0);
    rgb_grid->addWidget(rgb_mode_, 0, 1);
    grid->addWidget(rgb, 6, 0, 1, 4);

    QPushButton* apply = named(new QPushButton(tr("&Apply"), this), "Apply");
    apply->setToolTip(tr("Apply changes to the Image"));
    QPushButton* restore = named(new QPushButton(tr("&Restore"), this), "Restore");
    restore->setToolTip(tr("Restore viewing limits"));
    QPushButton* ok = named(new QPushButton(tr("&Ok"), this), "Ok");
    ok->setToolTip(tr("Accept values"));
    ok->setDefault(true);
    QPushButton* cancel = named(new QPushButton(tr("&Cancel"), this), "Cancel");
    cancel->setToolTip(tr("Reject values"));
    // Escape clicks Cancel, which goes through reject and so restores the kept settings.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    grid->addWidget(apply, 7, 2);
    grid->addWidget(restore, 7, 3);
    grid->addWidget(ok, 8, 2);
    grid->addWidget(cancel, 8, 3);

    connect(apply, &QPushButton::clicked, this, &QAdvFashionDlg::apply_pressed);
    connect(restore, &QPushButton::clicked, this, &QAdvFashionDlg::restore_limits);
    connect(add_palette, &QPushButton::clicked, this, &QAdvFashionDlg::select_lut);
    // Accepting first ends the modal run once this click has been handled;
    // the values are in place before the view looks at them.
    // A number an edit cannot hold keeps the dialog open and stores nothing.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!lumeter_ui::check_numbers(this)) return;
        accept();
        read_values();
    });
    connect(cancel, &QPushButton::clicked, this, &QAdvFashionDlg::reject);
}

// A 128 by 8 strip of the palette's entries from lo towards hi. Column k takes entry lo + (hi -
// lo) * k / 128 in integer arithmetic, so with lo 0 and hi 255, column 64 shows entry 127 and
// column 127 shows entry 253. When hi exceeds lo, entry hi itself is never drawn.
QImage QAdvFashionDlg::palette_preview(const palette_array& palette) {
    QImage picture(128, 8, QImage::Format_ARGB32);
    for (int k = 0; k < 128; ++k) {
        const int i = palette.lo + (palette.hi - palette.lo) * k / 128;
        const QRgb colour =
            qRgb(palette.colours[i][palette_array::red_byte], palette.colours[i][palette_array::green_byte],
                 palette.colours[i][palette_array::blue_byte]);
        for (int y = 0; y < 8; ++y) picture.setPixel(k, y, colour);
    }
    return picture;
}

void QAdvFashionDlg::add_palette_item(const palette_array& palette) {
    lut_select_->addItem(QIcon(QPixmap::fromImage(palette_preview(palette))), QString::fromStdString(palette.name));
}

// Shows the image's limits as labels and the current paint range, palette, channel and vector
// settings in the edits; it runs after building and again after restore_limits.
void QAdvFashionDlg::fill_values() {
    if (fashion_) {
        lim_min_->setText(QString::asprintf("min:%g", fashion_->limits.min));
        lim_max_->setText(QString::asprintf("max:%g", fashion_->limits.max));
        lumeter_ui::show_number(paint_min_, fashion_->range.min);
        lumeter_ui::show_number(paint_max_, fashion_->range.max);
        // A palette the list does not hold, or a colour mode out of range,
        // leaves its combo without a current item, and read_values leaves
        // that setting alone.
        if (palette_) lut_select_->setCurrentIndex(vek::get_palette_idx(*palette_));
        // Channel -1 selects the colour mode item 0, channel 0 selects Channel 1, and so on up to
        // channel 3.
        const int mode = fashion_->channel + 1;
        rgb_mode_->setCurrentIndex(mode >= 0 && mode < rgb_mode_->count() ? mode : -1);
    }
    if (has_vectors_ && vectors_) {
        lumeter_ui::show_number(vector_scale_, vectors_->scale);
        u_skip_->setValue(vectors_->u_skip);
        v_skip_->setValue(vectors_->v_skip);
        vector_group_->setChecked(vectors_->shown);
    }
}

// Writes the widgets into the fashion, the vector display and the palette; Apply and Ok call it
// only after check_numbers has passed.
void QAdvFashionDlg::read_values() {
    if (fashion_) {
        fashion_->set_paint_range(lumeter_ui::read_number(paint_min_), lumeter_ui::read_number(paint_max_));
        if (rgb_mode_->currentIndex() >= 0) fashion_->channel = rgb_mode_->currentIndex() - 1;
    }
    if (has_vectors_ && vectors_) {
        vectors_->scale = lumeter_ui::read_number(vector_scale_);
        vectors_->u_skip = u_skip_->value();
        vectors_->v_skip = v_skip_->value();
        vectors_->shown = vector_group_->isChecked();
    }
    if (palette_) {
        const std::vector<palette_array>& list = vek::get_palette_list();
        const int i = lut_select_->currentIndex();
        // An index outside the list, such as -1 with no item selected, leaves the palette as it
        // was.
        if (i >= 0 && size_t(i) < list.size()) palette_->assign(list[size_t(i)]);
    }
}

// Writes the settings and asks for a preview while the dialog stays open, so Cancel can still undo
// them; a number an edit cannot hold stops it before anything is written.
void QAdvFashionDlg::apply_pressed() {
    if (!lumeter_ui::check_numbers(this)) return;
    read_values();
    emit preview_changes();
}

// Goes back to the image's full limits rather than the range the dialog opened with, and to the
// palette and vectors kept at construction; the colour channel keeps its current value. The
// widgets are refilled and a preview is requested so the view matches them.
void QAdvFashionDlg::restore_limits() {
    if (fashion_) fashion_->set_paint_range(fashion_->limits.min, fashion_->limits.max);
    if (has_vectors_ && vectors_) *vectors_ = saved_vectors_;
    if (palette_) palette_->assign(saved_palette_);
    fill_values();
    emit preview_changes();
}

// Cancel undoes every preview applied so far before the dialog closes.
void QAdvFashionDlg::reject() {
    restore_limits();
    QDialog::reject();
}

// Loads a palette from a chosen file, appends it to the global list and to the combo together, and
// selects it. The palette in use changes only when the settings are next read by Apply or Ok.
void QAdvFashionDlg::select_lut() {
    if (!palette_) return;
    std::string file;
    if (!choose_file(true, "LUT file", "lut", file, tr("Select LUT file").toStdString(), this)) return;
    // The event loop carries no exception: a file that cannot be read is
    // reported here, and the list and the combo stay as they were.
    try {
        const palette_array loaded(file);
        vek::get_palette_list().push_back(loaded);
        add_palette_item(loaded);
        lut_select_->setCurrentIndex(lut_select_->count() - 1);
    } catch (const vek::GenericError& e) {
        vek::message("Cannot load the LUT file " + file + ": " + e.msg, false);
    }
}

// Puts the palette in use back through its own reset; the combo and the kept copy are not touched.
void QAdvFashionDlg::reset_lut() {
    if (palette_) palette_->reset();
}
