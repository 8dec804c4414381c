// The colour scale beside the field view: a vertical strip of the palette's
// colours from the lowest value (bottom) to the highest (top), with the
// range's ends and a few intermediate values written beside it. The picture
// export draws the same scale through paint().
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;
class palette_mapping;
namespace vek {
class image;
}

class VekFunctionBar : public QWidget {
    Q_OBJECT
public:
    // One value written beside the strip.
    struct label {
        QString text;
        QRect box;  // where the text is drawn, left and top aligned
        int tick;   // row of its tick; -1 for the range's ends, whose ticks are the strip's ends
    };

    VekFunctionBar(QWidget* parent = nullptr, const char* name = nullptr);

    // Keeps both (not owned) and repaints; either may be null (a blank bar).
    void set_data(vek::image* image, palette_mapping* mapping);
    // Draws the scale into rect; nothing without an image and a mapping, nor
    // for a range without a finite value (an image whose pixels are all NaN
    // or infinite): an empty bar.
    void paint(QPainter* painter, QRect rect);
    // The texts paint() writes for rect, max first, then min, then the
    // intermediate values from the bottom up; empty when nothing is drawn.
    std::vector<label> labels(QPainter* painter, QRect rect) const;
    // The width that holds the strip and the widest label the scale may
    // write for the present range, in the widget's font; at least the
    // minimum width. The bar asks its layout for this width.
    int needed_width() const;
    QSize sizeHint() const override;

    int spacing = 3;       // gap between strip and labels; the length of a tick
    int bar_width = 10;    // width of the colour strip
    int label_limit = 10;  // the most labels the scale may hold
    // Labels of small ranges carry up to this many decimals; smaller steps
    // are written with an exponent.
    static constexpr int max_fixed_decimals = 6;
    // The most significant digits a label carries: those that still tell
    // two floats apart. Larger numbers are written with an exponent.
    static constexpr int float_digits = 9;
    // The significant digits of a double: the most that a range finer than
    // a float's (set by hand) may take to keep its labels apart.
    static constexpr int double_digits = 15;

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // How the scale writes its values for the present range: to
    // 10^-decimals, in fixed notation or with an exponent. The same for every
    // label count, so that the labels do not change with the bar's height.
    struct number_form {
        int decimals = 0;
        bool exponent = false;
        // The most significant digits a label takes: a float's, or for a
        // range finer than a float tells apart (typed in the display
        // settings) a double's.
        int most_digits = float_digits;
        bool finer_than_float = false;
    };
    number_form form_for() const;
    // An image and a mapping whose range has finite ends, other than the
    // statistics' sentinels of an image without a counting pixel.
    bool has_range() const;
    QString value_text(double value, const number_form& form) const;
    // The text of an end of the range: value_text, save for a range finer
    // than a float, whose ends are written with the digits that read back as
    // the very values typed (17 significant digits at most).
    QString end_text(double value, const number_form& form) const;
    // The texts of a scale of count labels (2: the ends alone), from the
    // bottom up: min, the intermediate values, max.
    std::vector<QString> texts_for(int count) const;
    // Asks the layout again when the labels need another width.
    void follow_label_width();

    vek::image* image_ = nullptr;         // shown image, not owned
    palette_mapping* mapping_ = nullptr;  // the view's mapping, not owned
    int hinted_width = 0;                 // the width last asked of the layout
};
