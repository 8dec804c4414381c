/*
 * Checks lutPalette's built-in 128-colour table, the lookup that colour_at makes once set_range
 * has fixed a scale, the minimum span that set_range enforces, clamp_value, and load. load reads a
 * name, a count and that many RGB triples, and falls back to the built-in table when the head or
 * the file cannot be read. Several tests shrink the table with resize before loading, so that a
 * size of 128 afterwards can only mean the built-in table was restored.
 */
#include "lutPalette.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "test_support.h"

namespace {

// The 6e-7 tolerance covers the six-decimal literals the table holds: 254/255 is 0.99607843...,
// stored as 0.996078, which is off by about 4.3e-7. Alpha must be exactly 1.
void expect_colour(const lutColour& c, int r, int g, int b) {
    EXPECT_NEAR(c.red, r / 255.0, 6e-7);
    EXPECT_NEAR(c.green, g / 255.0, 6e-7);
    EXPECT_NEAR(c.blue, b / 255.0, 6e-7);
    EXPECT_EQ(c.alpha, 1.0);
}

TEST(lutPalette, BuiltInTable) {
    lutPalette p;
    ASSERT_EQ(p.colours.size(), 128u);
    EXPECT_EQ(p.name, "rainbow.lut");
    EXPECT_EQ(p.colours[1].red, 0.996078);
    EXPECT_EQ(p.colours[21].red, 0.121569);
    expect_colour(p.colours[0], 254, 31, 255);
    expect_colour(p.colours[22], 31, 31, 255);
    expect_colour(p.colours[42], 31, 254, 255);
    expect_colour(p.colours[63], 31, 255, 31);
    expect_colour(p.colours[64], 31, 255, 31);
    expect_colour(p.colours[84], 254, 255, 31);
    expect_colour(p.colours[85], 255, 254, 31);
    expect_colour(p.colours[104], 255, 171, 31);
    expect_colour(p.colours[127], 255, 31, 31);
    // The floor of 31/255 holds for every entry, not only the sampled ones.
    for (const lutColour& c : p.colours) {
        EXPECT_GE(c.red, 31 / 255.0 - 1e-6);
        EXPECT_GE(c.green, 31 / 255.0 - 1e-6);
        EXPECT_GE(c.blue, 31 / 255.0 - 1e-6);
    }
}

TEST(lutPalette, NewPaletteMapsEverythingToColourOne) {
    lutPalette p;
    // Until set_range is called, every value, however far out, lands on the first entry.
    for (double v : {-1e9, 0.0, 0.5, 1e9}) expect_colour(p.colour_at(v), 254, 31, 255);
}

TEST(lutPalette, RangeLookups) {
    lutPalette p;
    p.set_range(0, 1);
    const struct {
        double value;
        int index;
    } rows[] = {{0, 0}, {0.5, 64}, {1, 127}, {2, 127}, {-1, 0}};
    for (const auto& row : rows) {
        const lutColour c = p.colour_at(row.value);
        EXPECT_EQ(c.red, p.colours[size_t(row.index)].red) << row.value;
        EXPECT_EQ(c.green, p.colours[size_t(row.index)].green) << row.value;
        EXPECT_EQ(c.blue, p.colours[size_t(row.index)].blue) << row.value;
    }
}

TEST(lutPalette, TinySpanUsesMinimum) {
    lutPalette p;
    // A zero span is replaced by 1e-5, so scale is 1.28e7 and 5 + 1e-5 reaches index 128, which is
    // clamped to the last entry. A reversed range gets the same minimum instead of a negative
    // scale.
    p.set_range(5, 5);
    EXPECT_DOUBLE_EQ(p.scale, 128 / 1e-5);
    EXPECT_EQ(p.colour_at(4.999).green, p.colours[0].green);
    EXPECT_EQ(p.colour_at(5 + 1e-5).green, p.colours[127].green);
    p.set_range(6, 5);  // negative span
    EXPECT_DOUBLE_EQ(p.scale, 128 / 1e-5);
}

TEST(lutPalette, ClampValue) {
    EXPECT_EQ(clamp_value(0, 1, 2), 1);
    EXPECT_EQ(clamp_value(0, 1, -2), 0);
    EXPECT_EQ(clamp_value(0, 1, 0.5), 0.5);
    // When the bounds are given high first, the value comes back untouched rather than pinned to
    // either bound.
    EXPECT_EQ(clamp_value(1, 0, 7), 7);
}

TEST(lutPalette, LoadFiles) {
    lumeter_test::temp_dir dir;
    lutPalette p;
    p.set_range(2, 4);
    // The head is a name line followed by a count, and CRLF endings are accepted. Loading leaves
    // the palette's name and its earlier range unchanged.
    lumeter_test::write_file(dir.file("three.lut"), "grey\r\n3\r\n0 0 0\r\n0.5 0.5 0.5\r\n1 1 0.25\r\n");
    p.load(dir.file("three.lut"));
    ASSERT_EQ(p.colours.size(), 3u);
    EXPECT_EQ(p.colours[1].green, 0.5);
    EXPECT_EQ(p.colours[2].blue, 0.25);
    EXPECT_EQ(p.colours[2].alpha, 1.0);
    EXPECT_EQ(p.name, "rainbow.lut");
    EXPECT_EQ(p.min, 2);
    EXPECT_EQ(p.max, 4);

    // Short: the missing colours keep what the resize gave them (white).
    lumeter_test::write_file(dir.file("short.lut"), "x 3 0 0 0 0.5");
    // Fields need not sit on separate lines: the count 3 follows the name on the same line, and
    // only four numbers come after it.
    p.resize(0);
    p.load(dir.file("short.lut"));
    ASSERT_EQ(p.colours.size(), 3u);
    EXPECT_EQ(p.colours[0].red, 0.0);
    EXPECT_EQ(p.colours[1].red, 0.5);
    EXPECT_EQ(p.colours[1].green, 1.0);
    EXPECT_EQ(p.colours[2].blue, 1.0);

    // Unreadable heads and absurd counts restore the rainbow.
    for (const char* text : {"", "name", "name x", "name -2 0 0 0", "name 99999999999"}) {
        lumeter_test::write_file(dir.file("bad.lut"), text);
        // Shrinking first makes a size of 128 afterwards prove that the rainbow was reloaded, not
        // merely left in place.
        p.resize(2);
        p.load(dir.file("bad.lut"));
        EXPECT_EQ(p.colours.size(), 128u) << text;
    }
    p.resize(2);
    p.load(dir.file("absent.lut"));
    EXPECT_EQ(p.colours.size(), 128u);
    p.resize(2);
    // An empty name is no file at all: the table stays as it was, with no reset.
    p.load("");
    EXPECT_EQ(p.colours.size(), 2u);
}

// A name that is no regular file restores the rainbow without waiting on it.
TEST(lutPalette, PipesAndFoldersAreNotRead) {
    lumeter_test::temp_dir dir;
    // Nothing ever opens the pipe for writing, so a load that opened it for reading would block
    // and hang the test.
    ASSERT_EQ(::mkfifo(dir.file("pipe.lut").c_str(), 0600), 0);  // never written to
    for (const std::string& name : {dir.file("pipe.lut"), dir.path().string()}) {
        lutPalette p;
        p.resize(2);
        p.load(name);
        EXPECT_EQ(p.colours.size(), 128u) << name;
    }
}

TEST(lutPalette, EmptyTableGivesWhite) {
    lutPalette p;
    p.resize(0);
    p.set_range(0, 1);
    // With no entries to pick from, colour_at answers opaque white.
    const lutColour c = p.colour_at(0.5);
    EXPECT_EQ(c.red, 1.0);
    EXPECT_EQ(c.alpha, 1.0);
}

// A table that begins with a byte-order mark: behind a UTF-8 mark it reads
// as without one; UTF-16 restores the rainbow, with a log record naming the
// encoding.
class lutPaletteEncoding : public ::testing::TestWithParam<vek::text_encoding> {};

TEST_P(lutPaletteEncoding, ReadsAsWithoutAMarkOrRestoresTheRainbow) {
    lumeter_test::temp_dir dir;
    lumeter_test::write_file(dir.file("three.lut"),
                             lumeter_test::in_encoding("3\r\n3\r\n0 0 0\r\n0.5 0.5 0.5\r\n1 1 0.25\r\n", GetParam()));
    lutPalette p;
    p.resize(2);
    lumeter_test::log_capture log;
    p.load(dir.file("three.lut"));
    if (!vek::readable_encoding(GetParam())) {
        EXPECT_EQ(p.colours.size(), 128u);
        bool named = false;
        for (const std::string& text : log.texts())
            named = named || text.find(vek::encoding_name(GetParam())) != std::string::npos;
        EXPECT_TRUE(named);
        return;
    }
    ASSERT_EQ(p.colours.size(), 3u);
    EXPECT_EQ(p.colours[1].green, 0.5);
    EXPECT_EQ(p.colours[2].blue, 0.25);
}

// One instance runs per encoding in text_file_encodings, each named by encoding_test_name.
INSTANTIATE_TEST_SUITE_P(Encodings, lutPaletteEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

}  // namespace
