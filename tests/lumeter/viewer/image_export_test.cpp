// The field view's exports: Tecplot point files and PNG pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include "VekFunctionBar.h"
#include "round_trip_values.h"
#include "scale_labels.h"
#include "test_support.h"
#include "vek_errors.h"
#include "view_fixture.h"

using namespace view_test;

namespace {

std::string read_all(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ImageExport, TecplotWithoutVectorsRunsRowsFastest) {
    lumeter_test::temp_dir dir;
    auto img = make_image(3, 2, "small.tif");
    img->get_field()->at(1, 0) = 2.5f;
    img->get_bkgr()->at(2, 0) = 1;  // background: 0 and b = 1
    img->get_roi()->at(0, 1) = 0;   // outside the region: 0 and b = 0
    VekFieldView view;
    view.set_image(img.get());
    const std::string file = dir.file("small.dat");
    view.export_tecplot(file);
    EXPECT_EQ(read_all(file),
              "TITLE=\"small.tif 100%\"\n"
              "VARIABLES =\"x\" \"y\" \"i\" \"b\"\n"
              "ZONE T=\"small.tif 100%\" I=2,J=3,K=1,F=POINT\n"
              "DT=(DOUBLE DOUBLE DOUBLE DOUBLE )\n"
              "0 0 0 0\n"
              "0 1 0 0\n"
              "1 0 2.5 0\n"
              "1 1 11 0\n"
              "2 0 0 1\n"
              "2 1 12 0\n");
}

// Every value written reads back as the very float, the ends of the float
// range, the least subnormal and -0 among them.
TEST(ImageExport, TecplotValuesReadBackExactly) {
    lumeter_test::temp_dir dir;
    const std::vector<float> values = lumeter_test::round_trip_floats(200);
    auto img = make_image(20, 10, "all.tif");
    for (int c = 0; c < 20; ++c)
        for (int r = 0; r < 10; ++r) img->get_field()->at(c, r) = values[static_cast<std::size_t>(c * 10 + r)];
    VekFieldView view;
    view.set_image(img.get());
    const std::string file = dir.file("all.dat");
    view.export_tecplot(file);
    std::istringstream in(read_all(file));
    std::string line;
    for (int head = 0; head < 4; ++head) std::getline(in, line);
    std::size_t k = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string i, j, value;
        fields >> i >> j >> value;
        float got = 0;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), got);
        EXPECT_TRUE(result.ec == std::errc() && result.ptr == value.data() + value.size()) << value;
        ASSERT_LT(k, values.size());
        EXPECT_TRUE(lumeter_test::same_bits(got, values[k])) << k << ": " << value;
        ++k;
    }
    EXPECT_EQ(k, values.size());
}

TEST(ImageExport, TecplotWithVectorsWritesGridNodes) {
    lumeter_test::temp_dir dir;
    auto img = make_image(30, 20, "flow.tif");
    add_grid(*img, 4, 3, 8);
    img->get_vectors()->component3.values.at(1, 2) = vek::pack_uv(0.125f, -1.5f);
    img->get_vectors()->component3.bkgr.at(0, 1) = 1;
    VekFieldView view;
    view.set_image(img.get());
    const std::string file = dir.file("flow.dat");
    view.export_tecplot(file);
    std::istringstream in(read_all(file));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u + 12u);
    EXPECT_EQ(lines[1], "VARIABLES =\"x\" \"y\" \"i\" \"u\" \"v\"\"b\"");
    EXPECT_EQ(lines[2], "ZONE T=\"flow.tif 100%\" I=3,J=4,K=1,F=POINT");
    EXPECT_EQ(lines[3], "DT=(DOUBLE DOUBLE DOUBLE DOUBLE DOUBLE DOUBLE )");
    EXPECT_EQ(lines[4], "0 0 44 0 0 0");        // pixel (4, 4): 4 + 40
    EXPECT_EQ(lines[5], "0 1 124 0 1 1");       // pixel (4, 12), masked node
    EXPECT_EQ(lines[9], "1 2 0 0.125 -1.5 0");  // pixel (12, 20): beyond the last row
    EXPECT_EQ(lines[15], "3 2 0 3 2 0");        // (28, 20): row 20 is not below 20
}

TEST(ImageExport, TecplotFileThatCannotBeCreatedThrows) {
    lumeter_test::temp_dir dir;
    auto img = make_image(3, 2);
    VekFieldView view;
    view.set_image(img.get());
    try {
        view.export_tecplot(dir.file("missing/x.dat"));
        FAIL() << "no error";
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "Can't open file for writing!");
        EXPECT_STREQ(e.file, "Image_wgt");
        EXPECT_EQ(e.line, 845);
    }
}

TEST(ImageExport, PngHoldsTheImageAtZoomOneWithTheBarBeside) {
    lumeter_test::temp_dir dir;
    auto img = make_image(200, 100);
    img->get_fashion()->zoom = 3;
    img->markers.add(10, 20, 1, 0);
    VekFieldView view;
    view.set_image(img.get());
    VekFunctionBar bar;
    bar.resize(50, 100);
    bar.set_data(img.get(), &view.mapping);
    const std::string file = dir.file("picture.png");
    view.export_png(QString::fromStdString(file), &bar);
    const QImage picture(QString::fromStdString(file));
    ASSERT_FALSE(picture.isNull());
    // A 50-pixel bar, unless its labels need more in the font at hand.
    EXPECT_EQ(picture.size(), QSize(200 + std::max(50, bar.needed_width()), 100));
    const palette_mapping& m = view.mapping;
    auto colour = [&](float v) {
        const int k = m.index(v, true, false);
        return qRgb(m.palette.colours[k][palette_array::red_byte], m.palette.colours[k][palette_array::green_byte],
                    m.palette.colours[k][palette_array::blue_byte]);
    };
    // Picture row 0 holds the image's top row, the last picture row its row 0.
    EXPECT_EQ(picture.pixel(150, 0), colour(150 + 990));
    EXPECT_EQ(picture.pixel(150, 99), colour(150));
    EXPECT_EQ(picture.pixel(199, 50), colour(199 + 490));
    // The marker (10, 20): a white square centred on picture (10, 79).
    EXPECT_EQ(picture.pixel(10, 79), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(8, 79), qRgb(0, 0, 0));
    // The zoom of the view is untouched.
    EXPECT_EQ(img->get_fashion()->zoom, 3);
}

// Labels of a range up to 65535 are wider than the bar's minimum: the
// picture widens its strip to hold them whole, whatever width the bar has on
// screen.
// A range of small values takes more digits: they are whole there too, and
// no two neighbouring labels read the same.
TEST(ImageExport, PngHoldsTheWholeLabels) {
    const struct {
        double min, max;
        const char* max_text;
    } rows[] = {{0, 65535, "65535"}, {0.0001, 0.0025, "0.0025"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.max_text);
        lumeter_test::temp_dir dir;
        auto img = make_image(120, 300);
        img->get_fashion()->set_paint_range(r.min, r.max);
        VekFieldView view;
        view.set_image(img.get());
        VekFunctionBar bar;
        bar.resize(50, 300);
        bar.set_data(img.get(), &view.mapping);
        ASSERT_EQ(view.mapping.max, r.max);
        const int needed = bar.needed_width();
        ASSERT_GT(needed, 50);
        const std::string file = dir.file("picture.png");
        view.export_png(QString::fromStdString(file), &bar);
        const QImage picture(QString::fromStdString(file));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(120 + needed, 300));
        // The labels as drawn there end inside the picture, and its last
        // column is white: no text reached the edge.
        QImage probe(picture.size(), QImage::Format_RGB32);
        QPainter painter(&probe);
        painter.setFont(bar.font());
        const auto texts = bar.labels(&painter, QRect(QPoint(120, 0), QPoint(2 * 120 + needed - 1, 299)));
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts[0].text, r.max_text);
        for (std::size_t i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i].text, texts[i - 1].text);
        for (const VekFunctionBar::label& l : texts)
            EXPECT_LT(l.box.right(), picture.width() - 1) << l.text.toStdString();
        for (int y = 0; y < picture.height(); ++y)
            ASSERT_EQ(picture.pixel(picture.width() - 1, y), qRgb(255, 255, 255));
    }
}

// The exported scale is the bar's: for small ranges stepping by powers of
// ten and for the widest float range its labels read right, and its strip
// is no wider than such labels need.
TEST(ImageExport, PngScaleStatesTheRange) {
    const float float_max = std::numeric_limits<float>::max();
    const struct {
        double min, max;
        bool exact_ends;
    } rows[] = {{0.0045, 0.0135, true}, {-4.5e-5, 4.5e-5, true}, {4.5e-14, 1.35e-13, true}, {0, float_max, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.min) + " to " + std::to_string(r.max));
        lumeter_test::temp_dir dir;
        auto img = make_image(120, 553);
        img->get_fashion()->set_paint_range(r.min, r.max);
        VekFieldView view;
        view.set_image(img.get());
        VekFunctionBar bar;
        bar.resize(50, 553);
        bar.set_data(img.get(), &view.mapping);
        const int needed = bar.needed_width();
        const QFontMetrics metrics(bar.font());
        EXPECT_LE(needed, 2 + 10 + 3 + metrics.horizontalAdvance("-8.88888888e-88") + 1);
        const std::string file = dir.file("picture.png");
        view.export_png(QString::fromStdString(file), &bar);
        const QImage picture(QString::fromStdString(file));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(120 + std::max(50, needed), 553));
        QImage probe(picture.size(), QImage::Format_RGB32);
        QPainter painter(&probe);
        painter.setFont(bar.font());
        const int bw = std::max(50, needed);
        const auto texts = bar.labels(&painter, QRect(QPoint(120, 0), QPoint(2 * 120 + bw - 1, 552)));
        EXPECT_EQ(texts.size(), 10u);
        scale_test::expect_sound_scale(texts, r.min, r.max, r.exact_ends);
    }
}

// An image without a finite value, its pixels all NaN or all infinite:
// the picture holds an empty bar beside it (no label, no strip), and a
// range finer than a float's digits is written with ends that differ.
TEST(ImageExport, PngBarOfAnImageWithoutAFiniteValueIsEmpty) {
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(value);
        lumeter_test::temp_dir dir;
        auto img = make_image(120, 300);
        img->get_field()->fill(value);
        VekFieldView view;
        view.set_image(img.get());
        VekFunctionBar bar;
        bar.resize(50, 300);
        bar.set_data(img.get(), &view.mapping);
        const std::string file = dir.file("picture.png");
        view.export_png(QString::fromStdString(file), &bar);
        const QImage picture(QString::fromStdString(file));
        ASSERT_FALSE(picture.isNull());
        ASSERT_EQ(picture.width(), 120 + 50);
        const QRgb blank = picture.pixel(120 + 49, 0);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 120; x < picture.width(); ++x) ASSERT_EQ(picture.pixel(x, y), blank) << x << ", " << y;
    }
    lumeter_test::temp_dir dir;
    auto img = make_image(120, 300);
    img->get_fashion()->set_paint_range(1e6, 1e6 + 0.001);
    VekFieldView view;
    view.set_image(img.get());
    VekFunctionBar bar;
    bar.resize(50, 300);
    bar.set_data(img.get(), &view.mapping);
    const int bw = std::max(50, bar.needed_width());
    QImage probe(120 + bw, 300, QImage::Format_RGB32);
    QPainter painter(&probe);
    painter.setFont(bar.font());
    const auto texts = bar.labels(&painter, QRect(QPoint(120, 0), QPoint(2 * 120 + bw - 1, 299)));
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts[0].text, texts[1].text);
}

}  // namespace
