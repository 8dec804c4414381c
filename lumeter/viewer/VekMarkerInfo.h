// "Marker info": shows and edits one marker of an image's marker set (its x,
// y, f and active flag) and steps to the previous or next marker. Edits go
// into the set when the user steps and when "OK" is clicked; closing the
// dialog any other way leaves the shown marker's last edits unstored.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
namespace vek {
class markerSet;
}

class VekMarkerInfo : public QDialog {
    Q_OBJECT
public:
    VekMarkerInfo(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);

    vek::markerSet* markers = nullptr;  // the set edited, not owned
    int current = 0;                    // index of the marker shown

public slots:
    // The shown marker's x, y, f and active flag from the controls.
    void read();
    // The controls from the shown marker.
    void fill();
    void go_next();
    void go_prev();

private:
    bool has_current() const;

    QLineEdit* id_;
    QLineEdit* x_;
    QLineEdit* y_;
    QLineEdit* f_;
    QCheckBox* active_;
    QPushButton* prev_;
    QPushButton* next_;
};
