#include "VekFunctionBar.h"

#include "palette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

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

namespace {

// 10^k for whole k, exact for the powers a double holds exactly.
double power_of_ten(int k) { return std::pow(10.0, k); }

// value written to 10^-decimals is value itself, within the tolerance.
bool exact_at(double value, int decimals, double tolerance) {
    const double unit = power_of_ten(-decimals);
    return std::fabs(std::round(value / unit) * unit - value) <= tolerance;
}

// Labels a value step apart read alike when the last digit is as coarse as
// the step: 0.0105 and 0.0115 both round to 0.011. A last digit strictly
// finer than the step keeps every pair apart.
int decimals_apart(double step) {
    // A step too small for a double: as fine as the labels may get at all.
    if (!(step >= std::numeric_limits<double>::min())) return std::numeric_limits<double>::max_exponent10 + 20;
    int d = static_cast<int>(std::ceil(-std::log10(step)));
    if (power_of_ten(-d) >= step * (1 - 1e-9)) ++d;
    return d;
}

// How many more decimals the ends may take to be stated exactly, beyond
// those that keep labels apart.
constexpr int exact_extra_decimals = 2;

}  // namespace

VekFunctionBar::number_form VekFunctionBar::form_for() const {
    const double min = mapping_->min;
    const double max = mapping_->max;
    const double span = std::fabs(max - min);
    const double largest = std::max(std::fabs(min), std::fabs(max));
    number_form form;
    if (!std::isfinite(largest)) return form;
    // The place of the largest end's first digit; a last digit below
    // float_digits places from it would be below a float's precision.
    const int lead = largest > 0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
    const int finest = float_digits - 1 - lead;
    // A value read from a float image is exact to about one part in 10^7.
    const double tolerance = 1.2e-7 * largest;

    // Whole numbers for wide ranges, two decimals for the others, unless
    // neighbouring labels need more.
    const bool whole = span > 10 && lead < float_digits;
    form.decimals = span > 10 ? 0 : 2;
    if (span > 0) {
        // Apart for every label count up to the limit, so that the digits do
        // not change with the bar's height. Numbers too large for whole
        // digits take as many as that needs, with an exponent.
        const double parts = std::max(1, label_limit - 1);
        const int apart = decimals_apart(std::fabs(max / parts - min / parts));
        form.decimals = whole ? 0 : span > 10 ? apart : std::max(form.decimals, apart);
    }
    // The ends as they are when a digit or two more state them exactly.
    // Whole numbers stay whole.
    if (!whole && span > 0) {
        const int apart = form.decimals;
        for (int d = apart; d <= std::min(apart + exact_extra_decimals, finest); ++d)
            if (exact_at(min, d, tolerance) && exact_at(max, d, tolerance)) {
                form.decimals = d;
                break;
            }
    }
    // A range narrower than a float's digits tell apart (one set in the
    // display settings) takes the digits of a double, so that its labels
    // still differ.
    const int apart =
        span > 0 ? decimals_apart(std::fabs(max / std::max(1, label_limit - 1) - min / std::max(1, label_limit - 1)))
                 : form.decimals;
    form.decimals = std::min(form.decimals, std::max(finest, std::min(apart, double_digits - 1 - lead)));
    // Such a range takes as many digits as a double tells apart, whole
    // numbers of up to that many digits without an exponent.
    form.finer_than_float = form.decimals > finest;
    form.most_digits = form.finer_than_float ? double_digits : float_digits;
    form.exponent = form.decimals > max_fixed_decimals || lead >= form.most_digits;
    return form;
}

QString VekFunctionBar::value_text(double value, const number_form& form) const {
    if (!std::isfinite(value)) return QString::number(value, 'f', 0);
    const double unit = power_of_ten(-form.decimals);
    // Rounded to the last digit shown first: a value that rounds to 0 reads
    // "0", never "-0.00000" nor a remainder like 1e-21.
    double shown = std::round(value / unit) * unit;
    if (!std::isfinite(shown)) shown = value;  // rounded beyond the largest double
    if (shown == 0) shown = 0;                 // no negative zero
    if (!form.exponent) return QString::number(shown, 'f', std::max(0, form.decimals));
    if (shown == 0) return QStringLiteral("0");
    const int lead = static_cast<int>(std::floor(std::log10(std::fabs(shown))));
    const int digits = std::min(std::max(1, form.decimals + lead + 1), form.most_digits);
    return QString::number(shown, 'g', digits);
}

QString VekFunctionBar::end_text(double value, const number_form& form) const {
    if (!form.finer_than_float || !std::isfinite(value)) return value_text(value, form);
    // Rounded to the labels' last digit, an end typed with more digits would
    // read as a value beyond the range, or as the other end: one more
    // decimal at a time until the text reads back as the end itself.
    const int max_digits = std::numeric_limits<double>::max_digits10;
    number_form f = form;
    f.most_digits = max_digits;
    const int lead = value != 0 ? static_cast<int>(std::floor(std::log10(std::fabs(value)))) : 0;
    for (; f.decimals <= max_digits - 1 - lead; ++f.decimals) {
        const QString text = value_text(value, f);
        if (text.toDouble() == value) return text;
    }
    return QString::number(value, 'g', max_digits);
}

std::vector<QString> VekFunctionBar::texts_for(int count) const {
    const double min = mapping_->min;
    const double max = mapping_->max;
    const number_form form = form_for();
    std::vector<QString> out{end_text(min, form)};
    // Ends near the largest doubles (the sentinels of an image without
    // counting pixels) differ by more than a double holds: their values are
    // weighted means of the ends instead.
    const bool wide = !std::isfinite(max - min);
    for (int j = 1; j <= count - 2; ++j) {
        const double t = double(j) / (count - 1);
        out.push_back(value_text(wide ? min * (1 - t) + max * t : min + j * ((max - min) / (count - 1)), form));
    }
    out.push_back(end_text(max, form));
    return out;
}

bool VekFunctionBar::has_range() const {
    // An image without a finite value has the statistics' sentinels (the
    // largest double as its minimum, the lowest as its maximum) or infinite
    // ends: no value to write and no colour to show.
    const double largest = std::numeric_limits<double>::max();
    return image_ && mapping_ && std::isfinite(mapping_->min) && std::isfinite(mapping_->max) &&
           !(mapping_->min == largest && mapping_->max == -largest);
}

int VekFunctionBar::needed_width() const {
    if (!has_range()) return minimumWidth();
    // Every value the scale may write: the ends and the intermediate values
    // of each label count up to the limit.
    QStringList texts;
    for (int n = 2; n <= std::max(2, label_limit); ++n)
        for (const QString& t : texts_for(n)) texts << t;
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
    if (!has_range()) return out;
    const QRect a = working_area(rect);
    const double min = mapping_->min;
    const double max = mapping_->max;
    const QRect strip(a.left(), a.top(), bar_width, a.height());
    const QRect area(QPoint(a.left() + bar_width + spacing, a.top()), QPoint(a.right(), a.bottom()));

    const std::vector<QString> ends = texts_for(2);
    const QRect max_box = painter->boundingRect(area, Qt::AlignLeft | Qt::AlignTop, ends.back());
    const int step = 2 * max_box.height() + spacing;
    int n = step > 0 ? (area.height() - 2 * step) / step : 0;
    if (n > label_limit) n = label_limit;
    // A flat range has no intermediate values; a range finer than a float's
    // digits may have fewer labels that read apart than the bar has room for.
    auto apart = [](const std::vector<QString>& t) { return std::adjacent_find(t.begin(), t.end()) == t.end(); };
    if (min == max) n = 2;
    std::vector<QString> texts;
    for (; n >= 3; --n)
        if (apart(texts = texts_for(n))) break;
    if (n < 3) texts = ends;

    const QString& max_text = texts.back();
    const QString& min_text = texts.front();
    const QRect top_box = painter->boundingRect(area, Qt::AlignLeft | Qt::AlignTop, max_text);
    QRect min_box = painter->boundingRect(area, Qt::AlignLeft | Qt::AlignTop, min_text);
    min_box.moveBottom(area.bottom());
    out.push_back({max_text, top_box, -1});
    out.push_back({min_text, min_box, -1});
    if (n < 3) return out;

    const int pixel_step = strip.height() / (n - 1);
    for (int j = 1; j <= n - 2; ++j) {
        const int y = a.bottom() - j * pixel_step;
        const QString& text = texts[static_cast<std::size_t>(j)];
        const QRect box = painter->boundingRect(QRect(area.left(), y, area.width(), area.height()),
                                                Qt::AlignLeft | Qt::AlignTop, text);
        out.push_back({text, box, y});
    }
    return out;
}

void VekFunctionBar::paint(QPainter* painter, QRect rect) {
    if (!has_range()) return;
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
