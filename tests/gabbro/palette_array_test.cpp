/*
 * Checks palette_array, a colour table whose slots 10 to 137 hold a 128-colour ramp, with slot 138
 * as an extra colour, 139 to 202 as a lightened highlight copy and 203 as its extra. Cases cover
 * the built-in rainbow, copying, and loading .lut text through load or the path constructor. They
 * also cover the FileError raised for bad tables, missing files, pipes and unreadable encodings,
 * which must leave the palette unchanged. Helpers build table text and compare the used slots byte
 * by byte.
 */
#include "palette_array.h"

#include "test_support.h"
#include "vek_errors.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace {

using lumeter_test::temp_dir;
using lumeter_test::write_file;

struct rgb {
    int r, g, b;
};

// Reads one slot through the named byte offsets, so the checks do not depend on the byte order
// palette_array stores.
rgb colour(const palette_array& p, int i) {
    return {p.colours[i][palette_array::red_byte], p.colours[i][palette_array::green_byte],
            p.colours[i][palette_array::blue_byte]};
}

// The do/while(0) wrapper makes the macro behave as one statement after an unbraced if; each check
// names the slot when it fails.
#define EXPECT_RGB(p, i, R, G, B)                       \
    do {                                                \
        rgb c_ = colour(p, i);                          \
        EXPECT_EQ(c_.r, R) << "colour " << (i);         \
        EXPECT_EQ(c_.g, G) << "colour " << (i);         \
        EXPECT_EQ(c_.b, B) << "colour " << (i);         \
    } while (0)

// Writes a "ramp" name line, the declared count, and then colour_line repeated lines times, so the
// declared count and the actual rows can differ on purpose.
std::string lut_text(int count, const std::string& colour_line, int lines) {
    std::ostringstream out;
    out << "ramp\n" << count << "\n";
    for (int i = 0; i < lines; ++i) out << colour_line << "\n";
    return out.str();
}

bool same_colours(const palette_array& a, const palette_array& b) {
    // Compares slots 10 through 203 inclusive, 194 entries of 4 bytes each; slots outside that
    // range are ignored.
    return std::memcmp(a.colours[10], b.colours[10], (203 - 10 + 1) * 4) == 0;
}

TEST(PaletteArray, BuiltInRainbow) {
    palette_array p;
    EXPECT_EQ(p.file, "rainbow.lut");
    EXPECT_EQ(p.name, "rainbow");
    EXPECT_EQ(p.lo, 10);
    EXPECT_EQ(p.hi, 137);
    EXPECT_EQ(p.extra, 138);
    EXPECT_EQ(p.highlight_lo, 139);
    EXPECT_EQ(p.highlight_hi, 202);
    EXPECT_EQ(p.highlight_extra, 203);
    EXPECT_RGB(p, 10, 254, 31, 255);
    EXPECT_RGB(p, 137, 255, 31, 31);
    EXPECT_RGB(p, 138, 255, 255, 255);
    EXPECT_RGB(p, 139, 254, 179, 255);
    EXPECT_RGB(p, 203, 255, 255, 255);
    // A few places inside the ramp where the runs meet.
    EXPECT_RGB(p, 10 + 20, 49, 31, 255);
    EXPECT_RGB(p, 10 + 21, 31, 31, 255);
    EXPECT_RGB(p, 10 + 42, 31, 254, 255);
    EXPECT_RGB(p, 10 + 64, 31, 255, 31);
    EXPECT_RGB(p, 10 + 84, 254, 255, 31);
    EXPECT_RGB(p, 10 + 85, 255, 254, 31);
    // rgb packs the channels as 0x00RRGGBB: slot 137 holds 255, 31, 31, which gives 0x00FF1F1F.
    EXPECT_EQ(p.rgb(137), 0x00FF1F1Fu);
    for (int i = 10; i <= 203; ++i) EXPECT_EQ(p.colours[i][palette_array::fourth_byte], 0) << i;
}

TEST(PaletteArray, HighlightIsEverySecondColourLightened) {
    palette_array p;
    for (int k = 0; k < 64; ++k) {
        rgb c = colour(p, 10 + 2 * k);
        // Highlight slot 139+k is ramp slot 10+2k with each channel moved two thirds of the way to
        // 255 in integer steps: green 31 gives 31 + 2*(224/3) = 31 + 148 = 179, and red 254 stays
        // 254, as slot 139 shows.
        EXPECT_RGB(p, 139 + k, c.r + 2 * ((255 - c.r) / 3), c.g + 2 * ((255 - c.g) / 3), c.b + 2 * ((255 - c.b) / 3));
    }
}

TEST(PaletteArray, MakeHighlightNeedsExactly128Colours) {
    palette_array p;
    // With hi lowered to 136 the ramp holds 127 colours, so make_highlight refuses and leaves slot
    // 139 as set.
    p.hi = 136;
    p.set_rgb(139, 1, 2, 3);
    EXPECT_FALSE(p.make_highlight());
    EXPECT_RGB(p, 139, 1, 2, 3);
}

TEST(PaletteArray, CopyAndAssignKeepEverything) {
    temp_dir dir;
    write_file(dir.file("red.lut"), lut_text(128, "1 0 0", 128));
    palette_array red(dir.file("red.lut"));
    palette_array copy(red);
    EXPECT_EQ(copy.file, red.file);
    EXPECT_EQ(copy.name, "red");
    EXPECT_TRUE(same_colours(copy, red));
    palette_array other;
    other = red;
    EXPECT_TRUE(same_colours(other, red));
    // Self-assignment must leave the colours intact.
    other = other;
    EXPECT_TRUE(same_colours(other, red));
    // reset restores the built-in rainbow, matching a default-constructed palette.
    other.reset();
    EXPECT_TRUE(same_colours(other, palette_array()));
}

TEST(PaletteArray, LutOf128RedColours) {
    temp_dir dir;
    write_file(dir.file("red.lut"), lut_text(128, "1 0 0", 128));
    palette_array p;
    EXPECT_TRUE(p.load(dir.file("red.lut")));
    for (int i = 10; i <= 137; ++i) EXPECT_RGB(p, i, 255, 0, 0);
    // Red 255, 0, 0 lightens to 255, 0 + 2*85 = 170, 170.
    for (int i = 139; i <= 202; ++i) EXPECT_RGB(p, i, 255, 170, 170);
    // Slot 138 stays the rainbow's white because 128 rows supply no 129th colour for the extra
    // slot.
    EXPECT_RGB(p, 138, 255, 255, 255);
    EXPECT_EQ(p.file, dir.file("red.lut"));
    EXPECT_EQ(p.name, "red");
}

TEST(PaletteArray, ShortLutChangesOnlyItsColours) {
    temp_dir dir;
    // The name and count may share a line, and CRLF endings are accepted; values scale by 255 and
    // truncate, so 0.5 gives 127 and 0.25 gives 63.
    write_file(dir.file("two.lut"), "two 2\r\n0 0 0\r\n0.5 0.25 1\r\n");
    palette_array p(dir.file("two.lut"));
    palette_array rainbow;
    EXPECT_RGB(p, 10, 0, 0, 0);
    EXPECT_RGB(p, 11, 127, 63, 255);
    // Slots 12 to 138 keep the rainbow, so a short table changes only as many slots as it lists.
    EXPECT_EQ(std::memcmp(p.colours[12], rainbow.colours[12], (138 - 12 + 1) * 4), 0);
}

TEST(PaletteArray, ColoursCounts) {
    // count, lines in the file, colours changed from 10 upward
    struct row {
        int count;
        int lines;
        int changed;
    };
    // At most 129 rows are stored, in slots 10 to 138; rows after that, up to a count of 256, are
    // read but not kept.
    const row rows[] = {{1, 1, 1}, {129, 129, 129}, {130, 130, 129}, {245, 245, 129}, {246, 246, 129}, {256, 256, 129}};
    temp_dir dir;
    for (const row& r : rows) {
        write_file(dir.file("c.lut"), lut_text(r.count, "0 0 0", r.lines));
        palette_array p(dir.file("c.lut"));
        palette_array rainbow;
        for (int i = 10; i <= 138; ++i) {
            if (i - 10 < r.changed)
                EXPECT_RGB(p, i, 0, 0, 0);
            else
                EXPECT_EQ(p.rgb(i), rainbow.rgb(i)) << "count " << r.count << " colour " << i;
        }
    }
}

// The common table of 256 grey levels: its first 128 colours make the ramp,
// the 129th the extra colour; the rest are read and dropped.
TEST(PaletteArray, LutOf256Colours) {
    temp_dir dir;
    std::string text = "grey 256\n";
    for (int k = 0; k < 256; ++k)
        text += std::to_string((k + 0.5) / 255) + " 0 " + std::to_string((255.5 - k) / 255) + "\n";
    write_file(dir.file("grey.lut"), text);
    palette_array p;
    ASSERT_TRUE(p.load(dir.file("grey.lut")));
    for (int k = 0; k <= 128; ++k) EXPECT_RGB(p, 10 + k, k, 0, 255 - k);
    EXPECT_EQ(p.name, "grey");
    // hi stays at 137 even though 256 colours were read.
    EXPECT_EQ(p.hi, 137);
}

TEST(PaletteArray, ValuesOutsideZeroToOneWrap) {
    temp_dir dir;
    // The name, the count and all nine values sit on one line and are read as the colours for
    // slots 10 to 12; 0.999 scales to 254.7 and truncates to 254.
    write_file(dir.file("w.lut"), "w 3 2 -0.002 0.999 1e30 -1e30 0.5 1.0039 1e-9 0");
    palette_array p(dir.file("w.lut"));
    EXPECT_RGB(p, 10, 254, 0, 254);  // 510 wraps to 254; -0.51 truncates to 0
    rgb c = colour(p, 11);
    EXPECT_EQ(c.b, 127);
    EXPECT_RGB(p, 12, 255, 0, 0);  // 255.99 truncates to 255
    EXPECT_EQ(p.rgb(13), palette_array().rgb(13));
}

struct bad_lut {
    const char* text;
    int line;
};

class PaletteArrayBadLut : public ::testing::TestWithParam<bad_lut> {};

TEST_P(PaletteArrayBadLut, ThrowsAndLeavesThePalette) {
    temp_dir dir;
    write_file(dir.file("bad.lut"), GetParam().text);
    palette_array p;
    // Changing slot 10 and rebuilding the highlight makes the palette differ from the rainbow, so
    // a failed load that reset it would be caught.
    p.set_rgb(10, 1, 2, 3);
    p.make_highlight();
    const palette_array before(p);
    try {
        p.load(dir.file("bad.lut"));
        FAIL() << "no error for " << GetParam().text;
    } catch (const vek::FileError& e) {
        EXPECT_STREQ(e.msg, "File error!");
        EXPECT_STREQ(e.file, "palette");
        EXPECT_EQ(e.line, GetParam().line);
        EXPECT_EQ(e.code, 4);
    }
    EXPECT_TRUE(same_colours(p, before));
    EXPECT_EQ(p.file, before.file);
    EXPECT_EQ(p.name, before.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteArrayBadLut,
                         ::testing::Values(bad_lut{"", 137}, bad_lut{"name", 137}, bad_lut{"name many", 137},
                                           bad_lut{"name 99999999999", 137}, bad_lut{"none 0\n", 137},
                                           bad_lut{"negative -3\n1 0 0\n", 137}, bad_lut{"many 257\n1 0 0\n", 137},
                                           bad_lut{"n 3\n1 0 0\n0 1 0\nred 0 0\n", 143},
                                           bad_lut{"n 3\n1 0 0\n0 1 0\n", 143}, bad_lut{"n 2\n1 0 0\n0 1", 143},
                                           bad_lut{"n 1\n0,5 0 0\n", 143}, bad_lut{"n 1\n1e999 0 0\n", 143}),
                         [](const ::testing::TestParamInfo<bad_lut>& info) {
                             // Case names come from the index because the table texts contain
                             // characters that gtest does not allow in names.
                             return "case" + std::to_string(info.index);
                         });

TEST(PaletteArray, MissingFileThrowsLine133) {
    temp_dir dir;
    palette_array p;
    try {
        p.load(dir.file("absent.lut"));
        FAIL();
    } catch (const vek::FileError& e) {
        EXPECT_EQ(e.line, 133);
        EXPECT_STREQ(e.file, "palette");
    }
    EXPECT_THROW(palette_array{dir.file("absent.lut")}, vek::FileError);
    // A directory path fails the same way as a missing file.
    EXPECT_THROW(palette_array{dir.path().string()}, vek::FileError);
}

TEST(PaletteArray, APipeIsRefusedWithoutBlocking) {
    temp_dir dir;
    const std::string fifo = dir.file("lut.fifo");
    // Opening a FIFO that has no writer would normally block, so this only passes if load refuses
    // the pipe at once.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    palette_array p;
    const palette_array before(p);
    try {
        p.load(fifo);
        FAIL();
    } catch (const vek::FileError& e) {
        EXPECT_EQ(e.line, 133);
    }
    // Compares the whole colours array, not just slots 10 to 203.
    EXPECT_EQ(std::memcmp(p.colours, before.colours, sizeof p.colours), 0);
}

TEST(PaletteArray, NumbersDoNotFollowTheUserLocale) {
    temp_dir dir;
    write_file(dir.file("half.lut"), "h 1\n0.5 0.5 0.5\n");
    const char* old = std::setlocale(LC_ALL, nullptr);
    // setlocale can return null, hence the "C" fallback; the text is copied because later
    // setlocale calls may overwrite the returned buffer.
    std::string saved = old ? old : "C";
    std::locale old_global;
    try {
        // Setting a named global C++ locale also sets the C locale to its comma decimal separator,
        // which is why both are restored below.
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception&) {
        GTEST_SKIP() << "no comma locale installed";
    }
    palette_array p(dir.file("half.lut"));
    std::locale::global(old_global);
    std::setlocale(LC_ALL, saved.c_str());
    // 0.5 still reads as one half, giving 127 in each channel.
    EXPECT_RGB(p, 10, 127, 127, 127);
}

// A table that begins with a byte-order mark: behind a UTF-8 mark it reads
// as without one; UTF-16 is refused naming the encoding, the palette kept.
class PaletteArrayEncoding : public ::testing::TestWithParam<vek::text_encoding> {};

TEST_P(PaletteArrayEncoding, ReadsAsWithoutAMarkOrIsRefused) {
    temp_dir dir;
    write_file(dir.file("red.lut"), lumeter_test::in_encoding(lut_text(128, "1 0 0", 128), GetParam()));
    palette_array p;
    const palette_array rainbow;
    // readable_encoding separates the marks load accepts from those it refuses with an error.
    if (!vek::readable_encoding(GetParam())) {
        try {
            p.load(dir.file("red.lut"));
            ADD_FAILURE() << "read";
        } catch (const vek::FileError& e) {
            EXPECT_NE(std::string(e.msg).find(vek::encoding_name(GetParam())), std::string::npos) << e.msg;
        }
        EXPECT_TRUE(same_colours(p, rainbow));
        return;
    }
    EXPECT_TRUE(p.load(dir.file("red.lut")));
    for (int i = 10; i <= 137; ++i) EXPECT_RGB(p, i, 255, 0, 0);
    EXPECT_EQ(p.name, "red");
}

INSTANTIATE_TEST_SUITE_P(Encodings, PaletteArrayEncoding, ::testing::ValuesIn(lumeter_test::text_file_encodings),
                         lumeter_test::encoding_test_name);

}  // namespace
