// "Advanced Image Fashion": edits how the field view paints an image — the
// paint range, the colour mode, the palette (from the process-wide palette
// list, or a LUT file added to it) and, for images with a vector field, the
// vector display. "&Apply", "&Ok" and "&Restore" write into the objects the
// dialog was given; "&Cancel" puts back the palette and vector settings of
// the opening and sets the paint range to the image's whole value range.
#pragma once

#include "palette_array.h"
#include "vector_display.h"

#include <QDialog>
#include <QImage>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
namespace vek {
class imageFashion;
}

class QAdvFashionDlg : public QDialog {
    Q_OBJECT
public:
    // Pointers are kept, not owned; any may be null.
    QAdvFashionDlg(vek::imageFashion* fashion, palette_array* palette, vector_display* vectors,
                   QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);
    // For an image without a vector field: no "Vector" group.
    QAdvFashionDlg(vek::imageFashion* fashion, palette_array* palette, QWidget* parent = nullptr,
                   const char* name = nullptr, bool modal = false);

    // The picture of a palette in the list: 128 by 8 pixels running from the
    // first to just below the last ordinary colour.
    static QImage palette_preview(const palette_array& palette);

signals:
    void preview_changes();

private slots:
    void restore_limits();
    void apply_pressed();
    void fill_values();
    void read_values();
    void select_lut();
    void reset_lut();
    void reject() override;

private:
    void build(bool with_vectors);
    void add_palette_item(const palette_array& palette);

    vek::imageFashion* fashion_;  // the image's display settings
    palette_array* palette_;      // the view's palette
    palette_array saved_palette_;
    vector_display* vectors_;  // the view's vector settings, or null
    vector_display saved_vectors_;
    bool has_vectors_;

    QLineEdit* paint_min_ = nullptr;
    QLineEdit* paint_max_ = nullptr;
    QLabel* lim_min_ = nullptr;
    QLabel* lim_max_ = nullptr;
    QGroupBox* vector_group_ = nullptr;
    QLineEdit* vector_scale_ = nullptr;
    QSpinBox* u_skip_ = nullptr;
    QSpinBox* v_skip_ = nullptr;
    QComboBox* lut_select_ = nullptr;
    QComboBox* rgb_mode_ = nullptr;
};
