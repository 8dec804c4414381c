// "Markers Option": the field view's marker size in pixels and whether
// markers sit on pits (local minima) rather than peaks.
#pragma once

#include <QDialog>

class QCheckBox;
class QSpinBox;

class QVekMarkerOptions : public QDialog {
    Q_OBJECT
public:
    QVekMarkerOptions(QWidget* parent = nullptr, const char* name = nullptr, bool modal = true);

    int size() const;  // 1 to 64 pixels
    void set_size(int size);
    bool pit() const;
    void set_pit(bool pit);

private:
    QCheckBox* pit_;
    QSpinBox* size_;
};
