// The range form of a graph form: for every visible curve of every plot, the
// value range to which the curve's shown values are limited. One group box
// per plot, one row of minimum and maximum edits per visible curve.
//
// Each graph form has its own range form, a child created on the first
// request and rebuilt from the form's plots at every opening, so it never
// outlives the curves it edits.
//
// Applying takes the new range, then keeps what the edits showed before as
// the previous values, which Cancel returns to. When the form opens, the
// previous values are the ranges in force, so Cancel right after opening
// changes nothing.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QString>

#include <map>
#include <string>

#include "image.h"

class QGridLayout;
class QLineEdit;
class QPushButton;
class VekGraphForm;

class RangeGroupBox : public QGroupBox {
    Q_OBJECT

public:
    RangeGroupBox(const QString& title, QWidget* parent);

    // Builds the row of a curve: its label, the min edit, the max edit and
    // the default range.
    void add_row(const QString& key, const QString& label, const vek::profilePoint& def_min,
                 const vek::profilePoint& def_max);
    // add_row when the key has none; then the edits show the defaults.
    void update_row(const QString& key, const QString& label, const vek::profilePoint& def_min,
                    const vek::profilePoint& def_max);
    // Keeps the edits' numbers as the previous values, then shows min and the
    // larger of min and max.
    void show_values(const QString& key, const vek::profilePoint& min, const vek::profilePoint& max);
    // Makes min and max the values Cancel returns to.
    void set_previous(const QString& key, const vek::profilePoint& min, const vek::profilePoint& max);
    // The previous point with the edit's number as its value.
    vek::profilePoint read_min(const QString& key) const;
    vek::profilePoint read_max(const QString& key) const;

    bool has_row(const QString& key) const { return min_rows.count(key) != 0; }
    const vek::profilePoint& previous_min(const QString& key) const { return min_rows.at(key).previous; }
    const vek::profilePoint& previous_max(const QString& key) const { return max_rows.at(key).previous; }
    const vek::profilePoint& default_min(const QString& key) const { return min_rows.at(key).def; }
    const vek::profilePoint& default_max(const QString& key) const { return max_rows.at(key).def; }
    QLineEdit* min_edit(const QString& key) const;
    QLineEdit* max_edit(const QString& key) const;
    int row_count() const { return static_cast<int>(min_rows.size()); }

private:
    struct entry {
        QLineEdit* edit;
        vek::profilePoint previous;  // stored before the last change
        vek::profilePoint def;       // the curve's own data min or max
    };

    QGridLayout* grid;
    std::map<QString, entry> min_rows;
    std::map<QString, entry> max_rows;
};

class VekGraphRangeForm : public QDialog {
    Q_OBJECT

public:
    enum ValueType { edited_values = 0, previous_values = 1, default_values = 2 };

    // The form is also the parent.
    VekGraphRangeForm(VekGraphForm* form, const char* name);

    // One group box per plot of the form, in its plot order.
    void build_boxes();
    void clear_boxes();

    // Null for a plot name without a box.
    RangeGroupBox* box(const std::string& plot_name) const;
    VekGraphForm* get_form() const { return form; }

    QPushButton* apply_button = nullptr;
    QPushButton* default_button = nullptr;
    QPushButton* ok_button = nullptr;
    QPushButton* cancel_button = nullptr;

protected slots:
    void set_def_values();
    void set_prev_values();
    void set_values();
    void set_values(ValueType kind);

private:
    VekGraphForm* form;
    std::map<std::string, RangeGroupBox*> boxes;
    QGridLayout* box_grid;
};

// The range form of a graph form, rebuilt from the form's plots: created
// (with name) on the first request, emptied and refilled on later ones. Null
// when form is not a graph form.
VekGraphRangeForm* get_range_form(QWidget* form, const char* name);
