/*
 * Tests the vek bitmap types. bitmap<T> is a 2-D array stored row after row that either owns its
 * buffer or views someone else's. size2d holds its dimensions. arrayWithBkgr<T> pairs a values
 * bitmap with a byte mask, where a nonzero byte marks a background (invalid) pixel. The tests
 * check ownership through create, assign, move and release, and the DimError and IndexError raised
 * for bad or mismatched sizes. They check the functors that return a result and set a flag, and
 * the apply loops, whose flag becomes the mask. A randomized test compares the block-wise loops
 * with a pixel-by-pixel rule. The last tests assign and apply when source and target share memory.
 */
#include "bitmap_new.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using vek::arrayWithBkgr;
using vek::bitmap;
using vek::size2d;
using bytes = std::vector<unsigned char>;

// Copy construction and copy assignment are deleted, so deep copies go through assign(). Moving is
// still allowed, as MoveHandsTheBufferOver shows.
static_assert(!std::is_copy_constructible_v<bitmap<float>>, "bitmaps copy only through assign");
static_assert(!std::is_copy_assignable_v<bitmap<float>>, "bitmaps copy only through assign");
static_assert(!std::is_copy_constructible_v<arrayWithBkgr<float>>, "pairs copy only through assign");

template <class T>
std::vector<T> elements(const bitmap<T>& b) {
    // Copies get_count() elements from the start of the buffer. This reads the whole bitmap only
    // because rows are contiguous; stride equals width, as ElementsLieRowAfterRow checks.
    return std::vector<T>(b.get_data(), b.get_data() + b.get_count());
}

// A w x h pair holding the given values and mask, row after row.
arrayWithBkgr<float> pair_of(int w, int h, const std::vector<float>& values, const bytes& mask) {
    arrayWithBkgr<float> a;
    // resize allocates both the values and the mask at w x h. The copies below assume that values
    // and mask hold w * h entries each, given row after row.
    a.resize(w, h);
    std::copy(values.begin(), values.end(), a.values.get_data());
    std::copy(mask.begin(), mask.end(), a.bkgr.get_data());
    return a;
}

TEST(NamedObject, NameAndMemSize) {
    vek::namedObject o;
    EXPECT_EQ(o.get_name(), "");
    o.set_name("abc");
    // A namedObject's mem_size is the length of its name, here 3.
    EXPECT_EQ(o.mem_size(), 3);
    vek::namedObject p;
    p.assign(o);
    EXPECT_EQ(p.get_name(), "abc");
}

TEST(Bitmap, EmptyState) {
    bitmap<float> b;
    EXPECT_TRUE(b.is_empty());
    EXPECT_FALSE(b.is_owned());
    EXPECT_EQ(b.size(), size2d(0, 0));
    EXPECT_EQ(b.get_step(), 0);
    EXPECT_EQ(b.get_count(), 0);
}

TEST(Bitmap, ZeroColumnsHasNoBuffer) {
    // A bitmap with zero columns allocates nothing, yet keeps its dimensions: 0 x 5 reports stride
    // 0, step 1 and dims {0, 5}.
    bitmap<float> b(size2d(0, 5));
    EXPECT_TRUE(b.is_empty());
    EXPECT_FALSE(b.is_owned());
    EXPECT_EQ(b.get_count(), 0);
    EXPECT_EQ(b.get_stride(), 0);
    EXPECT_EQ(b.get_step(), 1);
    EXPECT_EQ(b.get_dims()[0], 0);
    EXPECT_EQ(b.get_dims()[1], 5);
}

TEST(Bitmap, ElementsLieRowAfterRow) {
    bitmap<int> b(size2d(3, 2));
    EXPECT_TRUE(b.is_owned());
    EXPECT_EQ(b.get_stride(), 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) b.set(c, r, 10 * r + c);
    // Element (c, r) lies at index r * 3 + c, so (2, 1) is index 5 and holds 12.
    EXPECT_EQ(elements(b), (std::vector<int>{0, 1, 2, 10, 11, 12}));
    EXPECT_EQ(b.get(2, 1), 12);
    b.at(1, 1) = 99;
    // at() returns a reference into the buffer, so the write appears at index 1 * 3 + 1 = 4 and
    // through row(1).
    EXPECT_EQ(b.get_data()[4], 99);
    EXPECT_EQ(b.row(1)[1], 99);
}

TEST(Bitmap, Inside) {
    bitmap<unsigned char> b(size2d(3, 2));
    struct row {
        int c, r;
        bool inside;
    };
    // inside() accepts 0 <= c < width and 0 <= r < height only; negatives and the width or height
    // itself are outside.
    const row rows[] = {{0, 0, true}, {2, 1, true}, {3, 0, false}, {0, 2, false}, {-1, 0, false}, {0, -1, false}};
    for (const row& t : rows) EXPECT_EQ(b.inside(t.c, t.r), t.inside) << t.c << "," << t.r;
}

TEST(Bitmap, MemSizeCountsNameAndElements) {
    bitmap<double> d(size2d(3, 2));
    d.set_name("abc");
    // mem_size adds the name's length to the element bytes: 3 + 6 * 8 = 51 for doubles, and 24 for
    // floats with no name.
    EXPECT_EQ(d.mem_size(), 3 + 6 * 8);
    bitmap<float> f(size2d(3, 2));
    EXPECT_EQ(f.mem_size(), 6 * 4);
    bitmap<unsigned char> u(size2d(3, 2));
    EXPECT_EQ(u.mem_size(), 6);
}

TEST(Bitmap, BadSizesRaiseDimError) {
    // Negative sizes, and a size whose element count is far beyond the int range, must be refused.
    const size2d sizes[] = {{-1, 4}, {4, -1}, {INT32_MAX, INT32_MAX}};
    for (size2d s : sizes) {
        bitmap<double> b(size2d(2, 2));
        b.fill(7);
        EXPECT_THROW(b.create(s), vek::DimError) << s.width << " x " << s.height;
        // The bitmap is untouched by the refused size.
        EXPECT_EQ(b.size(), size2d(2, 2));
        EXPECT_EQ(b.get(1, 1), 7);
    }
    // The constructor applies the same check as create().
    EXPECT_THROW(bitmap<float>(size2d(-3, 2)), vek::DimError);
}

TEST(Bitmap, CreateOverAnOwnedBufferReleasesItFirst) {
    // Under the leak checker this fails when the first buffer is lost.
    bitmap<float> b(size2d(4, 4));
    // Shrinking by create() leaves an owned buffer of the new count, 2 x 2 = 4.
    b.create(size2d(2, 2));
    EXPECT_EQ(b.get_count(), 4);
    EXPECT_TRUE(b.is_owned());
}

TEST(Bitmap, AssignToSmallerOwnerReallocatesAndCopiesName) {
    bitmap<float> src(size2d(4, 4));
    for (int i = 0; i < 16; ++i) src.get_data()[i] = float(i);
    src.set_name("source");
    bitmap<float> dst(size2d(2, 2));
    dst.set_name("target");
    // A source larger than the target forces a new owned buffer of the source's size. The elements
    // are copied, not shared, and the source's name replaces the target's.
    dst.assign(src);
    EXPECT_EQ(dst.size(), size2d(4, 4));
    EXPECT_TRUE(dst.is_owned());
    EXPECT_NE(dst.get_data(), src.get_data());
    EXPECT_EQ(elements(dst), elements(src));
    EXPECT_EQ(dst.get_name(), "source");
}

TEST(Bitmap, AssignOfEqualSizeWritesThroughAView) {
    float foreign[4] = {0, 0, 0, 0};
    // Passing a buffer without an ownership flag makes a view: the bitmap uses foreign memory and
    // does not own it.
    bitmap<float> view(size2d(2, 2), foreign);
    EXPECT_FALSE(view.is_owned());
    bitmap<float> src(size2d(2, 2));
    src.fill(3.5f);
    // With equal sizes, assign copies into the existing buffer, so the view keeps viewing foreign
    // and the foreign array receives 3.5.
    view.assign(src);
    EXPECT_FALSE(view.is_owned());
    EXPECT_EQ(view.get_data(), foreign);
    EXPECT_EQ(foreign[3], 3.5f);
}

TEST(Bitmap, AssignOfEmptySourceEmptiesTargetAndKeepsItsName) {
    bitmap<float> dst(size2d(2, 2));
    dst.set_name("kept");
    bitmap<float> empty;
    empty.set_name("ignored");
    // An empty source leaves the target empty at 0 x 0, but unlike a non-empty source it does not
    // pass its name on.
    dst.assign(empty);
    EXPECT_TRUE(dst.is_empty());
    EXPECT_EQ(dst.size(), size2d(0, 0));
    EXPECT_EQ(dst.get_name(), "kept");
}

TEST(Bitmap, ReleaseOfAViewLeavesTheBufferAndTheName) {
    std::vector<float> foreign(6, 2.0f);
    bitmap<float> view(size2d(3, 2), foreign.data());
    view.set_name("v");
    // Releasing a view drops the pointer and size only: the name stays and the foreign buffer is
    // neither freed nor changed.
    view.release();
    EXPECT_TRUE(view.is_empty());
    EXPECT_EQ(view.get_name(), "v");
    EXPECT_EQ(foreign[5], 2.0f);  // still readable: not freed
}

TEST(Bitmap, TakingABufferOverFreesIt) {
    // The third argument true hands the new[] buffer to the bitmap, which then reports it as
    // owned.
    bitmap<float> b(size2d(2, 1), new float[2]{1, 2}, true);
    EXPECT_TRUE(b.is_owned());
    EXPECT_EQ(b.get(1, 0), 2.0f);
}

TEST(Bitmap, MoveHandsTheBufferOver) {
    bitmap<float> a(size2d(2, 2));
    a.fill(1.0f);
    a.set_name("a");
    const float* buffer = a.get_data();
    // The move takes the buffer pointer and the name, and leaves the source empty.
    bitmap<float> b(std::move(a));
    EXPECT_EQ(b.get_data(), buffer);
    EXPECT_EQ(b.get_name(), "a");
    EXPECT_TRUE(a.is_empty());  // NOLINT(bugprone-use-after-move): the moved-from state is part of the contract
    bitmap<float> c(size2d(1, 1));
    // Move assignment replaces c's own 1 x 1 buffer with b's buffer and size.
    c = std::move(b);
    EXPECT_EQ(c.get_data(), buffer);
    EXPECT_EQ(c.size(), size2d(2, 2));
}

TEST(Bitmap, FillWithoutBufferDoesNothing) {
    bitmap<float> b;
    b.fill(1.0f);
    EXPECT_TRUE(b.is_empty());
}

TEST(SizePair, FromDimsTakesZeroForAbsentEntries) {
    const int32_t dims[2] = {7, 9};
    // from_dims reads only the given number of entries and takes 0 for the rest: one entry gives 7
    // x 0.
    EXPECT_EQ(size2d::from_dims(dims, 2), size2d(7, 9));
    EXPECT_EQ(size2d::from_dims(dims, 1), size2d(7, 0));
    EXPECT_EQ(size2d::from_dims(dims, 0), size2d(0, 0));
    EXPECT_NE(size2d(1, 2), size2d(1, 3));
    EXPECT_NE(size2d(1, 2), size2d(2, 2));
}

TEST(ArrayWithBkgr, ViewsOverBuffers) {
    bitmap<float> v(size2d(4, 4));
    bitmap<unsigned char> m(size2d(4, 4));
    m.fill(0);
    v.fill(1.0f);
    // Built from two bitmaps, the pair views their buffers instead of copying them, so set()
    // writes into v.
    arrayWithBkgr<float> a(v, m);
    EXPECT_FALSE(a.values.is_owned());
    EXPECT_EQ(a.values.get_data(), v.get_data());
    EXPECT_EQ(a.bkgr.get_data(), m.get_data());
    a.set(1, 1, 5.0f);
    EXPECT_EQ(v.get(1, 1), 5.0f);
}

TEST(ArrayWithBkgr, ViewsOfDifferentSizesRaiseDimError) {
    bitmap<float> v(size2d(4, 4));
    bitmap<unsigned char> m(size2d(4, 3));
    // The error carries a message, code 2, the source file name and the position it was raised at.
    // The const overload below raises it from a different position.
    try {
        arrayWithBkgr<float> a(v, m);
        FAIL() << "no error";
    } catch (const vek::DimError& e) {
        EXPECT_STREQ(e.msg, "Array and bkgr have different dimensions!");
        EXPECT_EQ(e.code, 2);
        EXPECT_STREQ(e.file, "bitmap_new");
        EXPECT_EQ(e.line, 71);
    }
    const bitmap<float>& cv = v;
    const bitmap<unsigned char>& cm = m;
    try {
        const arrayWithBkgr<float> a(cv, cm);
        FAIL() << "no error";
    } catch (const vek::DimError& e) {
        EXPECT_EQ(e.line, 80);
    }
}

TEST(ArrayWithBkgr, SetOnlyIntoValidPixels) {
    // Pixel 1 is background (mask 1), so the set() into it is ignored, as is the set() at column
    // 5, outside the 2-pixel row.
    arrayWithBkgr<float> a = pair_of(2, 1, {1, 2}, {0, 1});
    a.set(0, 0, 10);
    a.set(1, 0, 20);
    a.set(5, 0, 30);  // outside: nothing
    EXPECT_EQ(elements(a.values), (std::vector<float>{10, 2}));
    EXPECT_TRUE(a.is_valid(0, 0));
    EXPECT_FALSE(a.is_valid(1, 0));
    EXPECT_FALSE(a.is_valid(2, 0));
    // set_bkgr writes the mask directly, so a nonzero byte makes pixel 0 invalid.
    a.set_bkgr(0, 0, 1);
    EXPECT_FALSE(a.is_valid(0, 0));
}

TEST(ArrayWithBkgr, AssignIsDeep) {
    arrayWithBkgr<double> a;
    a.resize(2, 1);
    a.values.fill(4.0);
    a.bkgr.fill(1);
    arrayWithBkgr<double> b;
    // Assigning into an empty pair gives it buffers of its own holding copies of both values and
    // mask.
    b.assign(a);
    EXPECT_NE(b.values.get_data(), a.values.get_data());
    EXPECT_EQ(b.values.get(1, 0), 4.0);
    EXPECT_EQ(b.bkgr.get(1, 0), 1);
}

// Functors on (a, b): result and flag.
TEST(Functors, Table) {
    // Each row calls a functor on (a, b) with a flag that starts false. The functor's result and
    // its flag are both checked, because the apply loops turn the flag into a mask byte.
    struct row {
        const char* name;
        float (*call)(float, float, bool&);
        float a, b, result;
        bool flag;
    };
    // divides by 0 and below (a < b) both return a unchanged and raise the flag; below does not
    // flag when a equals b.
    const row rows[] = {
        {"second", [](float a, float b, bool& f) { return vek::second()(a, b, f); }, 1, 2, 2, false},
        {"plus", [](float a, float b, bool& f) { return vek::plus()(a, b, f); }, 1, 2, 3, false},
        {"plus_scaled", [](float a, float b, bool& f) { return vek::plus_scaled{0.5f}(a, b, f); }, 1, 4, 3, false},
        {"minus", [](float a, float b, bool& f) { return vek::minus()(a, b, f); }, 1, 2, -1, false},
        {"multiplies", [](float a, float b, bool& f) { return vek::multiplies()(a, b, f); }, 3, 2, 6, false},
        {"divides", [](float a, float b, bool& f) { return vek::divides()(a, b, f); }, 3, 2, 1.5, false},
        {"divides by 0", [](float a, float b, bool& f) { return vek::divides()(a, b, f); }, 3, 0, 3, true},
        {"below (under)", [](float a, float b, bool& f) { return vek::below()(a, b, f); }, 3, 5, 3, true},
        {"below (equal)", [](float a, float b, bool& f) { return vek::below()(a, b, f); }, 5, 5, 5, false},
        {"minimum", [](float a, float b, bool& f) { return vek::minimum()(a, b, f); }, 5, 4, 4, false},
        {"maximum", [](float a, float b, bool& f) { return vek::maximum()(a, b, f); }, 3, 4, 4, false},
    };
    for (const row& t : rows) {
        bool flag = false;
        EXPECT_EQ(t.call(t.a, t.b, flag), t.result) << t.name;
        EXPECT_EQ(flag, t.flag) << t.name;
    }
}

TEST(Apply, PlusMarksBackgroundOfEitherOperand) {
    arrayWithBkgr<float> a = pair_of(2, 1, {1, 2}, {0, 1});
    const arrayWithBkgr<float> b = pair_of(2, 1, {10, 20}, {0, 0});
    // A pixel is computed only where both masks are 0. Pixel 1 is background in a, so it keeps 2
    // and mask 1; pixel 0 gives 1 + 10 = 11.
    vek::apply(a, b, vek::plus());
    EXPECT_EQ(elements(a.values), (std::vector<float>{11, 2}));
    EXPECT_EQ(elements(a.bkgr), (bytes{0, 1}));

    arrayWithBkgr<float> c = pair_of(2, 1, {1, 2}, {0, 0});
    const arrayWithBkgr<float> d = pair_of(2, 1, {10, 20}, {0, 7});
    // Here b's mask byte 7 marks pixel 1: a keeps its value 2, and a's mask becomes 1, not the 7
    // of the operand.
    vek::apply(c, d, vek::plus());
    EXPECT_EQ(elements(c.values), (std::vector<float>{11, 2}));
    EXPECT_EQ(elements(c.bkgr), (bytes{0, 1}));
}

TEST(Apply, DividesByZeroKeepsValueAndFlagsPixel) {
    arrayWithBkgr<float> a = pair_of(3, 1, {6, 6, 6}, {0, 0, 0});
    const arrayWithBkgr<float> b = pair_of(3, 1, {2, 0, 3}, {0, 0, 0});
    // 6 / 2 = 3 and 6 / 3 = 2. Dividing by 0 keeps 6, and the functor's flag sets the mask to 1.
    vek::apply(a, b, vek::divides());
    EXPECT_EQ(elements(a.values), (std::vector<float>{3, 6, 2}));
    EXPECT_EQ(elements(a.bkgr), (bytes{0, 1, 0}));
}

TEST(Apply, DifferentSizesThrowBeforeAnyPixelChanges) {
    arrayWithBkgr<float> a = pair_of(3, 2, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0});
    const arrayWithBkgr<float> b = pair_of(2, 3, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1});
    // 3 x 2 and 2 x 3 hold the same six elements, but the shapes differ, so apply throws
    // IndexError. The checks after the catch show that no pixel was written.
    try {
        vek::apply(a, b, vek::plus());
        FAIL() << "no error";
    } catch (const vek::IndexError& e) {
        EXPECT_STREQ(e.msg, "Index error!");
        EXPECT_EQ(e.line, 408);
        EXPECT_STREQ(e.file, "bitmap_new");
    }
    EXPECT_EQ(elements(a.values), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(elements(a.bkgr), (bytes{0, 0, 0, 0, 0, 0}));
}

TEST(Apply, MaskOfAnotherSizeThanItsValuesIsRefused) {
    arrayWithBkgr<float> a = pair_of(2, 2, {1, 2, 3, 4}, {0, 0, 0, 0});
    arrayWithBkgr<float> b = pair_of(2, 2, {1, 2, 3, 4}, {0, 0, 0, 0});
    // The operand's mask no longer matches its values, so the pair itself is inconsistent and
    // DimError is thrown. apply_scalar checks the target pair in the same way.
    b.bkgr.resize(1, 1);
    EXPECT_THROW(vek::apply(a, b, vek::plus()), vek::DimError);
    a.bkgr.resize(1, 1);
    EXPECT_THROW(vek::apply_scalar(a, 1.0f, vek::plus()), vek::DimError);
}

TEST(ApplyInRoi, TouchesOnlyValidPixelsInsideTheRegion) {
    // Pixels: valid inside, valid outside, background inside, background outside.
    arrayWithBkgr<float> a = pair_of(4, 1, {1, 2, 3, 4}, {0, 0, 1, 1});
    bitmap<float> b(size2d(4, 1));
    b.fill(9.0f);
    bitmap<unsigned char> roi(size2d(4, 1));
    const bytes region = {1, 0, 1, 0};
    std::copy(region.begin(), region.end(), roi.get_data());
    // apply_in_roi takes a plain bitmap operand without a mask. second() writes b's 9 only into
    // pixel 0, the one pixel that is both valid and inside the region.
    vek::apply_in_roi(a, b, roi, vek::second());
    EXPECT_EQ(elements(a.values), (std::vector<float>{9, 2, 3, 4}));
    EXPECT_EQ(elements(a.bkgr), (bytes{0, 0, 1, 1}));
}

TEST(ApplyInRoi, FlagFromTheFunctorBecomesTheMask) {
    arrayWithBkgr<float> a = pair_of(2, 1, {4, 4}, {0, 0});
    bitmap<float> b(size2d(2, 1));
    b.set(0, 0, 0.0f);
    b.set(1, 0, 2.0f);
    bitmap<unsigned char> roi(size2d(2, 1));
    roi.fill(1);
    // The functor's flag is written as the mask byte: pixel 0 divides by 0, keeps 4 and gets mask
    // 1, while pixel 1 becomes 4 / 2 = 2 with mask 0.
    vek::apply_in_roi(a, b, roi, vek::divides());
    EXPECT_EQ(elements(a.values), (std::vector<float>{4, 2}));
    EXPECT_EQ(elements(a.bkgr), (bytes{1, 0}));
}

TEST(ApplyInRoi, OperandOrRegionOfAnotherSizeThrows) {
    arrayWithBkgr<float> a = pair_of(2, 1, {4, 4}, {0, 0});
    bitmap<float> b(size2d(2, 1));
    bitmap<unsigned char> roi(size2d(2, 1));
    bitmap<float> wide(size2d(3, 1));
    bitmap<unsigned char> small_roi(size2d(1, 1));
    try {
        vek::apply_in_roi(a, wide, roi, vek::plus());
        FAIL() << "no error";
    } catch (const vek::IndexError& e) {
        EXPECT_EQ(e.line, 379);
    }
    // A region of another size also throws IndexError, for the scalar form as well, and a stays
    // {4, 4}.
    EXPECT_THROW(vek::apply_in_roi(a, b, small_roi, vek::plus()), vek::IndexError);
    EXPECT_THROW(vek::apply_scalar_in_roi(a, 1.0f, small_roi, vek::plus()), vek::IndexError);
    EXPECT_EQ(elements(a.values), (std::vector<float>{4, 4}));
}

TEST(ApplyScalar, Table) {
    struct row {
        const char* name;
        void (*run)(arrayWithBkgr<float>&);
        std::vector<float> values;
        bytes mask;
    };
    // Each row starts from {3, 5, 7} with all pixels valid. For example, below 5 flags only 3 and
    // keeps all values, while divides by 0 flags every pixel and changes none.
    const row rows[] = {
        {"below 5", [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 5.0f, vek::below()); }, {3, 5, 7}, {1, 0, 0}},
        {"minimum 4",
         [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 4.0f, vek::minimum()); },
         {3, 4, 4},
         {0, 0, 0}},
        {"maximum 4",
         [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 4.0f, vek::maximum()); },
         {4, 5, 7},
         {0, 0, 0}},
        {"divides 0",
         [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 0.0f, vek::divides()); },
         {3, 5, 7},
         {1, 1, 1}},
        {"plus 1", [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 1.0f, vek::plus()); }, {4, 6, 8}, {0, 0, 0}},
    };
    for (const row& t : rows) {
        arrayWithBkgr<float> a = pair_of(3, 1, {3, 5, 7}, {0, 0, 0});
        t.run(a);
        EXPECT_EQ(elements(a.values), t.values) << t.name;
        EXPECT_EQ(elements(a.bkgr), t.mask) << t.name;
    }
}

TEST(ApplyScalar, SkipsBackgroundAndPixelsOutsideTheRegion) {
    arrayWithBkgr<float> a = pair_of(4, 1, {1, 2, 3, 4}, {0, 0, 1, 1});
    bitmap<unsigned char> roi(size2d(4, 1));
    const bytes region = {1, 0, 1, 0};
    std::copy(region.begin(), region.end(), roi.get_data());
    // Only pixel 0 is both valid and inside, so it becomes 11. apply_scalar below ignores the
    // region and adds 10 to both valid pixels, giving 21 and 12. Background pixels 3 and 4 stay
    // untouched in both calls.
    vek::apply_scalar_in_roi(a, 10.0f, roi, vek::plus());
    EXPECT_EQ(elements(a.values), (std::vector<float>{11, 2, 3, 4}));
    EXPECT_EQ(elements(a.bkgr), (bytes{0, 0, 1, 1}));
    vek::apply_scalar(a, 10.0f, vek::plus());
    EXPECT_EQ(elements(a.values), (std::vector<float>{21, 12, 3, 4}));
}

// The loops go through the masks 16 pixels at a time; they must agree with
// the rules applied pixel by pixel, for every size and mask pattern.
struct masks {
    std::vector<float> a, b;
    bytes a_mask, b_mask, roi;
};

masks random_masks(std::mt19937& gen, int n, double background, double outside, bool runs) {
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> nonzero(1, 255);
    std::uniform_int_distribution<int> small(-3, 3);  // zeros among b make divides flag
    masks m;
    int left = 0;
    bool a_bg = false, b_bg = false, out = false;
    for (int i = 0; i < n; ++i) {
        // Without runs, every pixel draws its own choices. With runs, the choices hold for a run
        // of 1 to 40 pixels while left counts down, which produces long all-valid or
        // all-background stretches.
        if (!runs || left-- <= 0) {
            left = 1 + int(chance(gen) * 40);
            a_bg = chance(gen) < background;
            b_bg = chance(gen) < background;
            out = chance(gen) < outside;
        }
        m.a.push_back(float(small(gen)) + 0.5f);
        m.b.push_back(float(small(gen)));
        m.a_mask.push_back(a_bg ? nonzero(gen) : 0);
        m.b_mask.push_back(b_bg ? nonzero(gen) : 0);
        m.roi.push_back(out ? 0 : nonzero(gen));
    }
    return m;
}

TEST(Loops, BlockWalkAgreesWithPixelByPixel) {
    struct pattern {
        double background, outside;
        bool runs;
    };
    // The patterns range from all valid and inside (0, 0) to all background and outside (1, 1),
    // with sparse cases and runs in between.
    const pattern patterns[] = {{0, 0, false},    {0.05, 0.05, false}, {0.5, 0.5, false}, {1, 1, false},
                                {0.4, 0.4, true}, {0.03, 0, false},    {0, 0.03, false}};
    // Widths of 37, 5 and 17 leave a partial block of 16 at the end of a row; 16 and 64 fill their
    // blocks exactly.
    const size2d sizes[] = {{37, 23}, {16, 4}, {5, 3}, {64, 2}, {17, 1}};
    std::mt19937 gen(11);
    for (const pattern& p : patterns) {
        for (size2d size : sizes) {
            const int n = size.width * size.height;
            const masks m = random_masks(gen, n, p.background, p.outside, p.runs);
            const std::string where = std::to_string(p.background) + "/" + std::to_string(p.outside) +
                                      (p.runs ? " runs " : " ") + std::to_string(size.width) + "x" +
                                      std::to_string(size.height);
            arrayWithBkgr<float> b = pair_of(size.width, size.height, m.b, m.b_mask);
            bitmap<unsigned char> roi(size);
            std::copy(m.roi.begin(), m.roi.end(), roi.get_data());

            // apply with divides: background of either ends as 1, b = 0 flags.
            {
                arrayWithBkgr<float> a = pair_of(size.width, size.height, m.a, m.a_mask);
                vek::apply(a, b, vek::divides());
                for (int i = 0; i < n; ++i) {
                    // The reference rule: a pixel is computed only if both masks are 0. Dividing
                    // by 0 keeps a and flags it, and every other pixel ends with mask 1.
                    const bool valid = m.a_mask[i] == 0 && m.b_mask[i] == 0;
                    const bool flagged = valid && m.b[i] == 0;
                    const float v = valid && !flagged ? m.a[i] / m.b[i] : m.a[i];
                    ASSERT_EQ(a.values.get_data()[i], v) << "apply " << where << " at " << i;
                    ASSERT_EQ(a.bkgr.get_data()[i], !valid || flagged ? 1 : 0) << "apply " << where << " at " << i;
                }
            }
            // apply_in_roi with divides: only valid pixels inside change.
            {
                arrayWithBkgr<float> a = pair_of(size.width, size.height, m.a, m.a_mask);
                vek::apply_in_roi(a, b.values, roi, vek::divides());
                for (int i = 0; i < n; ++i) {
                    // Only a's mask and the region decide which pixels are visited, because only
                    // b's values are passed. Unvisited pixels keep their original mask byte, say
                    // 200, and are not normalized to 1.
                    const bool visited = m.a_mask[i] == 0 && m.roi[i] != 0;
                    const bool flagged = visited && m.b[i] == 0;
                    const float v = visited && !flagged ? m.a[i] / m.b[i] : m.a[i];
                    ASSERT_EQ(a.values.get_data()[i], v) << "in roi " << where << " at " << i;
                    ASSERT_EQ(a.bkgr.get_data()[i], visited ? (flagged ? 1 : 0) : m.a_mask[i])
                        << "in roi " << where << " at " << i;
                }
            }
            // apply_scalar(_in_roi) with below 0.
            for (bool with_roi : {false, true}) {
                arrayWithBkgr<float> a = pair_of(size.width, size.height, m.a, m.a_mask);
                if (with_roi) {
                    vek::apply_scalar_in_roi(a, 0.0f, roi, vek::below());
                } else {
                    vek::apply_scalar(a, 0.0f, vek::below());
                }
                for (int i = 0; i < n; ++i) {
                    const bool visited = m.a_mask[i] == 0 && (!with_roi || m.roi[i] != 0);
                    ASSERT_EQ(a.values.get_data()[i], m.a[i]) << "scalar " << where << " at " << i;
                    // below 0 never changes values. A visited pixel's mask becomes 1 exactly when
                    // a < 0, for example -2.5, and 0 otherwise.
                    ASSERT_EQ(a.bkgr.get_data()[i], visited ? (m.a[i] < 0 ? 1 : 0) : m.a_mask[i])
                        << "scalar " << with_roi << " " << where << " at " << i;
                }
            }
        }
    }
}

// Twenty pixels run past one block of 16. Integer division gives 12 / (i % 4) and flags the zeros,
// while pixel 19, background in b, keeps 12 and gets mask 1.
TEST(Loops, ArraysOfIntegersAndDoubles) {
    arrayWithBkgr<int> a;
    a.resize(20, 1);
    a.bkgr.fill(0);
    arrayWithBkgr<int> b;
    b.resize(20, 1);
    b.bkgr.fill(0);
    for (int i = 0; i < 20; ++i) {
        a.values.get_data()[i] = 12;
        b.values.get_data()[i] = i % 4;  // zeros: no division, flagged
    }
    b.bkgr.set(19, 0, 1);
    vek::apply(a, b, vek::divides());
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(a.values.get(i, 0), i % 4 ? 12 / (i % 4) : 12) << i;
        EXPECT_EQ(a.bkgr.get(i, 0), i % 4 ? 0 : 1) << i;
    }
    EXPECT_EQ(a.values.get(19, 0), 12);
    EXPECT_EQ(a.bkgr.get(19, 0), 1);

    arrayWithBkgr<double> d;
    d.resize(3, 7);
    d.values.fill(2.0);
    d.bkgr.fill(0);
    // plus_scaled{k} gives a + k * b, as in the functor table where 1 + 0.5 * 4 = 3. Here 2 + 2 *
    // 0.25 = 2.5.
    vek::apply_scalar(d, 0.25, vek::plus_scaled{2.0f});
    EXPECT_EQ(d.values.get(2, 6), 2.5);
}

// A source that views the target's own buffer (at another size, at an
// offset, or both) is read before the target lets go of its buffer or
// overwrites it.
TEST(Bitmap, AssignFromAViewOfItsOwnBuffer) {
    // The owner holds 0..11 in a 4 x 3 layout. Each row assigns a source view over the owner's
    // buffer either to the owner itself (target -1) or to a 4 x 2 view starting at element target.
    struct row {
        const char* name;
        int target;  // -1: the owner itself; otherwise a 4 x 2 view from that element
        int offset;  // of the source's first element in the owner
        size2d source;
        std::vector<float> expected;  // the target afterwards
    } rows[] = {
        {"top rows", -1, 0, size2d(4, 2), {0, 1, 2, 3, 4, 5, 6, 7}},
        {"lower rows", -1, 4, size2d(4, 2), {4, 5, 6, 7, 8, 9, 10, 11}},
        {"other width", -1, 0, size2d(6, 2), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"one element", -1, 11, size2d(1, 1), {11}},
        {"same size, source before", 4, 0, size2d(4, 2), {0, 1, 2, 3, 4, 5, 6, 7}},
        {"same size, source overlapping before", 4, 2, size2d(4, 2), {2, 3, 4, 5, 6, 7, 8, 9}},
        {"same size, source after", 0, 3, size2d(4, 2), {3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bitmap<float> owner(size2d(4, 3));
        for (int i = 0; i < 12; ++i) owner.get_data()[i] = float(i);
        owner.set_name("owner");
        bitmap<float> view;
        if (r.target >= 0) view.create(size2d(4, 2), owner.get_data() + r.target, false);
        bitmap<float>& target = r.target >= 0 ? view : owner;
        bitmap<float> source(r.source, owner.get_data() + r.offset, false);
        source.set_name("source");
        // assign has to read the source before it drops or overwrites the target's buffer. In
        // "same size, source overlapping before", the target starts at element 4 and the source at
        // element 2, and the result must be 2..9, as if the source had been copied out first.
        target.assign(source);
        EXPECT_EQ(target.size(), r.source);
        EXPECT_EQ(elements(target), r.expected);
        EXPECT_EQ(target.get_name(), "source");
        // A view keeps viewing when the sizes match, while the owner ends up owning a buffer of
        // the source's size.
        EXPECT_EQ(target.is_owned(), r.target < 0);
    }
}

// A pair whose mask views this pair's values (or the other way round) at
// another size: both parts are read before either is replaced.
TEST(ArrayWithBkgr, AssignFromAPairThatViewsItCrosswise) {
    for (bool mask_views_values : {true, false}) {
        SCOPED_TRACE(mask_views_values ? "mask over values" : "values over mask");
        arrayWithBkgr<unsigned char> a;
        a.resize(2, 2);
        for (int i = 0; i < 4; ++i) {
            a.values.get_data()[i] = static_cast<unsigned char>(10 + i);
            a.bkgr.get_data()[i] = static_cast<unsigned char>(20 + i);
        }
        arrayWithBkgr<unsigned char> other;
        other.values.create(size2d(4, 1));
        other.bkgr.create(size2d(4, 1));
        bitmap<unsigned char>& viewing = mask_views_values ? other.bkgr : other.values;
        const bitmap<unsigned char>& viewed = mask_views_values ? a.values : a.bkgr;
        viewing.release();
        // other's part is rebuilt as a 4 x 1 view over one part of a, so assigning other to a
        // reads from a's own buffers. The const_cast is needed because viewed is a const
        // reference.
        viewing.create(size2d(4, 1), const_cast<unsigned char*>(viewed.get_data()), false);
        bitmap<unsigned char>& own = mask_views_values ? other.values : other.bkgr;
        for (int i = 0; i < 4; ++i) own.get_data()[i] = static_cast<unsigned char>(30 + i);
        const bytes before_viewed = elements(viewed);
        a.assign(other);
        // The part of a that was read through the view must equal what it held before, even though
        // a's other part was replaced in the same assign.
        EXPECT_EQ(elements(mask_views_values ? a.bkgr : a.values), before_viewed);
        EXPECT_EQ(elements(mask_views_values ? a.values : a.bkgr), (bytes{30, 31, 32, 33}));
        EXPECT_EQ(a.values.size(), size2d(4, 1));
    }
}

// The operand of an element loop views the target's buffers a row apart: it
// is read as it was before the loop changed the target.
TEST(Apply, AnOperandThatViewsTheTargetIsReadAsItWas) {
    bitmap<float> owner(size2d(4, 3));
    bitmap<unsigned char> owner_mask(size2d(4, 3));
    for (int i = 0; i < 12; ++i) owner.get_data()[i] = float(i);
    owner_mask.fill(0);
    // Makes the pair view rows first and first + 1 of owner and owner_mask, so a (rows 1-2) and b
    // (rows 0-1) share row 1.
    auto rows_from = [&](int first, arrayWithBkgr<float>& pair) {
        pair.values.create(size2d(4, 2), owner.get_data() + 4 * first, false);
        pair.bkgr.create(size2d(4, 2), owner_mask.get_data() + 4 * first, false);
    };
    // Row 0 + row 1 gives 0+4 = 4 ... 3+7 = 10, and row 1 + row 2 gives 4+8 = 12 ... 7+11 = 18.
    // Row 1 has to be read as it was before the loop rewrote it as a's first row.
    const std::vector<float> sums = {4, 6, 8, 10, 12, 14, 16, 18};  // rows 0+1 and 1+2 as they were
    {
        SCOPED_TRACE("apply");
        arrayWithBkgr<float> a, b;
        rows_from(1, a);
        rows_from(0, b);
        vek::apply(a, b, vek::plus());
        EXPECT_EQ(elements(a.values), sums);
    }
    // The owner is reset because the previous block rewrote rows 1 and 2.
    for (int i = 0; i < 12; ++i) owner.get_data()[i] = float(i);
    {
        SCOPED_TRACE("apply_in_roi");
        arrayWithBkgr<float> a, b;
        rows_from(1, a);
        rows_from(0, b);
        bitmap<unsigned char> roi(size2d(4, 2));
        roi.fill(1);
        vek::apply_in_roi(a, b.values, roi, vek::plus());
        EXPECT_EQ(elements(a.values), sums);
    }
    {
        SCOPED_TRACE("region over the mask");
        // The region views the mask a row apart: pixels the loop flags do
        // not move the region.
        bitmap<unsigned char> mask(size2d(2, 3));
        const bytes initial = {1, 1, 0, 0, 0, 0};
        std::copy(initial.begin(), initial.end(), mask.get_data());
        arrayWithBkgr<float> a;
        a.values.create(size2d(2, 2));
        a.values.fill(0.0f);
        a.bkgr.create(size2d(2, 2), mask.get_data() + 2, false);
        const bitmap<unsigned char> roi(size2d(2, 2), mask.get_data(), false);
        vek::apply_scalar_in_roi(a, 1.0f, roi, vek::below());
        // Inside the region as it was (1, 1, 0, 0): pixels 0 and 1 fall below.
        EXPECT_EQ(elements(a.bkgr), (bytes{1, 1, 0, 0}));
    }
}

}  // namespace
