// Image arithmetic: fills, image with image, image with a raw camera frame
// and image with a scalar. Each operation works in place on masked views of
// the image's own buffers and touches only valid pixels (inside the region of
// interest when the image has one).
#include "image.h"

namespace vek {
namespace {

// Throw sites of this unit whose lines are part of the error contract.
const char* const unit = "image";
constexpr int line_fill_field = 149;
constexpr int line_fill_bkgr = 156;
constexpr int line_fill_roi = 163;
constexpr int line_copy_values = 222;
constexpr int line_copy_values_u16 = 235;
constexpr int line_copy_values_float = 258;
constexpr int line_plus = 281;
constexpr int line_add_scaled = 295;
constexpr int line_plus_u16 = 309;
constexpr int line_plus_float = 331;
constexpr int line_minus = 354;
constexpr int line_multiplies = 368;
constexpr int line_divides = 382;
constexpr int line_threshold = 396;
constexpr int line_clamp_max = 409;
constexpr int line_clamp_min = 422;
constexpr int line_set_values = 435;
constexpr int line_plus_scalar = 448;
constexpr int line_minus_scalar = 462;
constexpr int line_multiplies_scalar = 474;
constexpr int line_divides_scalar = 486;

[[noreturn]] void fail(int line) { throw AlgoError(unit, line, "Algorithm error!"); }

bool has_values_and_mask(const image& img) { return img.has_field() && img.has_bkgr(); }

// The value and mask view of an image's own buffers (vek::DimError when their
// sizes differ).
arrayWithBkgr<float> masked_view(image& img) { return arrayWithBkgr<float>(*img.get_field(), *img.get_bkgr()); }

template <class F>
image& with_image(image& a, const image& b, F f, int line) {
    if (!has_values_and_mask(a) || !has_values_and_mask(b)) fail(line);
    arrayWithBkgr<float> va = masked_view(a);
    const arrayWithBkgr<float> vb(*b.get_field(), *b.get_bkgr());
    if (a.has_roi()) {
        apply_in_roi(va, vb.values, *a.get_roi(), f);
    } else {
        apply(va, vb, f);
    }
    return a;
}

// effect(value, frame element) at each valid pixel (inside the region) of the
// frame's extent.
template <class S, class Effect>
image& with_frame(image& a, const bitmap<S>& b, Effect effect, int line) {
    if (!has_values_and_mask(a)) fail(line);
    arrayWithBkgr<float> va = masked_view(a);
    const bitmap<unsigned char>* roi = a.has_roi() ? a.get_roi() : nullptr;
    if (b.get_width() > va.values.get_width() || b.get_height() > va.values.get_height() ||
        (roi && roi->size() != va.values.size())) {
        throw IndexError(unit, __LINE__, "Index error!");
    }
    // A frame that views the image's values otherwise than element for
    // element is read as it was before the first value changes.
    bitmap<S> copy;
    const bitmap<S>& frame = va.values.aliased_by(b) ? copy.assign(b) : b;
    const int w = frame.get_width();
    const int h = frame.get_height();
    for (int r = 0; r < h; ++r) {
        float* av = va.values.row(r);
        const unsigned char* am = va.bkgr.row(r);
        const unsigned char* rm = roi ? roi->row(r) : nullptr;
        const S* bv = frame.row(r);
        for (int c = 0; c < w; ++c) {
            if (am[c] != 0 || (rm && rm[c] == 0)) continue;
            av[c] = effect(av[c], static_cast<float>(bv[c]));
        }
    }
    return a;
}

template <class F>
image& with_scalar(image& a, float s, F f, int line) {
    if (!has_values_and_mask(a)) fail(line);
    arrayWithBkgr<float> va = masked_view(a);
    if (a.has_roi()) {
        apply_scalar_in_roi(va, s, *a.get_roi(), f);
    } else {
        apply_scalar(va, s, f);
    }
    return a;
}

float take_frame(float, float b) { return b; }
float add_frame(float a, float b) { return a + b; }

}  // namespace

image& image::fill_field(const float& v) {
    if (!has_field()) fail(line_fill_field);
    get_field()->fill(v);
    return *this;
}

image& image::fill_bkgr(unsigned char v) {
    if (!has_bkgr()) fail(line_fill_bkgr);
    get_bkgr()->fill(v);
    return *this;
}

image& image::fill_roi(unsigned char v) {
    if (!has_roi()) fail(line_fill_roi);
    get_roi()->fill(v);
    return *this;
}

image& fill_roi(image& a, unsigned char v) { return a.fill_roi(v); }

image& copy_values(image& a, const image& b) { return with_image(a, b, second(), line_copy_values); }
image& operator+=(image& a, const image& b) { return with_image(a, b, plus(), line_plus); }
image& add_scaled(image& a, const image& b, float k) { return with_image(a, b, plus_scaled{k}, line_add_scaled); }
image& operator-=(image& a, const image& b) { return with_image(a, b, minus(), line_minus); }
image& operator*=(image& a, const image& b) { return with_image(a, b, multiplies(), line_multiplies); }
image& operator/=(image& a, const image& b) { return with_image(a, b, divides(), line_divides); }

image& copy_values(image& a, const bitmap<unsigned short>& b) {
    return with_frame(a, b, take_frame, line_copy_values_u16);
}
image& copy_values(image& a, const bitmap<float>& b) { return with_frame(a, b, take_frame, line_copy_values_float); }
image& operator+=(image& a, const bitmap<unsigned short>& b) { return with_frame(a, b, add_frame, line_plus_u16); }
image& operator+=(image& a, const bitmap<float>& b) { return with_frame(a, b, add_frame, line_plus_float); }

image& threshold(image& a, float s) { return with_scalar(a, s, below(), line_threshold); }
image& clamp_max(image& a, float s) { return with_scalar(a, s, minimum(), line_clamp_max); }
image& clamp_min(image& a, float s) { return with_scalar(a, s, maximum(), line_clamp_min); }
image& set_values(image& a, float s) { return with_scalar(a, s, second(), line_set_values); }
image& operator+=(image& a, float s) { return with_scalar(a, s, plus(), line_plus_scalar); }
image& operator-=(image& a, float s) { return with_scalar(a, s, minus(), line_minus_scalar); }
image& operator*=(image& a, float s) { return with_scalar(a, s, multiplies(), line_multiplies_scalar); }
image& operator/=(image& a, float s) { return with_scalar(a, s, divides(), line_divides_scalar); }

}  // namespace vek
