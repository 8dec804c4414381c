#include "bitmap_new.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

using vek::arrayWithBkgr;
using vek::bitmap;
using vek::size2d;
using bytes = std::vector<unsigned char>;

static_assert(!std::is_copy_constructible_v<bitmap<float>>, "bitmaps copy only through assign");
static_assert(!std::is_copy_assignable_v<bitmap<float>>, "bitmaps copy only through assign");
static_assert(!std::is_copy_constructible_v<arrayWithBkgr<float>>, "pairs copy only through assign");

template <class T>
std::vector<T> elements(const bitmap<T>& b) {
    return std::vector<T>(b.get_data(), b.get_data() + b.get_count());
}

// A w x h pair holding the given values and mask, row after row.
arrayWithBkgr<float> pair_of(int w, int h, const std::vector<float>& values, const bytes& mask) {
    arrayWithBkgr<float> a;
    a.resize(w, h);
    std::copy(values.begin(), values.end(), a.values.get_data());
    std::copy(mask.begin(), mask.end(), a.bkgr.get_data());
    return a;
}

TEST(NamedObject, NameAndMemSize) {
    vek::namedObject o;
    EXPECT_EQ(o.get_name(), "");
    o.set_name("abc");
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
    EXPECT_EQ(elements(b), (std::vector<int>{0, 1, 2, 10, 11, 12}));
    EXPECT_EQ(b.get(2, 1), 12);
    b.at(1, 1) = 99;
    EXPECT_EQ(b.get_data()[4], 99);
    EXPECT_EQ(b.row(1)[1], 99);
}

TEST(Bitmap, Inside) {
    bitmap<unsigned char> b(size2d(3, 2));
    struct row {
        int c, r;
        bool inside;
    };
    const row rows[] = {{0, 0, true}, {2, 1, true}, {3, 0, false}, {0, 2, false}, {-1, 0, false}, {0, -1, false}};
    for (const row& t : rows) EXPECT_EQ(b.inside(t.c, t.r), t.inside) << t.c << "," << t.r;
}

TEST(Bitmap, MemSizeCountsNameAndElements) {
    bitmap<double> d(size2d(3, 2));
    d.set_name("abc");
    EXPECT_EQ(d.mem_size(), 3 + 6 * 8);
    bitmap<float> f(size2d(3, 2));
    EXPECT_EQ(f.mem_size(), 6 * 4);
    bitmap<unsigned char> u(size2d(3, 2));
    EXPECT_EQ(u.mem_size(), 6);
}

TEST(Bitmap, BadSizesRaiseDimError) {
    const size2d sizes[] = {{-1, 4}, {4, -1}, {INT32_MAX, INT32_MAX}};
    for (size2d s : sizes) {
        bitmap<double> b(size2d(2, 2));
        b.fill(7);
        EXPECT_THROW(b.create(s), vek::DimError) << s.width << " x " << s.height;
        // The bitmap is untouched by the refused size.
        EXPECT_EQ(b.size(), size2d(2, 2));
        EXPECT_EQ(b.get(1, 1), 7);
    }
    EXPECT_THROW(bitmap<float>(size2d(-3, 2)), vek::DimError);
}

TEST(Bitmap, CreateOverAnOwnedBufferReleasesItFirst) {
    // Under the leak checker this fails when the first buffer is lost.
    bitmap<float> b(size2d(4, 4));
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
    dst.assign(src);
    EXPECT_EQ(dst.size(), size2d(4, 4));
    EXPECT_TRUE(dst.is_owned());
    EXPECT_NE(dst.get_data(), src.get_data());
    EXPECT_EQ(elements(dst), elements(src));
    EXPECT_EQ(dst.get_name(), "source");
}

TEST(Bitmap, AssignOfEqualSizeWritesThroughAView) {
    float foreign[4] = {0, 0, 0, 0};
    bitmap<float> view(size2d(2, 2), foreign);
    EXPECT_FALSE(view.is_owned());
    bitmap<float> src(size2d(2, 2));
    src.fill(3.5f);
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
    dst.assign(empty);
    EXPECT_TRUE(dst.is_empty());
    EXPECT_EQ(dst.size(), size2d(0, 0));
    EXPECT_EQ(dst.get_name(), "kept");
}

TEST(Bitmap, ReleaseOfAViewLeavesTheBufferAndTheName) {
    std::vector<float> foreign(6, 2.0f);
    bitmap<float> view(size2d(3, 2), foreign.data());
    view.set_name("v");
    view.release();
    EXPECT_TRUE(view.is_empty());
    EXPECT_EQ(view.get_name(), "v");
    EXPECT_EQ(foreign[5], 2.0f);  // still readable: not freed
}

TEST(Bitmap, TakingABufferOverFreesIt) {
    bitmap<float> b(size2d(2, 1), new float[2]{1, 2}, true);
    EXPECT_TRUE(b.is_owned());
    EXPECT_EQ(b.get(1, 0), 2.0f);
}

TEST(Bitmap, MoveHandsTheBufferOver) {
    bitmap<float> a(size2d(2, 2));
    a.fill(1.0f);
    a.set_name("a");
    const float* buffer = a.get_data();
    bitmap<float> b(std::move(a));
    EXPECT_EQ(b.get_data(), buffer);
    EXPECT_EQ(b.get_name(), "a");
    EXPECT_TRUE(a.is_empty());  // NOLINT(bugprone-use-after-move): the moved-from state is part of the contract
    bitmap<float> c(size2d(1, 1));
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
    arrayWithBkgr<float> a = pair_of(2, 1, {1, 2}, {0, 1});
    a.set(0, 0, 10);
    a.set(1, 0, 20);
    a.set(5, 0, 30);  // outside: nothing
    EXPECT_EQ(elements(a.values), (std::vector<float>{10, 2}));
    EXPECT_TRUE(a.is_valid(0, 0));
    EXPECT_FALSE(a.is_valid(1, 0));
    EXPECT_FALSE(a.is_valid(2, 0));
    a.set_bkgr(0, 0, 1);
    EXPECT_FALSE(a.is_valid(0, 0));
}

TEST(ArrayWithBkgr, AssignIsDeep) {
    arrayWithBkgr<double> a;
    a.resize(2, 1);
    a.values.fill(4.0);
    a.bkgr.fill(1);
    arrayWithBkgr<double> b;
    b.assign(a);
    EXPECT_NE(b.values.get_data(), a.values.get_data());
    EXPECT_EQ(b.values.get(1, 0), 4.0);
    EXPECT_EQ(b.bkgr.get(1, 0), 1);
}

// Functors on (a, b): result and flag.
TEST(Functors, Table) {
    struct row {
        const char* name;
        float (*call)(float, float, bool&);
        float a, b, result;
        bool flag;
    };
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
    vek::apply(a, b, vek::plus());
    EXPECT_EQ(elements(a.values), (std::vector<float>{11, 2}));
    EXPECT_EQ(elements(a.bkgr), (bytes{0, 1}));

    arrayWithBkgr<float> c = pair_of(2, 1, {1, 2}, {0, 0});
    const arrayWithBkgr<float> d = pair_of(2, 1, {10, 20}, {0, 7});
    vek::apply(c, d, vek::plus());
    EXPECT_EQ(elements(c.values), (std::vector<float>{11, 2}));
    EXPECT_EQ(elements(c.bkgr), (bytes{0, 1}));
}

TEST(Apply, DividesByZeroKeepsValueAndFlagsPixel) {
    arrayWithBkgr<float> a = pair_of(3, 1, {6, 6, 6}, {0, 0, 0});
    const arrayWithBkgr<float> b = pair_of(3, 1, {2, 0, 3}, {0, 0, 0});
    vek::apply(a, b, vek::divides());
    EXPECT_EQ(elements(a.values), (std::vector<float>{3, 6, 2}));
    EXPECT_EQ(elements(a.bkgr), (bytes{0, 1, 0}));
}

TEST(Apply, DifferentSizesThrowBeforeAnyPixelChanges) {
    arrayWithBkgr<float> a = pair_of(3, 2, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0});
    const arrayWithBkgr<float> b = pair_of(2, 3, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1});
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
    const row rows[] = {
        {"below 5", [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 5.0f, vek::below()); }, {3, 5, 7}, {1, 0, 0}},
        {"minimum 4", [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 4.0f, vek::minimum()); }, {3, 4, 4}, {0, 0, 0}},
        {"maximum 4", [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 4.0f, vek::maximum()); }, {4, 5, 7}, {0, 0, 0}},
        {"divides 0", [](arrayWithBkgr<float>& a) { vek::apply_scalar(a, 0.0f, vek::divides()); }, {3, 5, 7}, {1, 1, 1}},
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
    vek::apply_scalar_in_roi(a, 10.0f, roi, vek::plus());
    EXPECT_EQ(elements(a.values), (std::vector<float>{11, 2, 3, 4}));
    EXPECT_EQ(elements(a.bkgr), (bytes{0, 0, 1, 1}));
    vek::apply_scalar(a, 10.0f, vek::plus());
    EXPECT_EQ(elements(a.values), (std::vector<float>{21, 12, 3, 4}));
}

}  // namespace
