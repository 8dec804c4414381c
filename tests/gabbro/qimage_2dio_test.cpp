// The PNG and BMP plug-in: colour files read as grey, grey written as 8 bits
// (16 bits for PNG when asked), values rounded and clamped.
#include <QImage>
#include <QString>

#include <limits>

#include "plugin_manager.h"
#include "test_support.h"

namespace {

using lumeter_test::log_capture;
using lumeter_test::temp_dir;

// Every test calls this: registering again loads nothing new, so each call hands back the same
// process-wide registry, already holding the PNG and BMP module.
vek::Plug2DIO& registry() {
    vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR);
    return vek::get_2dio();
}

// Each test below runs once per extension named by the instantiation at the end. The registry
// picks the module by that extension alone.
class QImagePlugin : public ::testing::TestWithParam<const char*> {
protected:
    // For example, base "colour" under the parameter "png" gives "colour.png" inside the test's
    // own temporary folder.
    std::string file(const std::string& base) const { return dir.file(base + "." + GetParam()); }
    temp_dir dir;
};

TEST_P(QImagePlugin, ColourReadsAsGrey) {
    // Pure and mixed colours, each pixel different.
    const QRgb colours[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                {qRgb(10, 200, 30), qRgb(255, 255, 255), qRgb(0, 0, 0)}};
    QImage colour(3, 2, QImage::Format_RGB32);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) colour.setPixel(c, r, colours[r][c]);
    const std::string name = file("colour");
    ASSERT_TRUE(colour.save(QString::fromStdString(name)));

    // The expected values are qGray of each source colour, taken row by row. A pure red, green or
    // blue pixel therefore gives three different greys.
    std::unique_ptr<vek::raw_image> raw = registry().read_raw(name);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->width, 3);
    EXPECT_EQ(raw->height, 2);
    EXPECT_EQ(raw->format, vek::sample_format::u8);
    EXPECT_EQ(raw->file, name);
    std::vector<float> expected;
    for (const auto& row : colours)
        for (QRgb c : row) expected.push_back(float(qGray(c)));
    EXPECT_EQ(raw->values, expected);
    // Row 0 is the top row of the picture.
    EXPECT_EQ(raw->values[0], float(qGray(qRgb(255, 0, 0))));
}

TEST_P(QImagePlugin, GreyIsExact) {
    // Row r is shifted by 85, so every row holds all 256 levels in a different order. For example,
    // r = 2 and c = 100 give (100 + 170) % 256 = 14.
    QImage grey(256, 3, QImage::Format_Grayscale8);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 256; ++c) grey.scanLine(r)[c] = uchar((c + 85 * r) % 256);
    const std::string name = file("grey");
    ASSERT_TRUE(grey.save(QString::fromStdString(name)));
    std::unique_ptr<vek::raw_image> raw = registry().read_raw(name);
    ASSERT_NE(raw, nullptr);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 256; ++c) ASSERT_EQ(raw->values[size_t(r * 256 + c)], float((c + 85 * r) % 256));
}

TEST_P(QImagePlugin, WritesEightBitGreyRoundedAndClamped) {
    vek::raw_image raw;
    raw.width = 4;
    raw.height = 2;
    // This shows the rounding and clamping: -5 becomes 0, 127.4 becomes 127 and 127.6 becomes 128.
    // Likewise 300 becomes 255, NaN becomes 0 and 1e9 becomes 255.
    raw.values = {-5, 0, 127.4f, 127.6f, 255, 300, std::numeric_limits<float>::quiet_NaN(), 1e9f};
    const std::vector<float> expected{0, 0, 127, 128, 255, 255, 0, 255};
    // Asking for f32 still gives an 8-bit grey file, read back as u8, just as asking for u8 does.
    for (vek::sample_format asked : {vek::sample_format::u8, vek::sample_format::f32}) {
        const std::string name = file("eight");
        ASSERT_TRUE(registry().write_raw(name, raw, asked));
        QImage back(QString::fromStdString(name));
        ASSERT_FALSE(back.isNull());
        EXPECT_TRUE(back.allGray());
        // Index i maps to column i % 4 and row i / 4. For example, i = 6 is column 2 of row 1, the
        // NaN pixel that must read as 0.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(qGray(back.pixel(i % 4, i / 4)), int(expected[size_t(i)])) << i;
        std::unique_ptr<vek::raw_image> again = registry().read_raw(name);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->values, expected);
        EXPECT_EQ(again->format, vek::sample_format::u8);
    }
}

TEST_P(QImagePlugin, UnreadableFileGivesNullAndARecord) {
    const std::string name = file("broken");
    lumeter_test::write_file(name, "not a picture at all");
    log_capture log;
    EXPECT_EQ(registry().read_raw(name), nullptr);
    // A record counts only when its level is 2 or lower and its text names the broken file.
    bool named = false;
    for (const vek::log_entry& e : log.records())
        if (e.level <= 2 && e.text.find(name) != std::string::npos) named = true;
    EXPECT_TRUE(named) << ::testing::PrintToString(log.texts());
}

// Every TEST_P above runs twice, once writing and reading PNG files and once BMP files.
INSTANTIATE_TEST_SUITE_P(Formats, QImagePlugin, ::testing::Values("png", "bmp"));

TEST(QImagePng, SixteenBitGreyKeepsItsBits) {
    temp_dir dir;
    vek::raw_image raw;
    raw.width = 3;
    raw.height = 2;
    // The values 256, 40000 and 65535 fit only in 16 bits. Asking for u16 must give a Grayscale16
    // PNG that reads back as u16 with every value unchanged.
    raw.values = {0, 1, 255, 256, 40000, 65535};
    raw.format = vek::sample_format::u16;
    const std::string name = dir.file("wide.png");
    ASSERT_TRUE(registry().write_raw(name, raw));
    QImage back(QString::fromStdString(name));
    EXPECT_EQ(back.format(), QImage::Format_Grayscale16);
    std::unique_ptr<vek::raw_image> again = registry().read_raw(name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->format, vek::sample_format::u16);
    EXPECT_EQ(again->values, raw.values);
}

TEST(QImageBmp, SixteenBitsAskedStillWritesEightBits) {
    temp_dir dir;
    vek::raw_image raw;
    raw.width = 2;
    raw.height = 1;
    raw.values = {100, 40000};
    const std::string name = dir.file("narrow.bmp");
    // The BMP module writes 8 bits even when asked for u16. So 40000 clamps to 255, and the read
    // reports u8.
    ASSERT_TRUE(registry().write_raw(name, raw, vek::sample_format::u16));
    std::unique_ptr<vek::raw_image> again = registry().read_raw(name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->format, vek::sample_format::u8);
    EXPECT_EQ(again->values, (std::vector<float>{100, 255}));
}

}  // namespace
