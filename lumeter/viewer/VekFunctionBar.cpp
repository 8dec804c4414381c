#include "VekFunctionBar.h"

#include "palette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The working area: the rectangle less 2 pixels left and top, 1 right and bottom.
QRect working_area(const QRect& rect) { return rect.adjusted(2, 2, -1, -1); }

}  // namespace

VekFunctionBar::VekFunctionBar(QWidget* parent, const char* name) : QWidget(parent) {
    if (name) setObjectName(QString::fromUtf8(name));
    setMinimumSize(50, 150);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void VekFunctionBar::set_data(vek::image* image, palette_mapping* mapping) {
    image_ = image;
    mapping_ = mapping;
    follow_label_width();
    repaint();
}

void VekFunctionBar::refresh() {
    follow_label_width();
    repaint();
}

QString VekFunctionBar::value_text(double value) const {
    const double span = std::fabs(mapping_->max - mapping_->min);
    if (span > 10 || !std::isfinite(span)) return QString::number(value, 'f', 0);
    // Neighbouring labels lie at least span / (label limit - 1) apart: with
    // a last digit no coarser than that, no two of them read the same.
    const double step = span / std::max(1, label_limit - 1);
    const int decimals = step > 0 ? static_cast<int>(std::ceil(-std::log10(step))) : 0;
    if (decimals <= 2) return QString::number(value, 'f', 2);
    if (decimals <= max_fixed_decimals) return QString::number(value, 'f', decimals);
    // Tiny values: as many significant digits as the last digit needs,
    // written with an exponent rather than a long run of zeros.
    const double largest = std::max(std::fabs(mapping_->min), std::fabs(mapping_->max));
    const int leading = static_cast<int>(std::floor(std::log10(largest)));
    return QString::number(value, 'g', std::max(2, decimals + leading + 1));
}

int VekFunctionBar::needed_width() const {
    if (!image_ || !mapping_) return minimumWidth();
    const double min = mapping_->min;
    const double max = mapping_->max;
    // Every value the scale may write: the ends and the intermediate values
    // of each label count up to the limit.
    QStringList texts{value_text(min), value_text(max)};
    for (int n = 3; n <= label_limit; ++n)
        for (int j = 1; j <= n - 2; ++j) texts << value_text(min + j * ((max - min) / (n - 1)));
    const QFontMetrics metrics(font());
    const QRect room(0, 0, 100000, 1000);
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.boundingRect(room, Qt::AlignLeft | Qt::AlignTop, text).width());
    // The working area's margins (2 left, 1 right), the strip and the gap.
    return std::max(minimumWidth(), 2 + bar_width + spacing + widest + 1);
}

QSize VekFunctionBar::sizeHint() const { return QSize(needed_width(), minimumHeight()); }

void VekFunctionBar::follow_label_width() {
    const int width = needed_width();
    if (width == hinted_width) return;
    hinted_width = width;
    updateGeometry();
}

void VekFunctionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(&painter, rect());
}

std::vector<VekFunctionBar::label> VekFunctionBar::labels(QPainter* painter, QRect rect) const {
    std::vector<label> out;
    if (!image_ || !mapping_) return out;
    const QRect a = working_area(rect);
    const double min = mapping_->min;
    const double max = mapping_->max;
    const QRect strip(a.left(), a.top(), bar_width, a.height());
    const QRect area(QPoint(a.left() + bar_width + spacing, a.top()), QPoint(a.right(), a.bottom()));

    const QString max_text = value_text(max);
    const QString min_text = value_text(min);
    const QRect max_box = painter->boundingRect(area, Qt::AlignLeft | Qt::AlignTop, max_text);
    QRect min_box = painter->boundingRect(area, Qt::AlignLeft | Qt::AlignTop, min_text);
    min_box.moveBottom(area.bottom());
    out.push_back({max_text, max_box, -1});
    out.push_back({min_text, min_box, -1});

    const int step = 2 * max_box.height() + spacing;
    if (step <= 0) return out;
    int n = (area.height() - 2 * step) / step;
    if (n > label_limit) n = label_limit;
    if (n < 3) return out;
    const int pixel_step = strip.height() / (n - 1);
    const double value_step = (max - min) / (n - 1);
    for (int j = 1; j <= n - 2; ++j) {
        const int y = a.bottom() - j * pixel_step;
        const QString text = value_text(min + j * value_step);
        const QRect box = painter->boundingRect(QRect(area.left(), y, area.width(), area.height()),
                                                Qt::AlignLeft | Qt::AlignTop, text);
        out.push_back({text, box, y});
    }
    return out;
}

void VekFunctionBar::paint(QPainter* painter, QRect rect) {
    if (!image_ || !mapping_) return;
    const QRect a = working_area(rect);
    const QRect strip(a.left(), a.top(), bar_width, a.height());
    const palette_array& palette = mapping_->palette;

    painter->save();
    painter->setPen(Qt::blue);
    const std::vector<label> texts = labels(painter, rect);
    auto draw_tick = [&](int y) { painter->drawLine(strip.right() - 1, y, strip.right() + spacing - 1, y); };
    for (const label& l : texts)
        if (l.tick < 0) painter->drawText(l.box, Qt::AlignLeft | Qt::AlignTop, l.text);
    draw_tick(strip.bottom() - 1);
    draw_tick(strip.top());

    // One line per pixel row, from the row above the bottom one upward; the
    // last colour reached lies just below hi.
    if (strip.height() > 0) {
        const float colour_step = float(palette.hi - palette.lo) / float(strip.height());
        float sum = 0;
        for (int y = strip.bottom() - 1; y >= strip.top(); --y) {
            const int i = std::min(palette.lo + int(sum), int(palette.hi));
            painter->setPen(QColor(palette.colours[i][palette_array::red_byte],
                                   palette.colours[i][palette_array::green_byte],
                                   palette.colours[i][palette_array::blue_byte]));
            painter->drawLine(strip.left(), y, strip.right(), y);
            sum += colour_step;
        }
    }

    painter->setPen(Qt::blue);
    for (const label& l : texts) {
        if (l.tick < 0) continue;
        draw_tick(l.tick);
        painter->drawText(l.box, Qt::AlignLeft | Qt::AlignTop, l.text);
    }
    painter->restore();
}
