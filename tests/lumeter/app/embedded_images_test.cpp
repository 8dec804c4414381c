/*
 * Checks the pictures built into the program, as find_embedded_image, EmbeddedImageFactory and
 * embedded_pixmap hand them out. The table of pictures drives two tests: each name must be found
 * in the size, depth, palette and alpha its form requires, and no name may appear twice. Each
 * cursor picture is checked against its mask pixel by pixel. Lookups must match a name exactly,
 * and the factory must return its kept image on a second request, while a direct lookup decodes a
 * separate one.
 */
#include "embedded_images.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every picture the program's windows ask for, with the form it comes in.
enum class form { toolbar, cursor, marker, fn, window };

// name is the exact key given to find_embedded_image; kind chooses which checks the first test
// applies to the image found.
struct picture {
    const char* name;
    form kind;
};

// Every mask is listed as a cursor, even where its picture is not: mark_08_01.png is a marker but
// mark_08_01_mask.png must still be a 1-bit, two-colour 32x32 image.
const picture pictures[] = {
    {"button_ok.png", form::toolbar},        {"configure.png", form::toolbar},
    {"draw_vectors.png", form::toolbar},     {"exit.png", form::toolbar},
    {"fileopen.png", form::toolbar},         {"fileopendark.png", form::toolbar},
    {"filesave.png", form::toolbar},         {"filesaveas.png", form::toolbar},
    {"fn.png", form::fn},                    {"graph.png", form::toolbar},
    {"graph_draw_cur.png", form::cursor},    {"graph_draw_cur_mask.png", form::cursor},
    {"help.png", form::toolbar},             {"info.png", form::toolbar},
    {"marker_add.png", form::toolbar},       {"marker_close.png", form::toolbar},
    {"marker_del.png", form::toolbar},       {"marker_edit.png", form::toolbar},
    {"marker_move.png", form::toolbar},      {"marker_open.png", form::toolbar},
    {"marker_revise.png", form::toolbar},    {"marker_revise_all.png", form::toolbar},
    {"marker_save.png", form::toolbar},      {"marker_toggle.png", form::toolbar},
    {"mark_08_01.png", form::marker},        {"mark_08_01_mask.png", form::cursor},
    {"mark_add_cur.png", form::cursor},      {"mark_add_cur_mask.png", form::cursor},
    {"mark_del_cur.png", form::cursor},      {"mark_del_cur_mask.png", form::cursor},
    {"mark_edit_cur.png", form::cursor},     {"mark_edit_cur_mask.png", form::cursor},
    {"mark_move_cur.png", form::cursor},     {"mark_move_cur_mask.png", form::cursor},
    {"mark_rev_cur.png", form::cursor},      {"mark_rev_cur_mask.png", form::cursor},
    {"Lumeter.png", form::window},           {"openterm.png", form::toolbar},
    {"openterm2.png", form::toolbar},        {"player_fwd.png", form::toolbar},
    {"player_rew.png", form::toolbar},       {"probe.png", form::toolbar},
    {"Quorvel.png", form::window},           {"stop.png", form::toolbar},
    {"thumbnail.png", form::toolbar},        {"viewmag+.png", form::toolbar},
    {"viewmag-.png", form::toolbar},         {"viewmag1.png", form::toolbar},
    {"zoom_in.png", form::cursor},           {"zoom_in_mask.png", form::cursor},
    {"zoom_out.png", form::cursor},          {"zoom_out_mask.png", form::cursor},
};

TEST(EmbeddedImages, EveryPictureAskedForIsThereInItsForm) {
    for (const picture& p : pictures) {
        // SCOPED_TRACE adds the picture's name to every failure in this pass, and ASSERT_FALSE
        // ends the test at the first missing picture.
        SCOPED_TRACE(p.name);
        QImage image = find_embedded_image(QString::fromUtf8(p.name));
        ASSERT_FALSE(image.isNull());
        switch (p.kind) {
            case form::toolbar:
                EXPECT_EQ(image.size(), QSize(22, 22));
                EXPECT_TRUE(image.hasAlphaChannel());
                break;
            case form::cursor:
                EXPECT_EQ(image.size(), QSize(32, 32));
                // A cursor picture or mask is monochrome: 1 bit per pixel, two palette colours, no
                // alpha.
                EXPECT_EQ(image.depth(), 1);
                EXPECT_EQ(image.colorCount(), 2);
                EXPECT_FALSE(image.hasAlphaChannel());
                break;
            case form::marker:
                EXPECT_EQ(image.size(), QSize(32, 32));
                // A marker holds 8 bits per pixel but uses only two palette entries.
                EXPECT_EQ(image.depth(), 8);
                EXPECT_EQ(image.colorCount(), 2);
                break;
            case form::fn:
                EXPECT_EQ(image.size(), QSize(16, 16));
                EXPECT_EQ(image.depth(), 8);
                break;
            case form::window:
                EXPECT_EQ(image.size(), QSize(32, 32));
                EXPECT_FALSE(image.hasAlphaChannel());
                break;
        }
    }
}

TEST(EmbeddedImages, CursorsHaveDrawnPixelsInsideTheirMasks) {
    const char* cursors[] = {"zoom_in", "zoom_out", "mark_add_cur", "mark_del_cur", "mark_edit_cur",
                             "mark_move_cur", "mark_rev_cur", "graph_draw_cur", "mark_08_01"};
    for (const char* c : cursors) {
        SCOPED_TRACE(c);
        // Converting to RGB32 lets pixel() return comparable colours whether the source is 1-bit
        // or 8-bit.
        QImage picture = find_embedded_image(QString::fromUtf8(c) + ".png").convertToFormat(QImage::Format_RGB32);
        QImage mask = find_embedded_image(QString::fromUtf8(c) + "_mask.png").convertToFormat(QImage::Format_RGB32);
        int drawn = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (qGray(picture.pixel(x, y)) < 128) {
                    ++drawn;
                    EXPECT_LT(qGray(mask.pixel(x, y)), 128) << x << "," << y;
                }
        // Requiring more than 20 drawn pixels stops an empty or all-light picture from passing the
        // loop without being checked.
        EXPECT_GT(drawn, 20);
    }
}

TEST(EmbeddedImages, NamesAreComparedExactly) {
    EXPECT_FALSE(find_embedded_image(QStringLiteral("fileopen.png")).isNull());
    // Each entry differs from a stored name by case, a missing extension, a trailing blank or a
    // path prefix, or it is unknown or empty, and each must give a null image.
    const char* missing[] = {"FileOpen.png", "fileopen", "fileopen.png ", "nothing.png", "/fileopen.png",
                             "../embedded/fileopen.png", "images/fileopen.png", ""};
    for (const char* name : missing) EXPECT_TRUE(find_embedded_image(QString::fromUtf8(name)).isNull()) << name;
    EXPECT_TRUE(find_embedded_image(QString()).isNull());
}

TEST(EmbeddedImages, NoTwoPicturesShareAName) {
    std::set<std::string> names;
    // insert's second is false when the name is already in the set, so a repeated name fails and
    // is printed.
    for (const picture& p : pictures) EXPECT_TRUE(names.insert(p.name).second) << p.name;
}

TEST(EmbeddedImageFactory, InstalledAtStartAndDecodesEachPictureOnce) {
    // The program's factory must already be installed before this test builds its own.
    ASSERT_NE(embedded_image_factory(), nullptr);
    EmbeddedImageFactory factory;
    QImage first = factory.data(QStringLiteral("fileopen.png"));
    QImage second = factory.data(QStringLiteral("fileopen.png"));
    ASSERT_FALSE(first.isNull());
    // Equal cacheKey values mean the same image data, so the second call returned the stored image
    // instead of decoding again.
    EXPECT_EQ(first.cacheKey(), second.cacheKey()) << "the second answer is the kept image";
    // A direct lookup decodes on its own, so its cacheKey differs from the one the factory keeps.
    EXPECT_NE(find_embedded_image(QStringLiteral("fileopen.png")).cacheKey(), first.cacheKey());
    EXPECT_TRUE(factory.data(QString()).isNull());
    EXPECT_TRUE(factory.data(QStringLiteral("FileOpen.png")).isNull());
}

TEST(EmbeddedImageFactory, PixmapsComeFromTheFactory) {
    EXPECT_FALSE(embedded_pixmap(QStringLiteral("stop.png")).isNull());
    EXPECT_TRUE(embedded_pixmap(QStringLiteral("missing.png")).isNull());
}

}  // namespace
