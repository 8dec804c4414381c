// Images: a float value bitmap with a background mask (non-zero = invalid
// pixel) and a region-of-interest mask (non-zero = inside), an information
// block about the image's file, the markers placed on it, display settings and
// an optional vector field; with their statistics, sampling and line profile,
// the arithmetic declarations (defined in libvux) and the images list with
// its undo history (defined in libgabbro).
//
// Three names: the image's own name (unused), the name of its field bitmap
// (the image's name in the images list and in the project; "field" after
// init) and the name of its information block (the file it was read from;
// "Unnamed" after init).
//
// Building an image (a reader does this): `resize(w, h)` gives all three
// bitmaps, every pixel valid and inside the region; write the values through
// `get_field()->get_data()` (row after row, w floats each) and, where needed,
// the masks through `get_bkgr()` and `get_roi()`; then name it:
// `get_field()->set_name(name)` and `info.set_name(file)`.
//
// Errors: the part accessors raise vek::AlgoError "Algorithm error!" with this
// header's unit and the line of the accessor when the part is absent; masks of
// another size than the image raise vek::DimError "Array and bkgr have
// different dimensions!" instead of being read out of bounds.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap_new.h"
#include "markerSet.h"
#include "vek_errors.h"

namespace vek {

namespace image_sites {
// Throw sites of the header unit whose lines are part of the error contract.
constexpr const char* unit = "image.h";
constexpr int line_get_field = 335;
constexpr int line_get_bkgr = 343;
constexpr int line_get_roi = 351;
constexpr int line_get_field_const = 359;
constexpr int line_get_bkgr_const = 367;
constexpr int line_get_roi_const = 375;
constexpr int line_get_vectors_const = 389;
constexpr const char* algo_text = "Algorithm error!";
}  // namespace image_sites

// Statistics over no counting pixel.
constexpr double no_value_min = 1.7976931348623157e308;   // minimum
constexpr double no_value_max = -1.7976931348623157e308;  // maximum, mean, standard deviation

// Information about the image's file; the name is the file's name.
class imageInfo : public namedObject {
public:
    int32_t type = 5;                      // type code given to init
    int16_t mode = 1;                      // travels with the block
    double params[5] = {0, 1.0, 0, 0, 0};  // travel with the block

    imageInfo() = default;
    imageInfo(const imageInfo&) = default;
    imageInfo& operator=(const imageInfo&) = default;

    // Name, type, mode and params of other.
    imageInfo& assign(const imageInfo& other) {
        *this = other;
        return *this;
    }
    // The state after init: name "Unnamed", the given type, mode 1, params reset.
    void reset(int32_t type_) {
        name = "Unnamed";
        type = type_;
        mode = 1;
        const double initial[5] = {0, 1.0, 0, 0, 0};
        std::copy(initial, initial + 5, params);
    }
};

struct valueRange {
    double min = 0;
    double max = 0;
    valueRange() = default;
    valueRange(double min_, double max_) : min(min_), max(max_) {}
};

// Display settings of an image in the field viewer.
class imageFashion {
public:
    valueRange range;         // viewing range mapped onto the palette
    valueRange limits;        // the image's value limits, to restore the range
    double zoom = 1.0;        // display scale of the viewer (1.0 = 100 %)
    double reserved_a = 0.0;  // travel with the settings, unused here
    double reserved_b = 1.0;
    int32_t reserved_pair[2] = {1, 1};
    int32_t channel = -1;  // -1 colour mode, 0 to 3 a single channel

    imageFashion(double min, double max) : range(min, max), limits(min, max) {}
    explicit imageFashion(const valueRange& r) : imageFashion(r.min, r.max) {}
    imageFashion(const imageFashion&) = delete;
    imageFashion& operator=(const imageFashion&) = delete;

    virtual void set_range(double min, double max) { range = valueRange(min, max); }
    // The viewing limits the user typed.
    virtual void set_paint_range(double min, double max) { range = valueRange(min, max); }
    virtual void set_limits(double min, double max) { limits = valueRange(min, max); }
    // New settings from this range alone: limits equal to it, the rest initial.
    virtual std::unique_ptr<imageFashion> clone() const { return std::make_unique<imageFashion>(range); }
    virtual ~imageFashion() = default;
};

// Three double components; the viewer takes each element of component3 as a
// (u, v) pair of floats (see pack_uv) and grid_step[0] as the grid step.
struct vectorField {
    arrayWithBkgr<double> component1;
    arrayWithBkgr<double> component2;
    arrayWithBkgr<double> component3;
    float grid_step[2] = {1.0f, 1.0f};
    int32_t reserved[2] = {0, 0};

    vectorField() = default;
    vectorField(const vectorField&) = delete;
    vectorField& operator=(const vectorField&) = delete;

    // component3: every value 0, every pixel background; the rest untouched.
    void clear() {
        component3.values.fill(0.0);
        component3.bkgr.fill(1);
    }
    // Deep copy of the three components and the four scalars. When a
    // component of other views another of this field's, other is copied
    // aside first: assigning one component could free or overwrite what a
    // later one of other shows.
    vectorField& assign(const vectorField& other) {
        if (this == &other) return *this;
        const arrayWithBkgr<double>* mine[] = {&component1, &component2, &component3};
        const arrayWithBkgr<double>* theirs[] = {&other.component1, &other.component2, &other.component3};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != j && mine[i]->meets(*theirs[j])) {
                    vectorField copy;
                    copy.assign(other);
                    return assign(copy);
                }
        component1.assign(other.component1);
        component2.assign(other.component2);
        component3.assign(other.component3);
        std::copy(other.grid_step, other.grid_step + 2, grid_step);
        std::copy(other.reserved, other.reserved + 2, reserved);
        return *this;
    }
};

// A vector (u, v) as the viewer reads it from one element of component3:
// u in the first four bytes, v in the last four.
inline double pack_uv(float u, float v) {
    static_assert(sizeof(double) == 2 * sizeof(float), "a (u, v) pair fills one double");
    float pair[2] = {u, v};
    double d;
    std::memcpy(&d, pair, sizeof d);
    return d;
}
inline void unpack_uv(double d, float& u, float& v) {
    float pair[2];
    std::memcpy(pair, &d, sizeof d);
    u = pair[0];
    v = pair[1];
}

// The record taken by image::assign_bitmaps: a name and the three bitmaps.
struct imageBitmaps : namedObject {
    bitmap<float> field;
    bitmap<unsigned char> bkgr;
    bitmap<unsigned char> roi;
};

namespace detail {
// A part that its holder deletes only when it owns it.
template <class T>
class ownedPart {
public:
    ownedPart() = default;
    ownedPart(const ownedPart&) = delete;
    ownedPart& operator=(const ownedPart&) = delete;
    ~ownedPart() { reset(); }

    // Keeps p; the part held before is deleted when owned and not p itself.
    void reset(T* p = nullptr, bool own = false) {
        if (owned_ && ptr_ != p) delete ptr_;
        ptr_ = p;
        owned_ = own && p != nullptr;
    }
    void adopt(std::unique_ptr<T> p) { reset(p.release(), true); }
    void swap(ownedPart& other) noexcept {
        std::swap(ptr_, other.ptr_);
        std::swap(owned_, other.owned_);
    }
    T* get() const { return ptr_; }
    bool owned() const { return owned_; }

private:
    T* ptr_ = nullptr;
    bool owned_ = false;
};
}  // namespace detail

class image : public namedObject {
public:
    imageInfo info;                        // the image's file
    bool flags[3] = {false, false, true};  // travel with the image, unused here
    markerSet markers;                     // markers placed on the image

    // Empty: 0 x 0, no parts.
    image() { init(0, 0, false, false, false, 5); }
    // Deep copy (see assign); the own name and flags are not copied.
    explicit image(const image& source) : image() { assign(source); }
    image& operator=(const image&) = delete;
    ~image() override = default;

    // Gives the image width x height and new owned bitmaps as asked
    // ("field", "bkgr", "ROI"; contents uninitialised); resets info and drops
    // the display settings and vectors. Parts held before are freed first.
    void init(int width_, int height_, bool with_field, bool with_bkgr, bool with_roi, int type = 5) {
        if (width_ < 0 || height_ < 0) {
            throw DimError(image_sites::unit, __LINE__, "Invalid image dimensions!");
        }
        // The new bitmaps first: when memory runs out the image is unchanged.
        const size2d s(width_, height_);
        std::unique_ptr<bitmap<float>> f = with_field ? new_bitmap<float>(s, "field") : nullptr;
        std::unique_ptr<bitmap<unsigned char>> b = with_bkgr ? new_bitmap<unsigned char>(s, "bkgr") : nullptr;
        std::unique_ptr<bitmap<unsigned char>> r = with_roi ? new_bitmap<unsigned char>(s, "ROI") : nullptr;
        free_parts();
        width = width_;
        height = height_;
        dims = {width, height};
        info.reset(type);
        field.adopt(std::move(f));
        bkgr.adopt(std::move(b));
        roi.adopt(std::move(r));
    }

    // Becomes a deep copy of source: bitmaps (values and names), display
    // settings as source's clone, vectors, markers (with their name) and info.
    // The copy is made whole in a new image before this one lets go of its
    // parts: source may show this image's display settings or view its
    // buffers.
    image& assign(const image& source) {
        if (this == &source) return *this;
        image copy;
        copy.init(source.width, source.height, source.has_field(), source.has_bkgr(), source.has_roi(), 5);
        if (source.has_field()) copy.field.get()->assign(*source.field.get());
        if (source.has_bkgr()) copy.bkgr.get()->assign(*source.bkgr.get());
        if (source.has_roi()) copy.roi.get()->assign(*source.roi.get());
        if (source.has_fashion()) copy.fashion.adopt(source.fashion.get()->clone());
        if (source.has_vectors()) copy.get_vectors()->assign(*source.get_vectors());
        take_parts(copy);
        markers.assign(source.markers);
        markers.set_name(source.markers.get_name());
        info.assign(source.info);
        return *this;
    }

    // Deletes the owned bitmaps and display settings and the vectors; size,
    // info and markers stay.
    void free_parts() {
        field.reset();
        bkgr.reset();
        roi.reset();
        vectors.reset();
        fashion.reset();
    }

    // All three bitmaps at the new size, values 0, all valid, all inside.
    void resize(int w, int h) {
        init(w, h, true, true, true, 5);
        clear_values();
    }
    void resize(size2d s) { resize(s.width, s.height); }
    // From a dims-style array; an absent entry counts 0.
    void resize(const std::vector<int32_t>& d) { resize(size2d::from_dims(d.data(), d.size())); }

    // The three bitmaps of source at the field's size. Masks of another size
    // than the field raise vek::DimError before anything changes.
    // The source's bitmaps may view this image's own: they are copied into
    // new bitmaps before this image lets go of its parts.
    void assign_bitmaps(const imageBitmaps& source) {
        if (source.bkgr.size() != source.field.size() || source.roi.size() != source.field.size()) {
            throw DimError(image_sites::unit, __LINE__, bitmap_new_sites::dim_text);
        }
        image copy;
        copy.init(source.field.get_width(), source.field.get_height(), true, true, true, 5);
        copy.field.get()->assign(source.field);
        copy.bkgr.get()->assign(source.bkgr);
        copy.roi.get()->assign(source.roi);
        take_parts(copy);
        info.reset(5);
    }

    // Values 0, mask 0 (all valid), region 1 (all inside), each when present;
    // then the vectors' clear.
    void clear_values() {
        if (has_field()) field.get()->fill(0.0f);
        if (has_bkgr()) bkgr.get()->fill(0);
        if (has_roi()) roi.get()->fill(1);
        if (has_vectors()) vectors->clear();
    }

    // The parts; vek::AlgoError when absent (never null).
    bitmap<float>* get_field() { return part(field, image_sites::line_get_field); }
    bitmap<unsigned char>* get_bkgr() { return part(bkgr, image_sites::line_get_bkgr); }
    bitmap<unsigned char>* get_roi() { return part(roi, image_sites::line_get_roi); }
    const bitmap<float>* get_field() const { return part(field, image_sites::line_get_field_const); }
    const bitmap<unsigned char>* get_bkgr() const { return part(bkgr, image_sites::line_get_bkgr_const); }
    const bitmap<unsigned char>* get_roi() const { return part(roi, image_sites::line_get_roi_const); }
    const vectorField* get_vectors() const {
        if (!vectors) throw AlgoError(image_sites::unit, image_sites::line_get_vectors_const, image_sites::algo_text);
        return vectors.get();
    }
    // Creates an empty vector field on first use.
    vectorField* get_vectors() {
        if (!vectors) vectors = std::make_unique<vectorField>();
        return vectors.get();
    }
    void drop_vectors() { vectors.reset(); }

    bool has_field() const { return field.get() != nullptr; }
    bool has_bkgr() const { return bkgr.get() != nullptr; }
    bool has_roi() const { return roi.get() != nullptr; }
    bool has_fashion() const { return fashion.get() != nullptr; }
    bool has_vectors() const { return vectors != nullptr; }

    size2d size() const { return size2d(width, height); }
    // dims[i]: 0 the width, 1 the height (0 for any other i).
    int32_t dim(int i) const { return i == 0 || i == 1 ? dims[static_cast<std::size_t>(i)] : 0; }

    // Display settings, computed from the counting pixels on first use.
    imageFashion* get_fashion() {
        if (!has_fashion()) compute_fashion();
        return fashion.get();
    }
    // New owned settings from the image's finite minimum and maximum.
    void compute_fashion();
    void reset_fashion(double min, double max) { fashion.adopt(std::make_unique<imageFashion>(min, max)); }
    // Keeps p (deleted by the image when owned); the settings held before are
    // deleted when owned, unless they are p itself.
    void set_fashion(imageFashion* p, bool owned) { fashion.reset(p, owned); }
    void drop_fashion() { fashion.reset(); }
    // The range of the present settings (limits unchanged), or new settings
    // whose range and limits are (min, max).
    void set_range(double min, double max) {
        if (has_fashion()) {
            fashion.get()->set_range(min, max);
        } else {
            reset_fashion(min, max);
        }
    }
    void set_range(const valueRange& r) { set_range(r.min, r.max); }

    // Fills of the whole part, needing it (defined in libvux).
    image& fill_field(const float& v);
    image& fill_bkgr(unsigned char v);
    image& fill_roi(unsigned char v);

    // Own name plus the three bitmaps' sizes.
    int64_t mem_size() const override {
        int64_t n = static_cast<int64_t>(name.size());
        if (has_field()) n += field.get()->mem_size();
        if (has_bkgr()) n += bkgr.get()->mem_size();
        if (has_roi()) n += roi.get()->mem_size();
        return n;
    }

private:
    // Takes other's parts and size; other gets this image's parts and frees
    // them when it goes.
    void take_parts(image& other) noexcept {
        fashion.swap(other.fashion);
        field.swap(other.field);
        bkgr.swap(other.bkgr);
        roi.swap(other.roi);
        std::swap(width, other.width);
        std::swap(height, other.height);
        std::swap(dims, other.dims);
        vectors.swap(other.vectors);
    }

    template <class T>
    static std::unique_ptr<bitmap<T>> new_bitmap(size2d s, const char* bitmap_name) {
        auto b = std::make_unique<bitmap<T>>(s);
        b->set_name(bitmap_name);
        return b;
    }
    template <class T>
    static T* part(const detail::ownedPart<T>& p, int line) {
        if (!p.get()) throw AlgoError(image_sites::unit, line, image_sites::algo_text);
        return p.get();
    }

    detail::ownedPart<imageFashion> fashion;
    detail::ownedPart<bitmap<float>> field;
    detail::ownedPart<bitmap<unsigned char>> bkgr;
    detail::ownedPart<bitmap<unsigned char>> roi;
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<vectorField> vectors;
    std::array<int32_t, 2> dims{0, 0};
};

// ---------------------------------------------------------------------------
// Statistics, sampling and line profile. A pixel counts when its background
// byte is 0 and its region byte is not. The walk over the counting pixels
// asks for the parts as it needs them: the mask first (vek::AlgoError line
// 367 when absent), the region at the first valid pixel (line 375), the
// values at the first counting pixel (line 359). An image without pixels
// never throws; one whose pixels are all background needs neither region nor
// values.

namespace detail {

// Raises vek::DimError when a present bitmap does not have the image's size.
inline void check_part_sizes(const image& img) {
    const size2d s = img.size();
    const bool bad = (img.has_field() && img.get_field()->size() != s) ||
                     (img.has_bkgr() && img.get_bkgr()->size() != s) || (img.has_roi() && img.get_roi()->size() != s);
    if (bad) throw DimError(image_sites::unit, __LINE__, bitmap_new_sites::dim_text);
}

// Tests pixels for counting, fetching the region and values on first need.
class countingTest {
public:
    explicit countingTest(const image& img_) : img(img_), width(img_.dim(0)) {
        check_part_sizes(img);
        bk = img.get_bkgr()->get_data();
        if (img.has_roi()) roi = img.get_roi()->get_data();
        if (img.has_field()) values = img.get_field()->get_data();
    }

    bool counts(int c, int r) {
        const std::ptrdiff_t i = c + static_cast<std::ptrdiff_t>(r) * width;
        if (bk[i] != 0) return false;
        if (!roi) roi = img.get_roi()->get_data();
        if (roi[i] == 0) return false;
        if (!values) values = img.get_field()->get_data();
        return true;
    }
    // Only after counts(c, r) was true.
    float value(int c, int r) const { return values[c + static_cast<std::ptrdiff_t>(r) * width]; }

    // fn(c, r, value) for every counting pixel, rows outer, columns inner.
    template <class Fn>
    void for_each(int height, Fn&& fn) {
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                if (counts(c, r)) fn(c, r, value(c, r));
            }
        }
    }

private:
    const image& img;
    std::ptrdiff_t width;
    const unsigned char* bk = nullptr;
    const unsigned char* roi = nullptr;
    const float* values = nullptr;
};

// fn(c, r, value) for every counting pixel of img.
template <class Fn>
void for_each_counting(const image& img, Fn&& fn) {
    const size2d s = img.size();
    if (s.width <= 0 || s.height <= 0) return;
    countingTest test(img);
    test.for_each(s.height, fn);
}

// The image's buffers, row after row, for the whole-image loops.
struct countingBuffers {
    const unsigned char* bkgr = nullptr;
    const unsigned char* roi = nullptr;
    const float* values = nullptr;
    std::size_t count = 0;  // pixels; 0 when none counts
};

// The buffers of an image that has all three parts. Without the region or
// the values, the pixels are walked as the accessors demand: the error of
// the first part that a pixel needs, or no buffers when no pixel counts.
inline countingBuffers counting_buffers(const image& img) {
    const size2d s = img.size();
    if (s.width <= 0 || s.height <= 0) return {};
    countingTest test(img);
    if (!img.has_roi() || !img.has_field()) {
        test.for_each(s.height, [](int, int, float) {});
        return {};
    }
    return {img.get_bkgr()->get_data(), img.get_roi()->get_data(), img.get_field()->get_data(),
            static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height)};
}

struct countedSum {
    double sum;
    int64_t n;
};

// The sum of term(value) over the counting pixels, in double. Four
// independent partial sums keep whole blocks at the adder's throughput
// rather than at the latency of one chain of additions.
template <class Term>
countedSum sum_counting(const countingBuffers& b, Term term) {
    double p0 = 0, p1 = 0, p2 = 0, p3 = 0;
    int64_t n = 0;
    const float* v = b.values;
    for_valid_pixels(
        b.count, b.bkgr, b.roi,
        [&](std::size_t i) {
            for (std::size_t k = i; k < i + mask_block; k += 4) {
                p0 += term(v[k]);
                p1 += term(v[k + 1]);
                p2 += term(v[k + 2]);
                p3 += term(v[k + 3]);
            }
            n += static_cast<int64_t>(mask_block);
        },
        [&](std::size_t i) {
            p0 += term(v[i]);
            ++n;
        });
    return {(p0 + p1) + (p2 + p3), n};
}

}  // namespace detail

namespace detail {

// The range of the counting values, kept in float, the values' own type;
// infinities stand for the sentinels, which no float can pass (NaN never
// lowers or raises). With finite_only the infinities are passed over too.
template <bool finite_only>
void min_max(const image& img, double& min, double& max) {
    const float inf = std::numeric_limits<float>::infinity();
    float lo0 = inf, lo1 = inf;
    float hi0 = -inf, hi1 = -inf;
    const countingBuffers b = counting_buffers(img);
    const float* v = b.values;
    auto take = [inf](float x, float& lo, float& hi) {
        // |x| < inf fails for NaN and the infinities alike.
        const bool counts = !finite_only || std::fabs(x) < inf;
        lo = counts && x < lo ? x : lo;
        hi = counts && x > hi ? x : hi;
    };
    for_valid_pixels(
        b.count, b.bkgr, b.roi,
        [&](std::size_t i) {
            for (std::size_t k = i; k < i + mask_block; k += 2) {
                take(v[k], lo0, hi0);
                take(v[k + 1], lo1, hi1);
            }
        },
        [&](std::size_t i) { take(v[i], lo0, hi0); });
    const float lo = lo1 < lo0 ? lo1 : lo0;
    const float hi = hi1 > hi0 ? hi1 : hi0;
    min = lo == inf ? no_value_min : lo;
    max = hi == -inf ? no_value_max : hi;
}

}  // namespace detail

inline void get_min_max(const image& img, double& min, double& max) { detail::min_max<false>(img, min, max); }

// The range of the counting values that are finite: the automatic display
// range, which a single infinite pixel would otherwise stretch so that every
// finite value shows in one end colour. The same sentinels when no finite
// value counts.
inline void get_finite_min_max(const image& img, double& min, double& max) { detail::min_max<true>(img, min, max); }

inline double get_min(const image& img) {
    double min;
    double max;
    get_min_max(img, min, max);
    return min;
}

inline double get_max(const image& img) {
    double min;
    double max;
    get_min_max(img, min, max);
    return max;
}

// Extremes with their (column, row); ties keep the first in row order. The
// positions stay as given when no pixel counts.
inline void get_min_max_at(const image& img, int& min_col, int& min_row, double& min, int& max_col, int& max_row,
                           double& max) {
    min = no_value_min;
    max = no_value_max;
    detail::for_each_counting(img, [&](int c, int r, float v) {
        if (v < min) {
            min = v;
            min_col = c;
            min_row = r;
        }
        if (v > max) {
            max = v;
            max_col = c;
            max_row = r;
        }
    });
}

inline double get_mean(const image& img) {
    const detail::countedSum s = detail::sum_counting(detail::counting_buffers(img), [](float v) { return double(v); });
    return s.n > 0 ? s.sum / static_cast<double>(s.n) : no_value_max;
}

// Population standard deviation around get_mean.
inline double get_std_dev(const image& img) {
    const double m = get_mean(img);
    const detail::countedSum s = detail::sum_counting(detail::counting_buffers(img), [m](float v) {
        const double d = v - m;
        return d * d;
    });
    return s.n > 0 ? std::sqrt(s.sum / static_cast<double>(s.n)) : no_value_max;
}

// Largest and mean value range (largest minus smallest counting value) of the
// wx x wy windows around counting pixels; (col, row) the centre of the first
// window of the largest range above 0. Windows below 3 x 3 change nothing.
inline void get_local_range(const image& img, int wx, int wy, int& col, int& row, double& max_range,
                            double& mean_range) {
    if (wx < 3 || wy < 3) return;
    col = 0;
    row = 0;
    max_range = 0;
    mean_range = 0;
    const int hx = wx / 2;
    const int hy = wy / 2;
    const size2d s = img.size();
    if (s.width <= 0 || s.height <= 0) return;
    detail::countingTest test(img);
    double largest = 0;
    double sum = 0;
    int64_t windows = 0;
    for (int r = hy; r < s.height - hy; ++r) {
        for (int c = hx; c < s.width - hx; ++c) {
            if (!test.counts(c, r)) continue;
            float lo = test.value(c, r);
            float hi = lo;
            for (int wr = r - hy; wr <= r + hy; ++wr) {
                for (int wc = c - hx; wc <= c + hx; ++wc) {
                    if (!test.counts(wc, wr)) continue;
                    const float v = test.value(wc, wr);
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            }
            const double range = static_cast<double>(hi) - lo;
            if (range > max_range) max_range = range;
            if (range > largest) {
                largest = range;
                col = c;
                row = r;
            }
            sum += range;
            ++windows;
        }
    }
    if (windows > 0) mean_range = sum / static_cast<double>(windows);
}

// The value a share t of the way from a to b: a + t (b - a) for finite
// values (t beyond 1 extrapolates). A value whose weight is zero takes no
// part, so a finite pixel beside an infinite or NaN one keeps its own value
// instead of becoming NaN, at t = 0 and at t = 1 alike (the last column of an
// image is read at t = 1 of the pair before it); an infinite value with a
// weight enters as the infinity it is.
template <class T>
inline T blend(T a, T b, T t) {
    if (t == 0) return a;
    if (t == 1) return b;
    if (std::isfinite(a) && std::isfinite(b)) return a + t * (b - a);
    return (1 - t) * a + t * b;
}

// A finite double as the float nearest to it, held at the ends of the float
// range (a plain conversion of a value beyond them is undefined); infinities
// and NaN pass as they are.
inline float to_float_range(double v) {
    const double top = std::numeric_limits<float>::max();
    if (std::isfinite(v)) v = std::min(top, std::max(-top, v));
    return static_cast<float>(v);
}

// Floats blend in double: b - a of two finite floats overflows a float
// (3e38 - -3e38) although every blend between them fits one. An
// extrapolation beyond the float range is held at its end.
inline float blend(float a, float b, float t) { return to_float_range(blend<double>(a, b, t)); }

// Background-aware bilinear interpolation at (x, y) = (column, row). In the
// last column or row the last two columns or rows extrapolate. Background
// neighbours take the mean of the valid ones (0.33 of the sum for three).
// Outside the image or with no valid neighbour: value 0, background, false.
inline bool get_value_at(const image& img, double x, double y, float& value, bool& background) {
    const size2d s = img.size();
    if (!(x > -1.0 && x < s.width && y > -1.0 && y < s.height)) {
        value = 0;
        background = true;
        return false;
    }
    // In the last column (row) the pair of the last two columns (rows)
    // carries on: the position is kept and the line through the pair is
    // extended to it. An image one pixel wide (high) has no pair.
    int c = static_cast<int>(x);
    int r = static_cast<int>(y);
    if (c == s.width - 1 && c > 0) --c;
    if (r == s.height - 1 && r > 0) --r;
    const double fx = x - c;
    const double fy = y - r;
    const bitmap<unsigned char>& mask = *img.get_bkgr();
    const bitmap<float>& field = *img.get_field();
    detail::check_part_sizes(img);
    const int c1 = c + 1 < s.width ? c + 1 : c;
    const int r1 = r + 1 < s.height ? r + 1 : r;
    const int cols[4] = {c, c1, c1, c};
    const int rows[4] = {r, r, r1, r1};
    double v[4];
    bool bg[4];
    double sum = 0;
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        bg[k] = mask.get(cols[k], rows[k]) != 0;
        v[k] = field.get(cols[k], rows[k]);
        if (!bg[k]) {
            sum += v[k];
            ++n;
        }
    }
    if (n == 0) {
        value = 0;
        background = true;
        return false;
    }
    const double factor[5] = {0, 1.0, 0.5, 0.33, 0.25};
    const double mean = sum * factor[n];
    for (int k = 0; k < 4; ++k) {
        if (bg[k]) v[k] = mean;
    }
    const double top = blend(v[0], v[1], fx);
    const double bottom = blend(v[3], v[2], fx);
    value = to_float_range(blend(top, bottom, fy));
    background = false;
    return true;
}

// Reads a bitmap's element, or a default outside it.
template <class T>
struct bitmapReader {
    const bitmap<T>* source;
    const T* default_value;
    T get(int c, int r) const { return source->inside(c, r) ? source->get(c, r) : *default_value; }
};

// The same value everywhere.
template <class T>
struct constReader {
    T value;
    T get(int, int) const { return value; }
};

// Bilinear sample at a single-precision position over a reader; no mask.
// The values blend in double, so a sample between finite values is finite
// even beside values near the ends of the float range.
struct bilinear {
    bitmapReader<float> reader;
    float operator()(float x, float y) const {
        const float fc = std::floor(x);
        const float fr = std::floor(y);
        const int c = static_cast<int>(fc);
        const int r = static_cast<int>(fr);
        const double fx = x - fc;
        const double fy = y - fr;
        const double v00 = reader.get(c, r);
        const double v10 = reader.get(c + 1, r);
        const double v11 = reader.get(c + 1, r + 1);
        const double v01 = reader.get(c, r + 1);
        return to_float_range(blend(blend(v00, v10, fx), blend(v01, v11, fx), fy));
    }
};

// One sample of a line profile.
struct profilePoint {
    double x;         // column coordinate
    double y;         // row coordinate
    double value;     // interpolated value
    bool background;  // background pixel under the sample, or outside the image
    profilePoint(double x_, double y_, double value_, bool background_)
        : x(x_), y(y_), value(value_), background(background_) {}
};

// Samples along the line between the whole-pixel corners around from and to
// (floor of the start, ceiling of the end): N + 1 samples where N is the
// longer side in pixels, ten times as many when N < 10. Returns whether the
// line is at least as wide as high. Coordinates that are not finite or not
// representable as pixel positions give no samples and false.
inline bool get_line_profile(const image& img, std::vector<profilePoint>& out, const double from[2],
                             const double to[2]) {
    std::vector<profilePoint>().swap(out);
    const double limit = 2147483647.0;
    const double corners[4] = {std::floor(from[0]), std::floor(from[1]), std::ceil(to[0]), std::ceil(to[1])};
    for (double v : corners) {
        if (!(std::fabs(v) < limit)) return false;
    }
    const int64_t x0 = static_cast<int64_t>(corners[0]);
    const int64_t y0 = static_cast<int64_t>(corners[1]);
    const int64_t dx = static_cast<int64_t>(corners[2]) - x0;
    const int64_t dy = static_cast<int64_t>(corners[3]) - y0;
    const bool result = std::llabs(dx) >= std::llabs(dy);
    int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) return result;
    if (n < 10) n *= 10;
    out.reserve(static_cast<std::size_t>(n) + 1);
    const bitmap<unsigned char>& mask = *img.get_bkgr();
    const bitmap<float>& field = *img.get_field();
    const float outside = 0.0f;
    const bilinear sample{bitmapReader<float>{&field, &outside}};
    const double dn = static_cast<double>(n);
    for (int64_t i = 0; i <= n; ++i) {
        const double di = static_cast<double>(i);
        const double X = static_cast<double>(x0) + di * static_cast<double>(dx) / dn;
        const double Y = static_cast<double>(y0) + static_cast<double>(dy) * di / dn;
        const bool in = X > -1.0 && X < mask.get_width() && Y > -1.0 && Y < mask.get_height();
        const bool bg = in ? mask.get(static_cast<int>(X), static_cast<int>(Y)) != 0 : true;
        const float v = sample(static_cast<float>(X), static_cast<float>(Y));
        out.emplace_back(X, Y, v, bg);
    }
    return result;
}

inline void image::compute_fashion() {
    double min;
    double max;
    get_finite_min_max(*this, min, max);
    reset_fashion(min, max);
}

// ---------------------------------------------------------------------------
// Image arithmetic (defined in libvux). Each operation changes the first
// image in place, only at its valid pixels and, when it has a region, only
// inside it; it returns the first image. Without the parts it needs it raises
// vek::AlgoError "Algorithm error!" before any pixel changes; images of
// different sizes raise vek::IndexError "Index error!".

image& fill_roi(image& a, unsigned char v);

// Image with image: a pixel background in either image ends as background
// (without a region); inside a's region b's mask plays no part.
image& copy_values(image& a, const image& b);
image& operator+=(image& a, const image& b);
image& add_scaled(image& a, const image& b, float k);  // a + k * b
image& operator-=(image& a, const image& b);
image& operator*=(image& a, const image& b);
image& operator/=(image& a, const image& b);  // b = 0: a stays, becomes background

// Image with a raw camera frame of the image's size (a smaller frame changes
// its part of the image; a larger one raises vek::IndexError).
image& copy_values(image& a, const bitmap<unsigned short>& b);
image& copy_values(image& a, const bitmap<float>& b);
image& operator+=(image& a, const bitmap<unsigned short>& b);
image& operator+=(image& a, const bitmap<float>& b);

// Image with a scalar.
image& threshold(image& a, float s);  // values below s become background
image& clamp_max(image& a, float s);  // values above s become s
image& clamp_min(image& a, float s);  // values below s become s
image& set_values(image& a, float s);
image& operator+=(image& a, float s);
image& operator-=(image& a, float s);
image& operator*=(image& a, float s);
image& operator/=(image& a, float s);  // s = 0: values stay, pixels become background

// ---------------------------------------------------------------------------
// The images list and its undo history (defined in libgabbro).

class imagesList;

// One recorded change of the list.
class imageCommand {
public:
    std::string name;

    explicit imageCommand(std::string name_ = std::string()) : name(std::move(name_)) {}
    imageCommand(const imageCommand&) = delete;
    imageCommand& operator=(const imageCommand&) = delete;

    // Puts the list back as before the change.
    virtual void undo(imagesList& list) = 0;
    virtual ~imageCommand() = default;
    virtual bool is_checkpoint() const = 0;
};

// An image was added: undo removes and deletes it.
class addImageCommand : public imageCommand {
public:
    vek::image* image;  // the added image, owned by the list; null once gone

    explicit addImageCommand(vek::image* added) : image(added) {}
    void undo(imagesList& list) override;
    bool is_checkpoint() const override { return false; }
};

// Marks where one undo stops.
class checkpointCommand : public imageCommand {
public:
    explicit checkpointCommand(std::string name_) : imageCommand(std::move(name_)) {}
    void undo(imagesList&) override {}
    bool is_checkpoint() const override { return true; }
};

// Holds an image as it was (a copy, or the image itself when it left the
// list): undo puts it back in place of the image of its name, with the
// display range (range_min, range_max).
class imageCopyCommand : public imageCommand {
public:
    std::unique_ptr<vek::image> copy;
    double range_min;
    double range_max;
    bool checkpoint;

    // Keeps a copy of source; source is not touched.
    imageCopyCommand(const vek::image* source, double min, double max, bool checkpoint_, std::string name_);
    // Keeps the given image itself.
    imageCopyCommand(std::unique_ptr<vek::image> taken, double min, double max, bool checkpoint_, std::string name_);
    void undo(imagesList& list) override;
    bool is_checkpoint() const override { return checkpoint; }
};

// The ordered images that the program works on, owned by the list, with a
// current position and an undo history. Changes are recorded only while
// recording is on and the caller asks for it (undoable). An image's name in
// the list is the name of its field bitmap.
//
// The list takes over every image handed to add and replace, also when the
// call throws; an image already in the list is left alone. Nothing in the
// history points at a deleted image: an image that leaves the list through a
// recorded change is kept by that change until the history drops it.
class imagesList {
public:
    explicit imagesList(bool record_ = false) : record(record_) {}
    ~imagesList();
    imagesList(const imagesList&) = delete;
    imagesList& operator=(const imagesList&) = delete;

    bool get_record() const { return record; }
    void set_record(bool on) { record = on; }

    int size() const { return static_cast<int>(images.size()); }

    // Navigation, each returning the new current index (-1 on an empty list,
    // where the current index is not changed).
    int set_current(int i);  // limited to 0 .. size - 1
    int first();
    int last();
    int next();      // past the last image: 0
    int previous();  // before the first image: the last
    int get_current() const { return current; }

    // Look-up. find, get_image and select raise vek::AlgoError (line 335) on
    // an image without a field bitmap.
    vek::image* get(int i) const;             // null outside 0 .. size - 1
    int find(const std::string& name) const;  // first of that name, or -1
    vek::image* get_image(const std::string& name) const;
    int index_of(const vek::image* img) const;  // -1 when absent
    int select(const std::string& name);        // current := find(name) when found

    // Appends img and computes its display settings (or sets the range).
    void add(vek::image* img, bool undoable);
    void add(vek::image* img, double min, double max, bool undoable);
    vek::image* new_image(double min, double max, bool undoable);
    // Takes the image out and deletes it (or hands it to the history).
    void remove(int i, bool undoable);
    void remove(vek::image* img, bool undoable);
    // Puts img in place of the image of the same name (appends it when there
    // is none); the current index does not change.
    void replace(vek::image* img, bool undoable);
    void replace(vek::image* img, double min, double max, bool undoable);
    // Deletes every image and command.
    void clear();
    // Exchanges the images, the current index and the history with other's;
    // the images stay where they are in memory. Recording stays with each list.
    void swap(imagesList& other) noexcept;

    // History (each does nothing while recording is off).
    void checkpoint(const std::string& name);
    void save_state(int i, bool is_checkpoint, const std::string& name);
    void save_state(bool is_checkpoint, const std::string& name);  // the current image
    void save_state(const std::string& image_name, bool is_checkpoint, const std::string& name);
    void save_state(const vek::image* img, bool is_checkpoint, const std::string& name);
    // Reverts everything since the latest checkpoint, that included.
    void undo();
    // Name of the newest named command, or an empty text.
    const std::string& undo_name() const;
    // Keeps at most depth commands, then drops up to a checkpoint.
    void limit_history(int depth);
    int history_size() const { return static_cast<int>(history.size()); }

    // Display ranges; without a current image (or on an empty list) the
    // statistics' sentinels. An index outside the list means the last image.
    void get_min_max(double& min, double& max);
    valueRange get_range();
    valueRange get_range(int i);
    void set_range(double min, double max);
    void set_range(const valueRange& r);
    void set_range(int i, double min, double max);
    void set_range(int i, const valueRange& r);

private:
    // Points the add commands of old at successor (null: nothing to undo).
    void retarget(const vek::image* old, vek::image* successor);
    // Takes images[i] out of its slot: into a recorded command when asked,
    // otherwise deleted. The slot is left empty.
    void retire(std::size_t i, bool undoable, vek::image* successor);
    void insert(std::unique_ptr<vek::image> img, const valueRange* range, bool undoable);
    void put_in_place(std::unique_ptr<vek::image> img, const valueRange* range, bool undoable);
    vek::image* current_image() const { return get(current); }
    vek::image* image_or_last(int i) const;

    std::vector<std::unique_ptr<vek::image>> images;
    int32_t current = -1;
    std::deque<std::unique_ptr<imageCommand>> history;  // oldest first
    bool record;
};

}  // namespace vek
