// Image arithmetic: fills, image with image, with a raw frame, with a scalar.
#include "image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "image_fixtures.h"

namespace {

using lumeter_test::elements;
using vek::image;
using floats = std::vector<float>;
using bytes = std::vector<unsigned char>;
using img_ptr = std::unique_ptr<image>;

// Four pixels of a: valid inside the region, valid outside, background
// inside, background outside.
const bytes a_mask = {0, 0, 1, 1};
// Mask 0 marks a valid pixel and 1 background, while region 1 marks inside; index 0 is the only
// pixel both valid and inside, so in-region rows may change nothing else.
const bytes a_region = {1, 0, 1, 0};
// Every start value is 8, so each expected result shows its arithmetic directly, e.g. 8 + 2 = 10
// or 8 / 2 = 4.
const floats a_values = {8, 8, 8, 8};

// A one-row image; without a region when region is null.
img_ptr make(const floats& values, const bytes& mask, const bytes* region) {
    // The width is values.size(); mask and region are copied over it entry by entry, so neither
    // may be longer than values.
    auto img = std::make_unique<image>();
    // The last flag asks for a region only when one was passed, so rows without a region test the
    // whole-image path.
    img->init(int(values.size()), 1, true, true, region != nullptr);
    std::copy(values.begin(), values.end(), img->get_field()->get_data());
    std::copy(mask.begin(), mask.end(), img->get_bkgr()->get_data());
    if (region) std::copy(region->begin(), region->end(), img->get_roi()->get_data());
    return img;
}

using image_op = std::function<void(image&, const image&)>;

// One row of the image-with-image table: which operation, whether a gets a_region, b's values and
// mask, and a's values and mask expected afterwards.
struct image_row {
    const char* name;
    image_op op;
    bool with_region;
    floats b_values;
    bytes b_mask;
    floats values;  // a afterwards
    bytes mask;
};

// Each row builds fresh a and b, so no row sees another's result.
TEST(ImageArithmetic, ImageWithImageTable) {
    const floats b4 = {2, 2, 2, 2};
    const bytes b_valid = {0, 0, 0, 0};
    const bytes b_bg = {1, 1, 1, 1};
    // Traced case '/= by 0' without a region: b = {2,0,2,0}. Pixel 0 gives 8 / 2 = 4. Pixel 1
    // divides by zero, so it turns background and keeps 8. Pixels 2 and 3 were background already.
    // With a region the same operation marks only pixel 0 and leaves every value at 8.
    const image_row rows[] = {
        // With a region: only the valid pixel inside changes; b's mask plays no part.
        {"copy in region",
         [](image& a, const image& b) { vek::copy_values(a, b); },
         true,
         b4,
         b_bg,
         {2, 8, 8, 8},
         a_mask},
        {"+= in region", [](image& a, const image& b) { a += b; }, true, b4, b_bg, {10, 8, 8, 8}, a_mask},
        {"add_scaled in region",
         [](image& a, const image& b) { vek::add_scaled(a, b, 0.5f); },
         true,
         b4,
         b_valid,
         {9, 8, 8, 8},
         a_mask},
        {"-= in region", [](image& a, const image& b) { a -= b; }, true, b4, b_valid, {6, 8, 8, 8}, a_mask},
        {"*= in region", [](image& a, const image& b) { a *= b; }, true, b4, b_valid, {16, 8, 8, 8}, a_mask},
        {"/= in region", [](image& a, const image& b) { a /= b; }, true, b4, b_valid, {4, 8, 8, 8}, a_mask},
        {"/= by 0 in region",
         [](image& a, const image& b) { a /= b; },
         true,
         {0, 0, 0, 0},
         b_valid,
         {8, 8, 8, 8},
         {1, 0, 1, 1}},
        // Without a region: every valid pixel of both combines; background in
        // either operand ends as background with its value kept.
        {"copy", [](image& a, const image& b) { vek::copy_values(a, b); }, false, b4, b_valid, {2, 2, 8, 8}, a_mask},
        {"+=", [](image& a, const image& b) { a += b; }, false, b4, b_valid, {10, 10, 8, 8}, a_mask},
        {"+= with b background",
         [](image& a, const image& b) { a += b; },
         false,
         b4,
         {1, 0, 0, 0},
         {8, 10, 8, 8},
         {1, 0, 1, 1}},
        {"/= by 0", [](image& a, const image& b) { a /= b; }, false, {2, 0, 2, 0}, b_valid, {4, 8, 8, 8}, {0, 1, 1, 1}},
        {"-= all b background", [](image& a, const image& b) { a -= b; }, false, b4, b_bg, {8, 8, 8, 8}, {1, 1, 1, 1}},
    };
    for (const image_row& t : rows) {
        img_ptr a = make(a_values, a_mask, t.with_region ? &a_region : nullptr);
        // b never has a region; only a's region selects pixels.
        img_ptr b = make(t.b_values, t.b_mask, nullptr);
        t.op(*a, *b);
        EXPECT_EQ(elements(*a->get_field()), t.values) << t.name;
        EXPECT_EQ(elements(*a->get_bkgr()), t.mask) << t.name;
        EXPECT_EQ(elements(*b->get_field()), t.b_values) << t.name;  // b untouched
    }
}

// With one image as both operands each value simply doubles, 1 and 2 becoming 2 and 4, with no
// pixel counted twice.
TEST(ImageArithmetic, ImageWithItself) {
    img_ptr a = make({1, 2}, {0, 0}, nullptr);
    *a += *a;
    EXPECT_EQ(elements(*a->get_field()), (floats{2, 4}));
}

using scalar_op = std::function<void(image&, float)>;

// One row of the scalar table: the operation, its scalar s, whether a gets a_region, a's start
// values, and its values and mask expected afterwards.
struct scalar_row {
    const char* name;
    scalar_op op;
    float s;
    bool with_region;
    floats start;
    floats values;
    bytes mask;
};

TEST(ImageArithmetic, ImageWithScalarTable) {
    // threshold keeps values and turns valid pixels below s into background. With s = 10, the 5
    // goes background, the 10 stays valid, and 15 and 0 were background already by a_mask.
    // Division by 0 changes no value and marks each pixel it would touch as background.
    const scalar_row rows[] = {
        {"threshold",
         [](image& a, float s) { vek::threshold(a, s); },
         10,
         false,
         {5, 10, 15, 0},
         {5, 10, 15, 0},
         {1, 0, 1, 1}},
        {"clamp_max", [](image& a, float s) { vek::clamp_max(a, s); }, 4, false, {3, 5, 9, 9}, {3, 4, 9, 9}, a_mask},
        {"clamp_min", [](image& a, float s) { vek::clamp_min(a, s); }, 4, false, {3, 5, 1, 1}, {4, 5, 1, 1}, a_mask},
        {"set_values", [](image& a, float s) { vek::set_values(a, s); }, 7, false, a_values, {7, 7, 8, 8}, a_mask},
        {"+=", [](image& a, float s) { a += s; }, 1, false, a_values, {9, 9, 8, 8}, a_mask},
        {"-=", [](image& a, float s) { a -= s; }, 1, false, a_values, {7, 7, 8, 8}, a_mask},
        {"*=", [](image& a, float s) { a *= s; }, 2, false, a_values, {16, 16, 8, 8}, a_mask},
        {"/=", [](image& a, float s) { a /= s; }, 2, false, a_values, {4, 4, 8, 8}, a_mask},
        {"/= 0", [](image& a, float s) { a /= s; }, 0, false, a_values, a_values, {1, 1, 1, 1}},
        {"+= in region", [](image& a, float s) { a += s; }, 1, true, a_values, {9, 8, 8, 8}, a_mask},
        {"/= 0 in region", [](image& a, float s) { a /= s; }, 0, true, a_values, a_values, {1, 0, 1, 1}},
        {"threshold in region",
         [](image& a, float s) { vek::threshold(a, s); },
         100,
         true,
         a_values,
         a_values,
         {1, 0, 1, 1}},
    };
    for (const scalar_row& t : rows) {
        // Every row starts from a_mask, so pixels 2 and 3 begin as background.
        img_ptr a = make(t.start, a_mask, t.with_region ? &a_region : nullptr);
        t.op(*a, t.s);
        EXPECT_EQ(elements(*a->get_field()), t.values) << t.name;
        EXPECT_EQ(elements(*a->get_bkgr()), t.mask) << t.name;
    }
}

// Only 5 < 10 turns background; 10 equals the threshold and stays valid, so the comparison is
// strict.
TEST(ImageArithmetic, ThresholdOnAllValidPixels) {
    img_ptr a = make({5, 10, 15}, {0, 0, 0}, nullptr);
    vek::threshold(*a, 10);
    EXPECT_EQ(elements(*a->get_field()), (floats{5, 10, 15}));
    EXPECT_EQ(elements(*a->get_bkgr()), (bytes{1, 0, 0}));
}

// Both frames are 4x1, as wide as a: one holds the largest unsigned short, the other 0.5.
TEST(ImageArithmetic, RawFrameTable) {
    vek::bitmap<unsigned short> u16(vek::size2d(4, 1));
    u16.fill(65535);
    vek::bitmap<float> f32(vek::size2d(4, 1));
    f32.fill(0.5f);
    struct row {
        const char* name;
        std::function<void(image&)> op;
        bool with_region;
        floats values;
    };
    // '+= u16' gives 8 + 65535 = 65543 on the two valid pixels, a whole number a float holds
    // exactly; background pixels 2 and 3 keep 8 in every row.
    const row rows[] = {
        {"copy u16", [&](image& a) { vek::copy_values(a, u16); }, false, {65535, 65535, 8, 8}},
        {"copy float", [&](image& a) { vek::copy_values(a, f32); }, false, {0.5, 0.5, 8, 8}},
        {"+= u16", [&](image& a) { a += u16; }, false, {65543, 65543, 8, 8}},
        {"+= float", [&](image& a) { a += f32; }, false, {8.5, 8.5, 8, 8}},
        {"copy u16 in region", [&](image& a) { vek::copy_values(a, u16); }, true, {65535, 8, 8, 8}},
        {"+= float in region", [&](image& a) { a += f32; }, true, {8.5, 8, 8, 8}},
    };
    for (const row& t : rows) {
        img_ptr a = make(a_values, a_mask, t.with_region ? &a_region : nullptr);
        t.op(*a);
        EXPECT_EQ(elements(*a->get_field()), t.values) << t.name;
        EXPECT_EQ(elements(*a->get_bkgr()), a_mask) << t.name;  // frames never change the mask
    }
}

// 65535 fits a float's 24-bit significand, so the copy must give exactly 65535.0f with no
// rounding.
TEST(ImageArithmetic, LargestSixteenBitValueIsExact) {
    img_ptr a = make({0}, {0}, nullptr);
    vek::bitmap<unsigned short> frame(vek::size2d(1, 1));
    frame.fill(std::numeric_limits<unsigned short>::max());
    vek::copy_values(*a, frame);
    EXPECT_EQ(a->get_field()->get(0, 0), 65535.0f);
}

// A frame narrower than the image changes only the pixels it covers: the 2x1 frame adds 5 to turn
// {1,1,1} into {6,6,1}.
TEST(ImageArithmetic, SmallerFrameChangesItsPartLargerIsRefused) {
    img_ptr a = make({1, 1, 1}, {0, 0, 0}, nullptr);
    vek::bitmap<float> small(vek::size2d(2, 1));
    small.fill(5.0f);
    *a += small;
    EXPECT_EQ(elements(*a->get_field()), (floats{6, 6, 1}));
    vek::bitmap<float> large(vek::size2d(4, 1));
    large.fill(5.0f);
    // A frame wider or taller than the image throws IndexError, and the final check shows neither
    // throw changed a value.
    EXPECT_THROW(*a += large, vek::IndexError);
    vek::bitmap<unsigned short> tall(vek::size2d(1, 2));
    EXPECT_THROW(vek::copy_values(*a, tall), vek::IndexError);
    EXPECT_EQ(elements(*a->get_field()), (floats{6, 6, 1}));
}

// Sizes are checked before the first pixel is written, so both a and r keep their start values
// after the throw.
TEST(ImageArithmetic, ImagesOfDifferentSizesThrowBeforeAnyChange) {
    img_ptr a = make({1, 2, 3}, {0, 0, 0}, nullptr);
    img_ptr b = make({1, 2}, {0, 0}, nullptr);
    try {
        *a += *b;
        FAIL() << "no error";
    } catch (const vek::IndexError& e) {
        EXPECT_STREQ(e.msg, "Index error!");
    }
    const bytes inside = {1, 1, 1};
    img_ptr r = make({1, 1, 1}, {0, 0, 0}, &inside);
    // r has a region, so this covers the region path of the size check as well.
    EXPECT_THROW(*r -= *b, vek::IndexError);
    EXPECT_EQ(elements(*a->get_field()), (floats{1, 2, 3}));
    EXPECT_EQ(elements(*r->get_field()), (floats{1, 1, 1}));
}

// A mask of the wrong size, in b or in a itself, throws DimError. A region of the wrong size
// throws IndexError, for scalar and frame operations alike.
TEST(ImageArithmetic, MasksOfAnotherSizeAreRefused) {
    img_ptr a = make({1, 2}, {0, 0}, nullptr);
    img_ptr b = make({1, 2}, {0, 0}, nullptr);
    // Only b's mask shrinks; its field stays 2x1, so the mismatch is between mask and field.
    b->get_bkgr()->resize(1, 1);
    EXPECT_THROW(*a += *b, vek::DimError);
    a->get_bkgr()->resize(3, 1);
    EXPECT_THROW(*a += 1.0f, vek::DimError);
    const bytes inside = {1, 1};
    img_ptr r = make({1, 2}, {0, 0}, &inside);
    r->get_roi()->resize(5, 1);
    EXPECT_THROW(*r *= 2.0f, vek::IndexError);
    vek::bitmap<float> frame(vek::size2d(2, 1));
    EXPECT_THROW(*r += frame, vek::IndexError);
    // Neither throw on r wrote a value.
    EXPECT_EQ(elements(*r->get_field()), (floats{1, 2}));
}

// Each operation that needs a part the image lacks throws AlgoError naming file "image" and the
// line of its own check. fill_bkgr reports the same line here as in FillsNeedTheirPart.
TEST(ImageArithmetic, MissingPartsThrowAtTheOperationsLine) {
    vek::bitmap<unsigned short> u16(vek::size2d(2, 1));
    vek::bitmap<float> f32(vek::size2d(2, 1));
    struct row {
        const char* name;
        std::function<void(image&, const image&)> op;
        int line;
    };
    const row rows[] = {
        {"fill_bkgr", [](image& a, const image&) { a.fill_bkgr(0); }, 156},
        {"copy_values", [](image& a, const image& b) { vek::copy_values(a, b); }, 222},
        {"copy_values u16", [&](image& a, const image&) { vek::copy_values(a, u16); }, 235},
        {"copy_values float", [&](image& a, const image&) { vek::copy_values(a, f32); }, 258},
        {"+= image", [](image& a, const image& b) { a += b; }, 281},
        {"add_scaled", [](image& a, const image& b) { vek::add_scaled(a, b, 2); }, 295},
        {"+= u16", [&](image& a, const image&) { a += u16; }, 309},
        {"+= float", [&](image& a, const image&) { a += f32; }, 331},
        {"-= image", [](image& a, const image& b) { a -= b; }, 354},
        {"*= image", [](image& a, const image& b) { a *= b; }, 368},
        {"/= image", [](image& a, const image& b) { a /= b; }, 382},
        {"threshold", [](image& a, const image&) { vek::threshold(a, 1); }, 396},
        {"clamp_max", [](image& a, const image&) { vek::clamp_max(a, 1); }, 409},
        {"clamp_min", [](image& a, const image&) { vek::clamp_min(a, 1); }, 422},
        {"set_values", [](image& a, const image&) { vek::set_values(a, 1); }, 435},
        {"+= scalar", [](image& a, const image&) { a += 1.0f; }, 448},
        {"-= scalar", [](image& a, const image&) { a -= 1.0f; }, 462},
        {"*= scalar", [](image& a, const image&) { a *= 1.0f; }, 474},
        {"/= scalar", [](image& a, const image&) { a /= 1.0f; }, 486},
    };
    for (const row& t : rows) {
        image a;
        // The flags give field, mask and region in that order, so a has a field and region but no
        // mask; every row must fail before touching the field, which stays {3, 3}.
        a.init(2, 1, true, false, true);
        a.get_field()->fill(3);
        // b is complete, so only a's missing mask can cause the throw.
        img_ptr b = make({1, 1}, {0, 0}, nullptr);
        try {
            t.op(a, *b);
            ADD_FAILURE() << t.name << ": no error";
        } catch (const vek::AlgoError& e) {
            EXPECT_EQ(e.line, t.line) << t.name;
            EXPECT_STREQ(e.file, "image") << t.name;
            EXPECT_STREQ(e.msg, "Algorithm error!") << t.name;
        }
        EXPECT_EQ(elements(*a.get_field()), (floats{3, 3})) << t.name;
    }
    // Without a mask in b only.
    img_ptr a = make({1, 1}, {0, 0}, nullptr);
    image b;
    // b has a field but no mask: a mask missing from the second operand is refused too.
    b.init(2, 1, true, false, false);
    EXPECT_THROW(*a += b, vek::AlgoError);
}

// The image has no field, mask or region, so every fill throws. The member and free fill_roi
// report the same line.
TEST(ImageArithmetic, FillsNeedTheirPart) {
    image img;
    img.init(2, 1, false, false, false);
    struct row {
        const char* name;
        std::function<void()> op;
        int line;
    };
    const row rows[] = {
        {"fill_field", [&] { img.fill_field(1.0f); }, 149},
        {"fill_bkgr", [&] { img.fill_bkgr(1); }, 156},
        {"fill_roi", [&] { img.fill_roi(1); }, 163},
        {"free fill_roi", [&] { vek::fill_roi(img, 1); }, 163},
    };
    for (const row& t : rows) {
        try {
            t.op();
            ADD_FAILURE() << t.name << ": no error";
        } catch (const vek::AlgoError& e) {
            EXPECT_EQ(e.line, t.line) << t.name;
        }
    }
}

TEST(ImageArithmetic, FillsWithoutMaskOrRegion) {
    image img;
    img.init(2, 1, true, false, true);
    // Fills return the image, so calls chain.
    img.fill_field(2.5f).fill_roi(0);
    EXPECT_EQ(elements(*img.get_field()), (floats{2.5, 2.5}));
    EXPECT_EQ(&vek::fill_roi(img, 7), &img);
    EXPECT_EQ(elements(*img.get_roi()), (bytes{7, 7}));
    // A second init with only a mask makes fill_bkgr work on a 2x1 mask.
    img.init(2, 1, false, true, false);
    img.fill_bkgr(1);
    EXPECT_EQ(elements(*img.get_bkgr()), (bytes{1, 1}));
}

// Operations return a reference to their left operand, not a copy, so results can be chained.
TEST(ImageArithmetic, OperationsReturnTheTarget) {
    img_ptr a = make({1, 2}, {0, 0}, nullptr);
    img_ptr b = make({1, 1}, {0, 0}, nullptr);
    EXPECT_EQ(&(*a += *b), a.get());
    EXPECT_EQ(&vek::clamp_min(*a, 0), a.get());
    EXPECT_EQ(&(*a /= 2.0f), a.get());
}

// A frame that views the image's own values at another width: each value is
// taken from the frame as it was before the image changed.
TEST(ImageArithmetic, AFrameThatViewsTheImageIsReadAsItWas) {
    struct row {
        const char* name;
        std::function<void(image&, const vek::bitmap<float>&)> op;
        floats expected;
    } rows[] = {
        {"copy", [](image& a, const vek::bitmap<float>& f) { vek::copy_values(a, f); }, {0, 1, 2, 3, 3, 4, 5, 7}},
        {"add", [](image& a, const vek::bitmap<float>& f) { a += f; }, {0, 2, 4, 3, 7, 9, 11, 7}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        img_ptr a(lumeter_test::new_image(4, 2, {0, 1, 2, 3, 4, 5, 6, 7}));
        // Rows of three values over the image's rows of four.
        const vek::bitmap<float> frame(vek::size2d(3, 2), a->get_field()->get_data(), false);
        // Frame row 1 starts at data[3]. For 'add', data[4] += 3 gives 7, then data[5] += 4, the
        // old data[4], giving 9 and not 12. 'copy' writes 3, 4 and 5 into pixels 4 to 6. Column 3
        // of each row lies outside the frame and keeps 3 and 7.
        r.op(*a, frame);
        EXPECT_EQ(elements(*a->get_field()), r.expected);
    }
}

}  // namespace
