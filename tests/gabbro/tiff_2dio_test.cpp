// The TIFF plug-in through the process's registry: exact round trips of the
// three sample formats in strips and tiles, and clean refusal of files it
// must not read.
#include <tiffio.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "plugin_manager.h"
#include "test_support.h"

namespace {

using lumeter_test::log_capture;
using lumeter_test::temp_dir;

// Registers the plug-ins from the test plug-in folder once, on the first call (a function-local
// static is initialised once, even with several threads calling), then returns the process's 2D IO
// registry on every call.
vek::Plug2DIO& registry() {
    static bool registered = [] {
        vek::register_plugins("*.2dio", LUMETER_TEST_PLUGIN_DIR);
        return true;
    }();
    (void)registered;
    return vek::get_2dio();
}

// The layout of a fixture file.
struct layout {
    // Defaults: a 37 x 23 single-sample 16-bit grey image in strips of 5 rows, so the last strip
    // holds 23 - 20 = 3 rows.
    uint32_t width = 37;
    uint32_t height = 23;
    uint16_t bits = 16;
    uint16_t sample_format = SAMPLEFORMAT_UINT;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rows_per_strip = 5;
    uint32_t tile = 0;  // tile width and height; 0 for strips
    uint16_t orientation = ORIENTATION_TOPLEFT;
};

// Bytes per pixel, rounded up: 16 bits x 1 sample gives 2, 12 bits gives (12 + 7) / 8 = 2, and 8
// bits x 3 samples gives 3.
size_t sample_bytes(const layout& l) { return (size_t(l.bits) * l.samples + 7) / 8; }

// Writes a TIFF of the layout whose packed pixel bytes are pixels (row by row,
// width * sample_bytes each); extra(tif) may add or change tags.
void write_tiff(const std::string& path, const layout& l, const std::vector<unsigned char>& pixels,
                const std::function<void(TIFF*)>& extra = nullptr) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.sample_format);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, l.orientation);
    // extra runs before any pixel data is written, so the tags it sets land in the same directory
    // as the layout's.
    if (extra) extra(tif);
    const size_t row_bytes = size_t(l.width) * sample_bytes(l);
    if (l.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tile);
        // One tile-sized buffer, reused for every tile position.
        std::vector<unsigned char> tile(size_t(l.tile) * l.tile * sample_bytes(l));
        for (uint32_t y = 0; y < l.height; y += l.tile)
            for (uint32_t x = 0; x < l.width; x += l.tile) {
                std::fill(tile.begin(), tile.end(), 0xEE);  // padding must never show
                // Copies only pixels inside the image; with width 37 and 16-pixel tiles the third
                // tile column has 5 real columns and 11 columns of padding.
                for (uint32_t r = 0; r < l.tile && y + r < l.height; ++r)
                    for (uint32_t c = 0; c < l.tile && x + c < l.width; ++c)
                        std::memcpy(&tile[(size_t(r) * l.tile + c) * sample_bytes(l)],
                                    &pixels[(size_t(y + r) * l.width + x + c) * sample_bytes(l)], sample_bytes(l));
                // The tile is addressed by its top-left pixel; depth and sample index are 0 for
                // one contiguous plane.
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, 0), 0);
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rows_per_strip);
        // Strips count from 0; for 23 rows at 5 per strip, rows start at 0, 5, 10, 15 and 20 and
        // the last strip gets min(5, 3) = 3 rows.
        for (uint32_t row = 0, strip = 0; row < l.height; row += l.rows_per_strip, ++strip) {
            const uint32_t rows = std::min(l.rows_per_strip, l.height - row);
            // The const_cast is there only because libtiff's write call takes a non-const buffer;
            // the pixels are not changed.
            ASSERT_GE(TIFFWriteEncodedStrip(tif, strip, const_cast<unsigned char*>(&pixels[row * row_bytes]),
                                            tmsize_t(rows * row_bytes)),
                      0);
        }
    }
    // The directory is written on close, so the file can be read only after this.
    TIFFClose(tif);
}

// Sample values that exercise every bit: for floats also signs, tiny and huge
// magnitudes and a fraction that is not a short decimal.
std::vector<float> test_values(vek::sample_format format, size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (format) {
            case vek::sample_format::u8:
                // Steps of 37 modulo 256 cover all byte values, e.g. i = 1 gives 48 and i = 7
                // gives (259 + 11) % 256 = 14.
                v[i] = float((i * 37 + 11) % 256);
                break;
            case vek::sample_format::u16:
                // Keeps the low 16 bits of the product, so the values are integers from 0 to 65535
                // and convert exactly to float.
                v[i] = float((i * 2654435761u) & 0xFFFF);
                break;
            case vek::sample_format::f32:
                // The sine gives both signs and the power of ten runs from 1e-30 to 1e29 over each
                // 60 samples, all inside float range.
                v[i] = float(std::sin(double(i)) * std::pow(10.0, double(i % 60) - 30));
                break;
        }
    }
    // Overwrites the first four samples with edge cases; the size check keeps those writes in
    // range.
    if (format == vek::sample_format::f32 && n > 4) {
        v[0] = -0.0f;
        v[1] = std::numeric_limits<float>::denorm_min();
        v[2] = std::numeric_limits<float>::max();
        v[3] = 1.0f / 3.0f;
    }
    // Stores the largest 16-bit value in the last sample, so the top of the range is always
    // round-tripped.
    if (format == vek::sample_format::u16 && n > 1) v[n - 1] = 65535.0f;
    return v;
}

// Turns float values into the bytes a file of that format holds, in host byte order; integer
// formats cast, which is exact because test_values makes only whole numbers in range.
std::vector<unsigned char> packed(const std::vector<float>& values, vek::sample_format format) {
    std::vector<unsigned char> out;
    for (float f : values) {
        if (format == vek::sample_format::u8) {
            out.push_back(static_cast<unsigned char>(f));
        } else if (format == vek::sample_format::u16) {
            const uint16_t s = static_cast<uint16_t>(f);
            out.insert(out.end(), reinterpret_cast<const unsigned char*>(&s),
                       reinterpret_cast<const unsigned char*>(&s) + 2);
        } else {
            out.insert(out.end(), reinterpret_cast<const unsigned char*>(&f),
                       reinterpret_cast<const unsigned char*>(&f) + 4);
        }
    }
    return out;
}

// Bit-exact comparison (so -0 and 0 differ).
void expect_same_bits(const std::vector<float>& actual, const std::vector<float>& expected) {
    // Sizes are checked first so that the loop never reads past either vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        uint32_t a, e;
        // memcpy reads each float's bit pattern without breaking aliasing rules.
        std::memcpy(&a, &actual[i], 4);
        std::memcpy(&e, &expected[i], 4);
        ASSERT_EQ(a, e) << "value " << i << ": " << actual[i] << " instead of " << expected[i];
    }
}

layout layout_of(vek::sample_format format) {
    layout l;
    // u8 maps to 8 bits, u16 to 16 and f32 to 32; only f32 is marked IEEE floating point, the
    // others unsigned integer.
    l.bits = format == vek::sample_format::u8 ? 8 : format == vek::sample_format::u16 ? 16 : 32;
    l.sample_format = format == vek::sample_format::f32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    return l;
}

struct read_case {
    const char* name;
    vek::sample_format format;
    uint16_t compression;
    uint32_t tile;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class TiffRead : public ::testing::TestWithParam<read_case> {};

TEST_P(TiffRead, ReadsEveryValueExactly) {
    const read_case& rc = GetParam();
    temp_dir dir;
    layout l = layout_of(rc.format);
    l.compression = rc.compression;
    l.tile = rc.tile;
    // One value per pixel: 37 x 23 = 851 values.
    const std::vector<float> values = test_values(rc.format, size_t(l.width) * l.height);
    const std::string file = dir.file("fixture.tif");
    write_tiff(file, l, packed(values, rc.format));

    std::unique_ptr<vek::raw_image> raw = registry().read_raw(file);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->width, int(l.width));
    EXPECT_EQ(raw->height, int(l.height));
    EXPECT_EQ(raw->format, rc.format);
    // The image read back records the path it was read from.
    EXPECT_EQ(raw->file, file);
    expect_same_bits(raw->values, values);
}

// Tiles of 16 and 32 both leave partial tiles at the right and bottom edges of the 37 x 23 image,
// so padding handling is exercised for every format.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffRead,
    ::testing::Values(read_case{"u8_strips", vek::sample_format::u8, COMPRESSION_NONE, 0},
                      read_case{"u16_strips", vek::sample_format::u16, COMPRESSION_NONE, 0},
                      read_case{"f32_strips", vek::sample_format::f32, COMPRESSION_NONE, 0},
                      read_case{"u8_strips_lzw", vek::sample_format::u8, COMPRESSION_LZW, 0},
                      read_case{"u16_strips_deflate", vek::sample_format::u16, COMPRESSION_ADOBE_DEFLATE, 0},
                      read_case{"f32_strips_packbits", vek::sample_format::f32, COMPRESSION_PACKBITS, 0},
                      read_case{"u8_tiles", vek::sample_format::u8, COMPRESSION_NONE, 16},
                      read_case{"u16_tiles_lzw", vek::sample_format::u16, COMPRESSION_LZW, 16},
                      read_case{"f32_tiles", vek::sample_format::f32, COMPRESSION_NONE, 32}),
    [](const ::testing::TestParamInfo<read_case>& info) { return std::string(info.param.name); });

// Writing through the plug-in and reading back gives the values, and the file
// holds the sample format asked for.
class TiffRoundTrip : public ::testing::TestWithParam<vek::sample_format> {};

TEST_P(TiffRoundTrip, WritesTheAskedFormatAndReadsItBack) {
    const vek::sample_format format = GetParam();
    temp_dir dir;
    vek::raw_image raw;
    raw.width = 300;  // rows of more than one strip's worth for 8 bits
    raw.height = 250;
    raw.values = test_values(format, size_t(raw.width) * raw.height);
    raw.format = vek::sample_format::f32;  // the asked format wins
    const std::string file = dir.file("round.TIFF");
    ASSERT_TRUE(registry().write_raw(file, raw, format));

    // Opens the written file with libtiff itself, so the tags are checked independently of the
    // plug-in's reader.
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t bits = 0, sample_format = 0;
    // TIFFGetFieldDefaulted gives the TIFF default when a tag is absent, so a file without a
    // sample format tag reads as unsigned integer.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format);
    TIFFClose(tif);
    EXPECT_EQ(bits, layout_of(format).bits);
    EXPECT_EQ(sample_format, layout_of(format).sample_format);

    std::unique_ptr<vek::raw_image> back = registry().read_raw(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, raw.width);
    EXPECT_EQ(back->height, raw.height);
    EXPECT_EQ(back->format, format);
    expect_same_bits(back->values, raw.values);
}

INSTANTIATE_TEST_SUITE_P(Formats, TiffRoundTrip,
                         ::testing::Values(vek::sample_format::u8, vek::sample_format::u16, vek::sample_format::f32));

// The rows expect rounding to nearest with halves up (2.5 to 3, 2.49 to 2), values above the top
// clamped to it, and NaN and -inf stored as 0 while +inf becomes the top.
TEST(TiffWrite, IntegerFormatsRoundAndClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        vek::sample_format format;
        std::vector<float> in;
        std::vector<float> out;
    } rows[] = {
        {vek::sample_format::u8,
         {-3.0f, 2.5f, 2.49f, 254.6f, 300.0f, nan, inf, -inf},
         {0.0f, 3.0f, 2.0f, 255.0f, 255.0f, 0.0f, 255.0f, 0.0f}},
        {vek::sample_format::u16,
         {-1.0f, 0.5f, 1000.4f, 65534.6f, 70000.0f, nan, inf, -inf},
         {0.0f, 1.0f, 1000.0f, 65535.0f, 65535.0f, 0.0f, 65535.0f, 0.0f}},
    };
    temp_dir dir;
    for (const auto& row : rows) {
        vek::raw_image raw;
        // Each row of inputs becomes a one-pixel-high image as wide as the row.
        raw.width = int(row.in.size());
        raw.height = 1;
        raw.values = row.in;
        // Both rows write the same path, so the second write replaces the first file.
        const std::string file = dir.file("clamp.tif");
        ASSERT_TRUE(registry().write_raw(file, raw, row.format));
        std::unique_ptr<vek::raw_image> back = registry().read_raw(file);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->values, row.out) << int(row.format);
    }
}

TEST(TiffWrite, ReplacesAnExistingFile) {
    temp_dir dir;
    const std::string file = dir.file("x.tif");
    // Puts bytes that are not a TIFF at the path before the write.
    lumeter_test::write_file(file, "old contents");
    vek::raw_image raw;
    raw.width = 2;
    raw.height = 2;
    raw.values = {1, 2, 3, 4};
    raw.format = vek::sample_format::u16;
    // No format is passed here, and the test expects the image's own u16 to be stored.
    ASSERT_TRUE(registry().write_raw(file, raw));
    std::unique_ptr<vek::raw_image> back = registry().read_raw(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->values, raw.values);
    EXPECT_EQ(back->format, vek::sample_format::u16);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Files the plug-in must refuse: each gives null and a log record naming the
// file, and libtiff writes nothing to standard error.
struct refusal {
    const char* name;
    std::function<void(const std::string& file)> make;
};

layout grey16() { return layout_of(vek::sample_format::u16); }

// Despite the name, every byte is 0x5A, so each 16-bit sample reads as 0x5A5A.
std::vector<unsigned char> zeros(const layout& l) {
    return std::vector<unsigned char>(size_t(l.width) * l.height * sample_bytes(l), 0x5A);
}

// A valid 64 x 64 16-bit file in one strip.
layout one_strip(uint16_t compression = COMPRESSION_NONE) {
    // 64 x 64 pixels of 2 bytes in one strip: 8192 bytes of pixels.
    layout l = grey16();
    l.width = 64;
    l.height = 64;
    l.rows_per_strip = 64;
    l.compression = compression;
    return l;
}

// Writes a valid one-strip file, then cuts it down to the first keep(size) bytes.
void write_then_keep(const std::string& file, const std::function<size_t(size_t)>& keep) {
    const layout l = one_strip();
    write_tiff(file, l, zeros(l));
    const std::string bytes = lumeter_test::read_file(file);
    lumeter_test::write_file(file, bytes.substr(0, keep(bytes.size())));
}

// Sets the value of a tag in the first directory of a little-endian classic
// TIFF, behind libtiff's back (so the file can say what it likes).
void patch_tag(std::string& bytes, uint16_t tag, uint32_t value) {
    // Header bytes 4 to 7 give the first directory's offset, which starts with a 2-byte entry
    // count; each entry is 12 bytes of tag, type, count and value, read in host order.
    uint32_t ifd;
    std::memcpy(&ifd, &bytes[4], 4);
    uint16_t entries;
    std::memcpy(&entries, &bytes[ifd], 2);
    for (uint16_t i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + size_t(i) * 12;
        uint16_t entry_tag, type;
        std::memcpy(&entry_tag, &bytes[at], 2);
        std::memcpy(&type, &bytes[at + 2], 2);
        if (entry_tag != tag) continue;
        // A SHORT value fills the first two bytes of the value field; any other type gets all
        // four.
        if (type == TIFF_SHORT) {
            const uint16_t v = uint16_t(value);
            std::memcpy(&bytes[at + 8], &v, 2);
        } else {
            std::memcpy(&bytes[at + 8], &value, 4);
        }
        return;
    }
    // Reaching here means the directory has no such tag, which fails the test.
    FAIL() << "no tag " << tag;
}

// Moves the directory of a one-strip file (whose values all sit in the
// directory) in front of the pixels, as many writers lay files out, so that a
// cut in the pixels leaves the directory whole.
void directory_first(std::string& bytes) {
    uint32_t ifd;
    std::memcpy(&ifd, &bytes[4], 4);
    uint16_t entries;
    std::memcpy(&entries, &bytes[ifd], 2);
    // Count, 12 bytes per entry and a 4-byte next-directory offset: e.g. 12 entries take 2 + 144 +
    // 4 = 150 bytes.
    const size_t ifd_size = 2 + size_t(entries) * 12 + 4;
    std::string moved = bytes.substr(0, 4);
    // The moved directory starts at byte 8, right after the header.
    const uint32_t first = 8;
    moved.append(reinterpret_cast<const char*>(&first), 4);
    moved += bytes.substr(ifd, ifd_size);
    // libtiff wrote the strip between the header and the directory, so bytes 8 up to the old
    // offset are the pixels.
    const std::string pixels = bytes.substr(8, ifd - 8);
    const uint32_t pixels_at = uint32_t(moved.size());
    moved += pixels;
    bytes = moved;
    // The pixels now start at 8 plus the directory size, and only the strip offset names that
    // position.
    patch_tag(bytes, TIFFTAG_STRIPOFFSETS, pixels_at);
}

// Writes a layout filled with 0x5A bytes, then lets patch edit the raw bytes before they are
// written back.
void write_then_patch(const std::string& file, const layout& l, const std::function<void(std::string&)>& patch) {
    write_tiff(file, l, zeros(l));
    std::string bytes = lumeter_test::read_file(file);
    patch(bytes);
    lumeter_test::write_file(file, bytes);
}

// A maker of a 16-bit grey file with its layout changed by edit.
std::function<void(const std::string&)> grey16_with(void (*edit)(layout&)) {
    // The function pointer is captured by value, so the returned maker can outlive the call.
    return [edit](const std::string& f) {
        layout l = grey16();
        edit(l);
        write_tiff(f, l, zeros(l));
    };
}

// Order matters for the first entry: RefusalNamesTheReason makes refusals[0] and expects its log
// to mention 3 samples per pixel.
const refusal refusals[] = {
    {"rgb", grey16_with([](layout& l) {
         l.bits = 8;
         l.samples = 3;
         l.photometric = PHOTOMETRIC_RGB;
     })},
    {"two_samples",
     [](const std::string& f) {
         layout l = grey16();
         l.samples = 2;
         // The second sample is declared as unassociated alpha, so the file is valid TIFF with 2
         // samples per pixel.
         const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
         write_tiff(f, l, zeros(l), [&](TIFF* t) { TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra); });
     }},
    {"palette",
     [](const std::string& f) {
         layout l = layout_of(vek::sample_format::u8);
         l.photometric = PHOTOMETRIC_PALETTE;
         std::vector<uint16_t> map(256);
         // A grey ramp colour map: i * 257 spreads 0 to 255 over 0 to 65535 (255 * 257 = 65535),
         // the same in all three channels.
         for (int i = 0; i < 256; ++i) map[size_t(i)] = uint16_t(i * 257);
         write_tiff(f, l, zeros(l),
                    [&](TIFF* t) { TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data()); });
     }},
    {"bits12", grey16_with([](layout& l) { l.bits = 12; })},
    {"signed16", grey16_with([](layout& l) { l.sample_format = SAMPLEFORMAT_INT; })},
    {"float64", grey16_with([](layout& l) {
         l.bits = 64;
         l.sample_format = SAMPLEFORMAT_IEEEFP;
     })},
    {"min_is_white", grey16_with([](layout& l) { l.photometric = PHOTOMETRIC_MINISWHITE; })},
    {"rotated", grey16_with([](layout& l) { l.orientation = ORIENTATION_BOTRIGHT; })},
    {"truncated_in_the_pixels",
     [](const std::string& f) {
         write_then_patch(f, one_strip(), [](std::string& b) {
             directory_first(b);
             // Cutting 1000 bytes off the end removes the tail of the 8192-byte strip while the
             // directory, now at the front, stays whole.
             b.resize(b.size() - 1000);
         });
     }},
    {"truncated_before_the_directory",
     [](const std::string& f) { write_then_keep(f, [](size_t n) { return n * 6 / 10; }); }},
    {"truncated_in_the_directory", [](const std::string& f) { write_then_keep(f, [](size_t n) { return n - 20; }); }},
    {"truncated_header", [](const std::string& f) { write_then_keep(f, [](size_t) { return 6; }); }},
    {"strip_beyond_the_end",
     [](const std::string& f) {
         const layout l = one_strip();
         // Points the strip 100 bytes before the end of the file, so its 8192 bytes would run past
         // the end.
         write_then_patch(f, l, [](std::string& b) { patch_tag(b, TIFFTAG_STRIPOFFSETS, uint32_t(b.size() - 100)); });
     }},
    {"corrupt_lzw",
     [](const std::string& f) {
         const layout l = one_strip(COMPRESSION_LZW);
         write_then_patch(f, l, [](std::string& b) {
             uint32_t ifd;
             std::memcpy(&ifd, &b[4], 4);
             std::fill(b.begin() + 8, b.begin() + ifd, '\xFF');  // the strip lies between header and directory
         });
     }},
    {"missing_strips",
     [](const std::string& f) {
         // A 4096 x 4096 header with only the first strip written.
         TIFF* tif = TIFFOpen(f.c_str(), "w");
         TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4096);
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4096);
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
         // One row of 4096 two-byte samples.
         std::vector<unsigned char> row(8192, 1);
         // Only strip 0 of the 4096 declared strips is written.
         TIFFWriteEncodedStrip(tif, 0, row.data(), tmsize_t(row.size()));
         TIFFClose(tif);
     }},
    {"size_bigger_than_the_data",
     [](const std::string& f) {
         const layout l = one_strip(COMPRESSION_ADOBE_DEFLATE);
         write_then_patch(f, l, [](std::string& b) {
             // The deflated data holds 64 rows, but the tags now claim 8192.
             patch_tag(b, TIFFTAG_IMAGELENGTH, 8192);
             patch_tag(b, TIFFTAG_ROWSPERSTRIP, 8192);
         });
     }},
    {"absurd_size",
     [](const std::string& f) {
         layout l = layout_of(vek::sample_format::u8);
         l.width = 1;
         l.height = 1;
         write_then_patch(f, l, [](std::string& b) {
             // The tags now claim 60000 x 60000 one-byte pixels, about 3.6e9 bytes, in a file
             // holding one pixel.
             patch_tag(b, TIFFTAG_IMAGEWIDTH, 60000);
             patch_tag(b, TIFFTAG_IMAGELENGTH, 60000);
             patch_tag(b, TIFFTAG_ROWSPERSTRIP, 60000);
         });
     }},
    {"not_a_tiff", [](const std::string& f) { lumeter_test::write_file(f, "P5\n2 2\n255\nabcd"); }},
    {"empty", [](const std::string& f) { lumeter_test::write_file(f, ""); }},
    {"missing", [](const std::string&) {}},
};

void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }

class TiffRefuses : public ::testing::TestWithParam<refusal> {};

TEST_P(TiffRefuses, WithNullAndALogRecord) {
    temp_dir dir;
    const std::string file = dir.file(std::string(GetParam().name) + ".tif");
    GetParam().make(file);
    // Log and standard error are captured only around the read, so output from making the fixture
    // is not checked.
    log_capture log;
    ::testing::internal::CaptureStderr();
    std::unique_ptr<vek::raw_image> raw = registry().read_raw(file);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(err, "");
    bool named = false;
    for (const vek::log_entry& e : log.records())
        if (e.level <= 2 && e.text.find(file) != std::string::npos) named = true;
    EXPECT_TRUE(named) << ::testing::PrintToString(log.texts());
}

INSTANTIATE_TEST_SUITE_P(Files, TiffRefuses, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<refusal>& info) { return std::string(info.param.name); });

TEST(TiffRead, DirectoryBeforeThePixelsReads) {
    // The untruncated form of "truncated_in_the_pixels" is a good file.
    temp_dir dir;
    const std::string file = dir.file("first.tif");
    const layout l = one_strip();
    write_then_patch(file, l, directory_first);
    std::unique_ptr<vek::raw_image> raw = registry().read_raw(file);
    ASSERT_NE(raw, nullptr);
    // Every sample holds the two 0x5A bytes, 0x5A5A = 23130.
    EXPECT_EQ(raw->values, std::vector<float>(64 * 64, float(0x5A5A)));
}

TEST(TiffRead, RefusalNamesTheReason) {
    temp_dir dir;
    const std::string file = dir.file("rgb.tif");
    // Relies on refusals[0] being the RGB case.
    refusals[0].make(file);
    log_capture log;
    ASSERT_EQ(registry().read_raw(file), nullptr);
    bool reason = false;
    for (const std::string& t : log.texts())
        if (t.find("3 samples per pixel") != std::string::npos) reason = true;
    EXPECT_TRUE(reason) << ::testing::PrintToString(log.texts());
}

TEST(TiffRead, LibtiffWarningsGoToTheLogNotToStandardError) {
    // An unknown private tag makes libtiff warn while reading the directory.
    temp_dir dir;
    const std::string file = dir.file("warn.tif");
    layout l = layout_of(vek::sample_format::u8);
    write_then_patch(file, l, [](std::string& bytes) {
        // Renumber the last entry (the sample format, which defaults to what
        // it says) to a tag nobody knows.
        uint32_t ifd;
        std::memcpy(&ifd, &bytes[4], 4);
        uint16_t entries;
        std::memcpy(&entries, &bytes[ifd], 2);
        // The last entry sits at index entries - 1.
        const size_t at = ifd + 2 + size_t(entries - 1) * 12;
        uint16_t tag;
        std::memcpy(&tag, &bytes[at], 2);
        // libtiff writes entries in ascending tag order and the sample format is the highest tag
        // this layout sets, so it must be last; the assert stops the test if that changes.
        ASSERT_EQ(tag, TIFFTAG_SAMPLEFORMAT);
        const uint16_t unknown = 65000;
        std::memcpy(&bytes[at], &unknown, 2);
    });

    log_capture log;
    ::testing::internal::CaptureStderr();
    std::unique_ptr<vek::raw_image> raw = registry().read_raw(file);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(raw, nullptr);  // a warning, not a failure; sample format defaults to unsigned
    bool logged = false;
    for (const std::string& t : log.texts())
        if (t.find("libtiff") != std::string::npos && t.find("65000") != std::string::npos) logged = true;
    EXPECT_TRUE(logged) << ::testing::PrintToString(log.texts());
}

TEST(TiffRead, SeveralThreadsAtOnce) {
    // The worker thread reads images while the window thread may read too;
    // failures of one thread must not leak into the other's results or log.
    temp_dir dir;
    layout l = layout_of(vek::sample_format::u16);
    l.compression = COMPRESSION_LZW;
    const std::vector<float> values = test_values(vek::sample_format::u16, size_t(l.width) * l.height);
    const std::string good = dir.file("good.tif");
    write_tiff(good, l, packed(values, vek::sample_format::u16));
    const std::string bad = dir.file("bad.tif");
    // The first 100 bytes of the good file, which cannot hold a whole image, so every read of it
    // must fail.
    lumeter_test::write_file(bad, lumeter_test::read_file(good).substr(0, 100));

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Each thread alternates good and bad reads, shifted by its index, so at any time
                // some threads read each file.
                const bool read_good = (i + t) % 2 == 0;
                std::unique_ptr<vek::raw_image> raw = registry().read_raw(read_good ? good : bad);
                // A good read must give exactly the written values and a bad one must give null;
                // anything else is counted.
                if (read_good ? (!raw || raw->values != values) : raw != nullptr) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TiffRegistry, OffersTifAndTiffForReadingAndWriting) {
    const std::vector<std::string> read = registry().getSupportedExtensionsRead();
    const std::vector<std::string> write = registry().getSupportedExtensionsWrite();
    for (const auto* list : {&read, &write}) {
        // Each list is flat pairs of a format name followed by an extension, so its size must be
        // even.
        ASSERT_EQ(list->size() % 2, 0u);
        bool tif = false, tiff = false;
        for (size_t i = 0; i < list->size(); i += 2) {
            if ((*list)[i] == "TIFF" && (*list)[i + 1] == "tif") tif = true;
            if ((*list)[i] == "TIFF" && (*list)[i + 1] == "tiff") tiff = true;
        }
        EXPECT_TRUE(tif && tiff) << ::testing::PrintToString(*list);
    }
}

}  // namespace
