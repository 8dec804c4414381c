#include "VekFunctionBar.h"

#include "image.h"
#include "palette.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <limits>
#include <set>

#include "scale_labels.h"

namespace {

// Renders the bar's scale into a white picture of the given size.
QImage render(VekFunctionBar& bar, int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    bar.paint(&painter, QRect(0, 0, w, h));
    return picture;
}

std::vector<VekFunctionBar::label> labels_of(VekFunctionBar& bar, int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    QPainter painter(&picture);
    return bar.labels(&painter, QRect(0, 0, w, h));
}

QRgb palette_rgb(const palette_array& p, int i) { return qRgb(p.colours[i][2], p.colours[i][1], p.colours[i][0]); }

TEST(VekFunctionBar, WidgetBasics) {
    VekFunctionBar bar(nullptr, "Function Bar");
    EXPECT_EQ(bar.objectName(), "Function Bar");
    EXPECT_EQ(bar.minimumSize(), QSize(50, 150));
    EXPECT_EQ(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(bar.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_STREQ(bar.metaObject()->className(), "VekFunctionBar");
}

TEST(VekFunctionBar, BlankBeforeItHasData) {
    VekFunctionBar bar;
    QImage picture = render(bar, 60, 300);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ASSERT_EQ(picture.pixel(x, y), qRgb(255, 255, 255));
    EXPECT_TRUE(labels_of(bar, 60, 300).empty());

    vek::image image;
    bar.set_data(&image, nullptr);
    EXPECT_TRUE(labels_of(bar, 60, 300).empty());
}

// The bar asks for the width its widest label needs in its font, so that no
// label loses its last digits: large ranges, small ones with two decimals,
// negative ones, and ranges so small that their labels need more digits (or
// an exponent) for no two neighbours to read the same.
TEST(VekFunctionBar, WidthHoldsTheWholeLabels) {
    struct row {
        double min, max;
        const char* max_text;
    };
    const row rows[] = {{0, 65535, "65535"},        {0, 10, "10.00"},
                        {-65535, 0, "0"},           {0, 0.5, "0.50"},
                        {-9.99, -0.01, "-0.01"},    {1e6, 4e7, "40000000"},
                        {0.0001, 0.0025, "0.0025"}, {0, 0.05, "0.050"},
                        {-0.003, 0.003, "0.0030"},  {1000.001, 1000.003, "1000.0030"},
                        {1e-9, 3e-9, "3e-09"}};
    vek::image image;
    palette_mapping mapping;
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    for (const row& r : rows) {
        SCOPED_TRACE(r.max_text);
        mapping.set_range(r.min, r.max);
        const int width = bar.sizeHint().width();
        EXPECT_EQ(width, bar.needed_width());
        EXPECT_GE(width, bar.minimumWidth());
        for (int height : {150, 400, 1000}) {
            QImage picture(width, height, QImage::Format_RGB32);
            QPainter painter(&picture);
            painter.setFont(bar.font());
            const auto texts = bar.labels(&painter, QRect(0, 0, width, height));
            ASSERT_GE(texts.size(), 2u);
            EXPECT_EQ(texts[0].text, r.max_text);
            // From the bottom up: min, the intermediate values, max.
            std::vector<QString> column{texts[1].text};
            for (std::size_t i = 2; i < texts.size(); ++i) column.push_back(texts[i].text);
            column.push_back(texts[0].text);
            for (std::size_t i = 1; i < column.size(); ++i)
                EXPECT_NE(column[i - 1], column[i]) << column[i].toStdString() << " at height " << height;
            for (const VekFunctionBar::label& l : texts) {
                // Within the working area, which ends 1 pixel before the edge.
                EXPECT_LE(l.box.right(), width - 2) << l.text.toStdString() << " at height " << height;
                EXPECT_GE(l.box.width(), painter.fontMetrics().horizontalAdvance(l.text)) << l.text.toStdString();
            }
        }
    }
}

TEST(VekFunctionBar, EndLabelsAndTheirPrecision) {
    struct row {
        double min, max;
        const char* min_text;
        const char* max_text;
    };
    const row rows[] = {{0, 10, "0.00", "10.00"},
                        {0, 10.5, "0", "11"},
                        {-2.5, 1.25, "-2.50", "1.25"},
                        {100, 50, "100", "50"},
                        {0.0001, 0.0025, "0.0001", "0.0025"}};
    vek::image image;
    palette_mapping mapping;
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    for (const row& r : rows) {
        mapping.set_range(r.min, r.max);
        auto texts = labels_of(bar, 60, 150);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0].text, r.max_text);
        EXPECT_EQ(texts[1].text, r.min_text);
        EXPECT_EQ(texts[0].box.top(), 2);           // at the top of the label area
        EXPECT_EQ(texts[1].box.bottom(), 150 - 2);  // its bottom meets the area's bottom
        EXPECT_EQ(texts[0].box.left(), 2 + 10 + 3);
    }
}

// Ranges whose label step is a power of ten, ranges that need an exponent
// and the widest a float holds, on a 553-pixel bar (ten labels) and lower
// ones: neighbours differ, the ends are stated, every label is the value of
// its place, and the bar stays narrow.
TEST(VekFunctionBar, LabelsStateTheRangeAtEveryStep) {
    struct row {
        double min, max;
        bool exact_ends;
        const char* min_text;  // on the 553-pixel bar; null: not checked
        const char* max_text;
        std::size_t at_553 = 10;  // labels on the 553-pixel bar
    };
    const float float_max = std::numeric_limits<float>::max();
    const row rows[] = {
        {0.0045, 0.0135, true, "0.0045", "0.0135"},
        {-0.00045, 0.00045, true, "-0.00045", "0.00045"},
        {-4.5e-5, 4.5e-5, true, "-0.000045", "0.000045"},
        {4.5e-14, 1.35e-13, true, "4.5e-14", "1.35e-13"},
        {0.0045f, 0.0135f, true, "0.0045", "0.0135"},
        {0, 3.4e38, false, "0", nullptr},
        {0, float_max, false, "0", nullptr},
        {-float_max, float_max, false, nullptr, nullptr},
        // A range narrower than the smallest normal double.
        // Its intermediate values all read alike: only the ends are written.
        {0, 4.9e-324, false, "0", nullptr, 2},
        {1e6, 4e7, true, "1000000", "40000000"},
        {0, 10, true, "0.00", "10.00"},
        {0.1234567f, 5.6789f, false, "0.12", "5.68"},
        {-3, 4, true, "-3.00", "4.00"},
    };
    vek::image image;
    palette_mapping mapping;
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    const QFontMetrics metrics(bar.font());
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.min) + " to " + std::to_string(r.max));
        mapping.set_range(r.min, r.max);
        const int width = bar.needed_width();
        // The strip, the gap and a label of a sign, nine digits, a point and
        // a four-character exponent.
        EXPECT_LE(width, 2 + 10 + 3 + metrics.horizontalAdvance("-8.88888888e-88") + 1);
        for (int height : {553, 400, 300, 200, 150}) {
            SCOPED_TRACE(height);
            QImage picture(width, height, QImage::Format_RGB32);
            QPainter painter(&picture);
            painter.setFont(bar.font());
            const auto texts = bar.labels(&painter, QRect(0, 0, width, height));
            scale_test::expect_sound_scale(texts, r.min, r.max, r.exact_ends);
            if (height == 553) {
                EXPECT_EQ(texts.size(), r.at_553);
                if (r.min_text) {
                    EXPECT_EQ(texts[1].text, r.min_text);
                }
                if (r.max_text) {
                    EXPECT_EQ(texts[0].text, r.max_text);
                }
            }
        }
    }
}

// An image without a finite value (no counting pixel, every pixel NaN or
// infinite) has the statistics' sentinels or infinite ends as its range:
// the bar is empty, on the screen and in any size, with no label beyond the
// largest double and none falling.
TEST(VekFunctionBar, RangeWithoutAFiniteValueIsEmpty) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double ranges[][2] = {{vek::no_value_min, vek::no_value_max},
                                {inf, inf},
                                {-inf, -inf},
                                {vek::no_value_min, inf},
                                {nan, nan},
                                {nan, 3}};
    vek::image image;
    palette_mapping mapping;
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r[0]) + " to " + std::to_string(r[1]));
        mapping.min = r[0];
        mapping.max = r[1];
        bar.refresh();
        EXPECT_EQ(bar.needed_width(), bar.minimumWidth());
        for (const QSize size : {QSize(50, 553), QSize(80, 150)}) {
            EXPECT_TRUE(labels_of(bar, size.width(), size.height()).empty());
            const QImage picture = render(bar, size.width(), size.height());
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) ASSERT_EQ(picture.pixel(x, y), qRgb(255, 255, 255));
        }
    }
}

// A range finer than a float's digits (set by hand in the display
// settings) is written with the digits that tell its ends and its steps
// apart, on a high bar and a low one.
TEST(VekFunctionBar, RangeFinerThanAFloatReadsApart) {
    const double ranges[][2] = {{1e6, 1e6 + 0.001}, {-1e6 - 0.001, -1e6}, {1e6 + 0.001, 1e6}, {2.5e5, 2.5e5 + 1e-4}};
    vek::image image;
    palette_mapping mapping;
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r[0]) + " to " + std::to_string(r[1]));
        mapping.set_range(r[0], r[1]);
        for (int height : {553, 150}) {
            const auto texts = labels_of(bar, bar.needed_width(), height);
            ASSERT_GE(texts.size(), 2u);
            EXPECT_NE(texts[0].text, texts[1].text);
            EXPECT_NEAR(texts[1].text.toDouble(), r[0], 1e-4);
            EXPECT_NEAR(texts[0].text.toDouble(), r[1], 1e-4);
            std::set<QString> distinct;
            for (const auto& t : texts) distinct.insert(t.text);
            EXPECT_EQ(distinct.size(), texts.size());
        }
    }
}

// A range typed in the display settings that a float cannot tell apart is
// kept as typed: its ends read back as the values typed, every label lies
// within the range, and neighbouring labels differ, on a high bar and a low
// one.
TEST(VekFunctionBar, TypedRangeFinerThanAFloatKeepsItsEnds) {
    const double float_max = std::numeric_limits<float>::max();
    const double ranges[][2] = {
        {1e12, 1e12 + 100},
        {123456789012, 123456789112},
        {1e9, 1e9 + 5},
        {-1e12 - 100, -1e12},
        {-123456789112, -123456789012},
        {-1e9 - 5, -1e9},
        {1e12 + 100, 1e12},  // a reversed range
        {1e12, 1e12 + 0.0001},
        {1e-30, 1e-30 + 1e-40},
        {-1e-30 - 1e-40, -1e-30},
        {float_max * 0.99, float_max * 0.99 + 1e25},
        {-float_max, -float_max + 1e25},
        {float_max - 1e25, float_max},
        {2.5e5, 2.5e5 + 1e-4},
    };
    vek::image image;
    palette_mapping mapping;
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    for (const auto& r : ranges) {
        SCOPED_TRACE(QString::number(r[0], 'g', 17).toStdString() + " to " +
                     QString::number(r[1], 'g', 17).toStdString());
        mapping.set_range(r[0], r[1]);
        const double low = std::min(r[0], r[1]);
        const double high = std::max(r[0], r[1]);
        for (int height : {553, 300, 150}) {
            SCOPED_TRACE(height);
            const auto texts = labels_of(bar, bar.needed_width(), height);
            ASSERT_GE(texts.size(), 2u);
            bool ok = false;
            EXPECT_EQ(texts[1].text.toDouble(&ok), r[0]) << texts[1].text.toStdString();
            EXPECT_TRUE(ok);
            EXPECT_EQ(texts[0].text.toDouble(&ok), r[1]) << texts[0].text.toStdString();
            EXPECT_TRUE(ok);
            std::vector<QString> column{texts[1].text};  // from the bottom up
            for (std::size_t i = 2; i < texts.size(); ++i) column.push_back(texts[i].text);
            column.push_back(texts[0].text);
            for (std::size_t i = 0; i < column.size(); ++i) {
                const double v = column[i].toDouble(&ok);
                EXPECT_TRUE(ok) << column[i].toStdString();
                EXPECT_GE(v, low) << column[i].toStdString();
                EXPECT_LE(v, high) << column[i].toStdString();
                if (i > 0) {
                    EXPECT_NE(column[i - 1], column[i]);
                    // In order: the labels run from min to max.
                    EXPECT_EQ(r[0] < r[1], column[i - 1].toDouble() < v) << column[i].toStdString();
                }
            }
        }
    }
}

// A flat range has one value: no intermediate labels repeat it.
TEST(VekFunctionBar, FlatRangeHasOnlyItsEnds) {
    vek::image image;
    palette_mapping mapping;
    mapping.set_range(7, 7);
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    const auto texts = labels_of(bar, 60, 553);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "7.00");
    EXPECT_EQ(texts[1].text, "7.00");
}

TEST(VekFunctionBar, IntermediateLabelsNeedFiveLabelSteps) {
    vek::image image;
    palette_mapping mapping;
    mapping.set_range(0, 100);
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    const int text_height = labels_of(bar, 60, 150)[0].box.height();
    const int step = 2 * text_height + 3;
    const int area = 5 * step;  // label area height; the widget adds 3
    EXPECT_EQ(labels_of(bar, 60, area + 3 - 1).size(), 2u);
    auto texts = labels_of(bar, 60, area + 3);
    ASSERT_EQ(texts.size(), 3u);  // n = 3: one intermediate label
    EXPECT_EQ(texts[2].text, "50");

    // Enough height for the limit of ten labels: eight intermediate values.
    texts = labels_of(bar, 60, 20 * step);
    ASSERT_EQ(texts.size(), 10u);
    const int strip_height = 20 * step - 3;
    for (int j = 1; j <= 8; ++j) {
        EXPECT_EQ(texts[size_t(j + 1)].text, QString::number(j * 100.0 / 9, 'f', 0)) << j;
        EXPECT_EQ(texts[size_t(j + 1)].tick, 20 * step - 2 - j * (strip_height / 9));
        EXPECT_EQ(texts[size_t(j + 1)].box.top(), texts[size_t(j + 1)].tick);
    }
}

TEST(VekFunctionBar, MiddleLabelShowsTheMiddleValue) {
    vek::image image;
    palette_mapping mapping;
    mapping.set_range(-3, 4);
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    const int text_height = labels_of(bar, 60, 150)[0].box.height();
    auto texts = labels_of(bar, 60, 7 * (2 * text_height + 3) + 3);  // n = 5
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[3].text, "0.50");
}

TEST(VekFunctionBar, StripRunsFromLoToJustBelowHi) {
    vek::image image;
    palette_mapping mapping;
    mapping.set_range(0, 1);
    // Every colour distinct, so each row tells its index.
    for (int i = mapping.palette.lo; i <= mapping.palette.extra; ++i) mapping.palette.set_rgb(i, uint8_t(i), 0, 0);
    VekFunctionBar bar;
    bar.set_data(&image, &mapping);
    const int h = 300;
    QImage picture = render(bar, 60, h);
    const palette_array& p = mapping.palette;
    const int strip_top = 2, strip_bottom = h - 2;  // rows of the strip
    const int x = 2 + 4;                            // a column inside the strip
    EXPECT_EQ(picture.pixel(x, strip_bottom - 1), palette_rgb(p, p.lo));
    const float step = float(p.hi - p.lo) / float(strip_bottom - strip_top + 1);
    float sum = 0;
    std::set<QRgb> seen;
    for (int y = strip_bottom - 1; y >= strip_top; --y) {
        ASSERT_EQ(picture.pixel(x, y), palette_rgb(p, p.lo + int(sum))) << y;
        seen.insert(picture.pixel(x, y));
        sum += step;
    }
    EXPECT_EQ(seen.count(palette_rgb(p, p.hi)), 0u);
    EXPECT_EQ(picture.pixel(x, strip_top), palette_rgb(p, p.hi - 1));
    // The bottom row is left as it was.
    EXPECT_EQ(picture.pixel(x, strip_bottom), qRgb(255, 255, 255));
}

TEST(VekFunctionBar, WidgetPaintsItsScale) {
    vek::image image;
    palette_mapping mapping;
    mapping.set_range(0, 1);
    VekFunctionBar bar;
    bar.resize(50, 200);
    bar.set_data(&image, &mapping);
    QImage grabbed = bar.grab().toImage();
    EXPECT_EQ(grabbed.pixel(4, 200 - 3), palette_rgb(mapping.palette, mapping.palette.lo));
}

}  // namespace
