// The image record: parts, accessors, copies, display settings and vectors.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "image.h"
#include "image_fixtures.h"

namespace {

using lumeter_test::elements;
using vek::image;
using vek::size2d;

// An image cannot be copy-assigned with `=`, so a deep copy of every bitmap, the settings and the
// vectors happens only where `assign` or the explicit copy constructor is written out.
static_assert(!std::is_copy_assignable_v<image>, "images copy only through assign or the explicit copy");
// The copy constructor must be explicit, so passing or returning an image by value never copies
// its bitmaps unnoticed.
static_assert(!std::is_convertible_v<const image&, image>, "no implicit deep copies of images");

// Runs `f` and returns the `vek::GenericError` it throws, so a whole table of errors can be
// collected before any field is checked.
template <class F>
vek::GenericError caught(F f) {
    try {
        f();
    } catch (const vek::GenericError& e) {
        return e;
    }
    // When `f` throws nothing, this records a non-fatal failure and lets the test go on.
    ADD_FAILURE() << "no error";
    // The error returned here has empty strings and zero numbers, so the row is still built and
    // each check on it fails as well.
    return vek::GenericError("", 0, "", 0);
}

TEST(Image, NewImageIsEmpty) {
    image img;
    EXPECT_EQ(img.size(), size2d(0, 0));
    EXPECT_FALSE(img.has_field() || img.has_bkgr() || img.has_roi() || img.has_fashion() || img.has_vectors());
    EXPECT_EQ(img.info.get_name(), "Unnamed");
    // A fresh record's info starts at type 5, mode 1 and a second parameter of 1.0; `flags` start
    // with the first clear and the third set.
    EXPECT_EQ(img.info.type, 5);
    EXPECT_EQ(img.info.mode, 1);
    EXPECT_EQ(img.info.params[1], 1.0);
    EXPECT_FALSE(img.flags[0]);
    EXPECT_TRUE(img.flags[2]);
    // The record's own name is separate from the info name: it stays empty while the info already
    // reads "Unnamed".
    EXPECT_EQ(img.get_name(), "");
}

TEST(Image, AbsentPartsRaiseAlgoErrorAtTheirLines) {
    image img;
    const image& cimg = img;
    struct row {
        const char* name;
        vek::GenericError error;
        int line;
    };
    // Each absent part, through the mutable or the const accessor, must throw rather than create
    // it. The expected number is the position of the throwing statement in image.h, so moving that
    // code changes what this table must hold.
    const row rows[] = {
        {"get_field", caught([&] { img.get_field(); }), 335},
        {"get_bkgr", caught([&] { img.get_bkgr(); }), 343},
        {"get_roi", caught([&] { img.get_roi(); }), 351},
        {"const get_field", caught([&] { cimg.get_field(); }), 359},
        {"const get_bkgr", caught([&] { cimg.get_bkgr(); }), 367},
        {"const get_roi", caught([&] { cimg.get_roi(); }), 375},
        {"const get_vectors", caught([&] { cimg.get_vectors(); }), 389},
    };
    // Every throw carries the same code 6, message and file name; only the recorded position tells
    // the accessors apart.
    for (const row& t : rows) {
        EXPECT_EQ(t.error.line, t.line) << t.name;
        EXPECT_EQ(t.error.code, 6) << t.name;
        EXPECT_STREQ(t.error.msg, "Algorithm error!") << t.name;
        EXPECT_STREQ(t.error.file, "image.h") << t.name;
    }
}

TEST(Image, ResizeGivesNamedClearedBitmaps) {
    image img;
    img.resize(4, 3);
    EXPECT_EQ(img.size(), size2d(4, 3));
    EXPECT_EQ(img.dim(0), 4);
    EXPECT_EQ(img.dim(1), 3);
    // Asking for a dimension past the two of a flat image gives 0, not an error.
    EXPECT_EQ(img.dim(2), 0);
    EXPECT_EQ(img.get_field()->get_name(), "field");
    EXPECT_EQ(img.get_bkgr()->get_name(), "bkgr");
    EXPECT_EQ(img.get_roi()->get_name(), "ROI");
    EXPECT_EQ(elements(*img.get_field()), std::vector<float>(12, 0.0f));
    EXPECT_EQ(elements(*img.get_bkgr()), std::vector<unsigned char>(12, 0));
    // A new region of interest has every pixel set to 1, while the background mask and the field
    // start at zero.
    EXPECT_EQ(elements(*img.get_roi()), std::vector<unsigned char>(12, 1));
}

TEST(Image, ResizeFromSizePairAndDims) {
    image img;
    img.resize(size2d(2, 5));
    EXPECT_EQ(img.size(), size2d(2, 5));
    // A dims vector with only a width gives a height of 0, yet the field bitmap is still created.
    img.resize(std::vector<int32_t>{7});
    EXPECT_EQ(img.size(), size2d(7, 0));
    EXPECT_TRUE(img.has_field());
}

TEST(Image, InitOnlyTheAskedParts) {
    image img;
    // The three flags choose field, background and region in that order, and the last argument
    // becomes `info.type`; here the background is left out.
    img.init(3, 2, true, false, true, 9);
    EXPECT_TRUE(img.has_field());
    EXPECT_FALSE(img.has_bkgr());
    EXPECT_TRUE(img.has_roi());
    EXPECT_EQ(img.info.type, 9);
    EXPECT_EQ(img.get_field()->size(), size2d(3, 2));
}

TEST(Image, InitFreesThePartsHeldBefore) {
    // Under the leak checker this fails when init loses the old parts.
    image img;
    img.resize(4, 4);
    img.set_range(1, 2);
    img.get_vectors();
    // Asking only for field and background drops the region, the display settings and the vectors
    // made above. Keeping any of them across init would show up as a leak.
    img.init(2, 2, true, true, false);
    EXPECT_FALSE(img.has_fashion());
    EXPECT_FALSE(img.has_vectors());
    EXPECT_FALSE(img.has_roi());
    EXPECT_EQ(img.get_field()->size(), size2d(2, 2));
}

TEST(Image, NegativeSizeIsRefusedAndChangesNothing) {
    image img;
    img.resize(2, 2);
    // Both calls fail on the size check before anything is freed, so the 2 x 2 parts made above
    // remain.
    EXPECT_THROW(img.init(-1, 2, true, true, true), vek::DimError);
    EXPECT_THROW(img.init(3, -2, false, false, false), vek::DimError);
    EXPECT_EQ(img.size(), size2d(2, 2));
    EXPECT_TRUE(img.has_roi());
}

TEST(Image, FreePartsKeepsSizeInfoAndMarkers) {
    image img;
    img.resize(2, 2);
    img.info.set_name("a.tif");
    img.markers.add(1, 1, 1, 0);
    img.set_range(0, 1);
    // Only the bitmaps and display settings go: the size, the info and the markers stay, so the
    // record still describes an image without its pixels.
    img.free_parts();
    EXPECT_FALSE(img.has_field() || img.has_bkgr() || img.has_roi() || img.has_fashion());
    EXPECT_EQ(img.size(), size2d(2, 2));
    EXPECT_EQ(img.info.get_name(), "a.tif");
    EXPECT_EQ(img.markers.count(), 1);
}

TEST(Image, CopyIsDeepAndTakesRangeAsLimits) {
    std::unique_ptr<image> src(lumeter_test::new_image(2, 1, {1, 2}, {0, 1}, {1, 0}));
    src->get_field()->set_name("wind_off_sens");
    src->info.set_name("/p/a.tif");
    src->info.type = 3;
    src->info.params[4] = 8.5;
    src->markers.set_name("a.mrk");
    src->markers.add(1, 0, 1, 0);
    src->set_name("own");
    src->flags[0] = true;
    vek::imageFashion* f = src->get_fashion();
    f->set_range(2, 5);
    f->set_limits(0, 9);
    f->zoom = 2.0;
    f->channel = 2;
    src->get_vectors()->component1.resize(1, 1);
    src->get_vectors()->component1.values.fill(4.0);
    src->get_vectors()->grid_step[0] = 3.0f;

    // The copy gets new buffers with equal values (checked by the pointer comparison just below),
    // and copies the info, the markers, the settings and the vectors.
    image copy(*src);
    EXPECT_NE(copy.get_field(), src->get_field());
    EXPECT_EQ(elements(*copy.get_field()), (std::vector<float>{1, 2}));
    EXPECT_EQ(elements(*copy.get_bkgr()), (std::vector<unsigned char>{0, 1}));
    EXPECT_EQ(elements(*copy.get_roi()), (std::vector<unsigned char>{1, 0}));
    EXPECT_EQ(copy.get_field()->get_name(), "wind_off_sens");
    EXPECT_EQ(copy.info.get_name(), "/p/a.tif");
    EXPECT_EQ(copy.info.type, 3);
    EXPECT_EQ(copy.info.params[4], 8.5);
    EXPECT_EQ(copy.markers.get_name(), "a.mrk");
    EXPECT_EQ(copy.markers.count(), 1);
    EXPECT_EQ(copy.get_name(), "");  // own name not copied
    EXPECT_FALSE(copy.flags[0]);     // flags not copied
    ASSERT_TRUE(copy.has_fashion());
    // The copy's settings are rebuilt from the source range 2..5, which becomes the limits too.
    // The source limits 0..9, zoom 2 and channel 2 give way to the defaults 1.0 and -1.
    EXPECT_EQ(copy.get_fashion()->range.min, 2);
    EXPECT_EQ(copy.get_fashion()->range.max, 5);
    EXPECT_EQ(copy.get_fashion()->limits.min, 2);
    EXPECT_EQ(copy.get_fashion()->limits.max, 5);
    EXPECT_EQ(copy.get_fashion()->zoom, 1.0);
    EXPECT_EQ(copy.get_fashion()->channel, -1);
    ASSERT_TRUE(copy.has_vectors());
    EXPECT_EQ(copy.get_vectors()->component1.values.get(0, 0), 4.0);
    EXPECT_EQ(copy.get_vectors()->grid_step[0], 3.0f);
}

TEST(Image, CopyWithoutRegionHasNoRegion) {
    image src;
    src.init(2, 2, true, true, false);
    image copy(src);
    EXPECT_TRUE(copy.has_field());
    EXPECT_TRUE(copy.has_bkgr());
    EXPECT_FALSE(copy.has_roi());
    EXPECT_FALSE(copy.has_fashion());
    EXPECT_FALSE(copy.has_vectors());
}

TEST(Image, AssignOverPartsFreesThemAndSelfAssignKeepsAll) {
    std::unique_ptr<image> a(lumeter_test::new_image(2, 1, {1, 2}));
    std::unique_ptr<image> b(lumeter_test::new_image(3, 1, {7, 8, 9}));
    a->set_range(0, 1);
    // `a` takes `b`'s 3 x 1 size and values; its own display settings are freed, not carried over.
    a->assign(*b);
    EXPECT_EQ(a->size(), size2d(3, 1));
    EXPECT_FALSE(a->has_fashion());
    EXPECT_EQ(elements(*a->get_field()), (std::vector<float>{7, 8, 9}));
    // Assigning an image to itself must leave its buffers intact, not free them and then read from
    // them.
    b->assign(*b);
    EXPECT_EQ(elements(*b->get_field()), (std::vector<float>{7, 8, 9}));
}

TEST(Image, AssignBitmaps) {
    vek::imageBitmaps src;
    src.field.create(size2d(2, 1));
    src.field.set(0, 0, 5.0f);
    src.field.set(1, 0, 6.0f);
    src.field.set_name("frame");
    src.bkgr.create(size2d(2, 1));
    src.bkgr.fill(0);
    src.roi.create(size2d(2, 1));
    src.roi.fill(1);
    image img;
    img.assign_bitmaps(src);
    EXPECT_EQ(img.size(), size2d(2, 1));
    EXPECT_EQ(elements(*img.get_field()), (std::vector<float>{5, 6}));
    EXPECT_EQ(img.get_field()->get_name(), "frame");
    // Even though `src` owns its buffers, the image ends up owning its own field bitmap, and the
    // name set on the source field travels with it.
    EXPECT_TRUE(img.get_field()->is_owned());
}

TEST(Image, AssignBitmapsRefusesMasksOfAnotherSize) {
    vek::imageBitmaps src;
    src.field.create(size2d(2, 2));
    src.bkgr.create(size2d(2, 2));
    src.roi.create(size2d(1, 2));
    image img;
    img.resize(1, 1);
    // The 1 x 2 region does not match the 2 x 2 field, so the call throws and the image keeps its
    // 1 x 1 size.
    EXPECT_THROW(img.assign_bitmaps(src), vek::DimError);
    EXPECT_EQ(img.size(), size2d(1, 1));
}

TEST(Image, MemSizeCountsOwnNameAndBitmaps) {
    image img;
    img.resize(2, 2);
    // Each bitmap counts its name length plus its bytes: "field" 5 + 4 floats × 4 = 21, "bkgr" 4 +
    // 4 = 8, "ROI" 3 + 4 = 7, for 36 in all.
    EXPECT_EQ(img.mem_size(), (5 + 16) + (4 + 4) + (3 + 4));
    img.set_name("ab");
    img.init(2, 2, true, false, false);
    // With the own name "ab" and only the field left, the count is 2 + 5 + 16 = 23.
    EXPECT_EQ(img.mem_size(), 2 + 5 + 16);
}

TEST(Image, SetRangeCreatesSettingsThenChangesTheRangeOnly) {
    image img;
    // The first call creates the settings with range and limits both 1..2; the `valueRange` call
    // after it replaces the range and leaves the limits at 1..2.
    img.set_range(1, 2);
    ASSERT_TRUE(img.has_fashion());
    EXPECT_EQ(img.get_fashion()->range.min, 1);
    EXPECT_EQ(img.get_fashion()->limits.max, 2);
    img.set_range(vek::valueRange(3, 4));
    EXPECT_EQ(img.get_fashion()->range.min, 3);
    EXPECT_EQ(img.get_fashion()->range.max, 4);
    EXPECT_EQ(img.get_fashion()->limits.min, 1);
    EXPECT_EQ(img.get_fashion()->limits.max, 2);
}

TEST(Image, GetFashionComputesFromTheCountingPixels) {
    // The third pixel, 100, is marked 1 in the background mask and left out, so the range is -2..4
    // rather than -2..100.
    std::unique_ptr<image> img(lumeter_test::new_image(3, 1, {4, -2, 100}, {0, 0, 1}));
    vek::imageFashion* f = img->get_fashion();
    EXPECT_EQ(f->range.min, -2);
    EXPECT_EQ(f->range.max, 4);
    EXPECT_EQ(f->limits.max, 4);
    EXPECT_EQ(img->get_fashion(), f);  // computed once
}

TEST(Image, ComputeFashionOfAnEmptyImageGivesTheSentinels) {
    image img;
    img.compute_fashion();
    // These are the largest finite double and its negative, which remain when no pixel is counted,
    // so min ends above max.
    EXPECT_EQ(img.get_fashion()->range.min, 1.7976931348623157e308);
    EXPECT_EQ(img.get_fashion()->range.max, -1.7976931348623157e308);
}

TEST(Image, SetFashionOwnershipAndTheSamePointerAgain) {
    image img;
    vek::imageFashion outside(0, 1);
    // With ownership off, dropping the settings only lets go of the pointer and `outside` keeps
    // its values.
    img.set_fashion(&outside, false);
    img.drop_fashion();  // not owned: outside survives
    EXPECT_EQ(outside.range.max, 1);
    auto* owned = new vek::imageFashion(2, 3);
    img.set_fashion(owned, true);
    // Passing the pointer already held must not free it first, or the settings read next would be
    // gone.
    img.set_fashion(owned, true);  // the same settings again: kept, not freed
    EXPECT_EQ(img.get_fashion()->range.max, 3);
    img.reset_fashion(5, 6);
    EXPECT_EQ(img.get_fashion()->range.min, 5);
}

TEST(ImageFashion, CloneKeepsTheRangeAlone) {
    vek::imageFashion f(vek::valueRange(1, 2));
    f.set_limits(-5, 5);
    f.set_paint_range(0.5, 1.5);
    f.zoom = 4;
    f.channel = 1;
    f.reserved_a = 7;
    std::unique_ptr<vek::imageFashion> c = f.clone();
    // The clone takes the paint range 0.5..1.5 as both its range and its limits, and resets zoom,
    // channel and the reserved fields to their defaults.
    EXPECT_EQ(c->range.min, 0.5);
    EXPECT_EQ(c->limits.min, 0.5);
    EXPECT_EQ(c->limits.max, 1.5);
    EXPECT_EQ(c->zoom, 1.0);
    EXPECT_EQ(c->channel, -1);
    EXPECT_EQ(c->reserved_a, 0.0);
    EXPECT_EQ(c->reserved_b, 1.0);
    EXPECT_EQ(c->reserved_pair[1], 1);
}

TEST(VectorField, ClearTouchesTheThirdComponentOnly) {
    image img;
    img.resize(2, 1);
    vek::vectorField* v = img.get_vectors();
    EXPECT_EQ(img.get_vectors(), v);  // created once
    v->component1.resize(2, 1);
    v->component1.values.fill(5.0);
    v->component1.bkgr.fill(0);
    v->component2.resize(2, 1);
    v->component2.values.fill(6.0);
    v->component3.resize(2, 1);
    v->component3.values.fill(7.0);
    v->component3.bkgr.fill(0);
    v->grid_step[0] = 2.0f;
    // Only the third component is cleared, its values to 0 and its mask to 1; the first two
    // components and the grid step keep what was set.
    img.clear_values();
    EXPECT_EQ(elements(v->component3.values), (std::vector<double>{0, 0}));
    EXPECT_EQ(elements(v->component3.bkgr), (std::vector<unsigned char>{1, 1}));
    EXPECT_EQ(elements(v->component1.values), (std::vector<double>{5, 5}));
    EXPECT_EQ(elements(v->component1.bkgr), (std::vector<unsigned char>{0, 0}));
    EXPECT_EQ(elements(v->component2.values), (std::vector<double>{6, 6}));
    EXPECT_EQ(v->grid_step[0], 2.0f);
    img.drop_vectors();
    EXPECT_FALSE(img.has_vectors());
}

TEST(VectorField, UvPairsFillOneElement) {
    // Two floats share the eight bytes of one double, so a u,v pair fits one element of a double
    // bitmap.
    const double d = vek::pack_uv(1.5f, -2.25f);
    float u = 0;
    float v = 0;
    vek::unpack_uv(d, u, v);
    EXPECT_EQ(u, 1.5f);
    EXPECT_EQ(v, -2.25f);
    float raw[2];
    // `memcpy` reads the double's bytes as two floats without breaking aliasing rules.
    std::memcpy(raw, &d, sizeof d);
    EXPECT_EQ(raw[0], 1.5f);  // u in the first four bytes
}

// The source shows the target's display settings or views its buffers: the
// copy reads all of it before the target lets go of anything.
TEST(Image, AssignFromAnImageThatSharesTheTargetsParts) {
    enum shared { fashion, field, bkgr, roi };
    for (shared what : {fashion, field, bkgr, roi}) {
        SCOPED_TRACE(what);
        std::unique_ptr<image> b(lumeter_test::new_image(3, 1, {1, 2, 3}, {0, 1, 0}, {1, 1, 0}));
        b->reset_fashion(2, 5);
        std::unique_ptr<image> a(lumeter_test::new_image(3, 1, {7, 8, 9}));
        a->get_fashion();
        switch (what) {
            case fashion:
                // `a` shows `b`'s settings without owning them, so copying `a` into `b` reads
                // settings that `b` itself holds.
                a->set_fashion(b->get_fashion(), false);
                break;
            case field:
                // `a`'s field becomes a non-owning view of `b`'s buffer, so `b` must read those
                // values before it frees or rewrites its own field.
                a->get_field()->release();
                a->get_field()->create(size2d(3, 1), b->get_field()->get_data(), false);
                break;
            case bkgr:
                a->get_bkgr()->release();
                a->get_bkgr()->create(size2d(3, 1), b->get_bkgr()->get_data(), false);
                break;
            case roi:
                a->get_roi()->release();
                a->get_roi()->create(size2d(3, 1), b->get_roi()->get_data(), false);
                break;
        }
        b->assign(*a);
        // b's own parts where a showed them, a's otherwise.
        using bytes = std::vector<unsigned char>;
        const std::vector<float> values = what == field ? std::vector<float>{1, 2, 3} : std::vector<float>{7, 8, 9};
        // `a` was made with field values only, so its background reads all 0 and its region all 1.
        const bytes mask = what == bkgr ? bytes{0, 1, 0} : bytes{0, 0, 0};
        const bytes region = what == roi ? bytes{1, 1, 0} : bytes{1, 1, 1};
        EXPECT_EQ(elements(*b->get_field()), values);
        EXPECT_EQ(elements(*b->get_bkgr()), mask);
        EXPECT_EQ(elements(*b->get_roi()), region);
        ASSERT_TRUE(b->has_fashion());
        // Outside the shared-settings case, `b` takes `a`'s settings computed earlier from 7, 8,
        // 9.
        EXPECT_EQ(b->get_fashion()->range.min, what == fashion ? 2 : 7);
        EXPECT_EQ(b->get_fashion()->range.max, what == fashion ? 5 : 9);
        // Clears `a`'s pointer to the settings before both images are destroyed.
        a->drop_fashion();
    }
}

// The record's bitmaps view the image's own, at its size or at another (its
// top row): the image takes their values as they were.
TEST(Image, AssignBitmapsFromViewsOfItsOwnBitmaps) {
    // With 2 rows the views cover the whole image; with 1 row they cover its top row, and the
    // image shrinks to 2 x 1 holding the first two values of each bitmap.
    for (int rows : {2, 1}) {
        SCOPED_TRACE(rows);
        std::unique_ptr<image> img(lumeter_test::new_image(2, 2, {1, 2, 3, 4}, {0, 1, 1, 0}, {1, 0, 1, 1}));
        img->get_field()->set_name("wind_on");
        vek::imageBitmaps views;
        views.field.create(size2d(2, rows), img->get_field()->get_data(), false);
        views.field.set_name("wind_on");
        views.bkgr.create(size2d(2, rows), img->get_bkgr()->get_data(), false);
        views.roi.create(size2d(2, rows), img->get_roi()->get_data(), false);
        img->assign_bitmaps(views);
        EXPECT_EQ(img->size(), size2d(2, rows));
        const std::vector<float> values = {1, 2, 3, 4};
        const std::vector<unsigned char> mask = {0, 1, 1, 0}, region = {1, 0, 1, 1};
        const auto n = std::size_t(2 * rows);
        EXPECT_EQ(elements(*img->get_field()), std::vector<float>(values.begin(), values.begin() + n));
        EXPECT_EQ(elements(*img->get_bkgr()), std::vector<unsigned char>(mask.begin(), mask.begin() + n));
        EXPECT_EQ(elements(*img->get_roi()), std::vector<unsigned char>(region.begin(), region.begin() + n));
        EXPECT_EQ(img->get_field()->get_name(), "wind_on");
        EXPECT_TRUE(img->get_field()->is_owned());
    }
}

// A vector field whose components view another component of the target.
TEST(VectorField, AssignFromComponentsThatViewTheTarget) {
    vek::vectorField target;
    target.component1.resize(2, 1);
    target.component1.values.set(0, 0, 1.5);
    target.component1.values.set(1, 0, 2.5);
    target.component1.bkgr.fill(0);
    vek::vectorField source;
    source.component1.resize(3, 1);
    source.component1.values.fill(9.0);
    source.component1.bkgr.fill(1);
    // `source`'s second component views `target`'s first, which the assignment overwrites with 9s;
    // `component2` must still end up with 1.5 and 2.5, so it is read before that.
    source.component2.values.create(size2d(2, 1), target.component1.values.get_data(), false);
    source.component2.bkgr.create(size2d(2, 1), target.component1.bkgr.get_data(), false);
    target.assign(source);
    EXPECT_EQ(elements(target.component1.values), (std::vector<double>{9, 9, 9}));
    EXPECT_EQ(elements(target.component2.values), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(elements(target.component2.bkgr), (std::vector<unsigned char>{0, 0}));
}

}  // namespace
