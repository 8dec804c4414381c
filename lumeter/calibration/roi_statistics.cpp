#include "roi_statistics.h"

#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log_access.h"
#include "image.h"

namespace {

// The odd-sized window over [a1, a2]: first .. last around centre; empty when
// last < first. Computed in 64 bits so that no corner value overflows.
struct window_span {
    int64_t first;
    int64_t last;
    int64_t centre;

    bool empty() const { return last < first; }
    // Inside 0 .. extent - 1 (only asked of a window that is not empty).
    bool inside(int64_t extent) const { return first >= 0 && last < extent; }
};

window_span make_span(int a1, int a2) {
    int64_t w = static_cast<int64_t>(a2) - a1;
    if (w % 2 == 0) w -= 1;
    const int64_t half = w / 2;  // truncated toward zero: -1 gives one column
    return {a1, a1 + 2 * half, a1 + half};
}

// One row of an image's value bitmap, or of its mask.
const float* value_row(const vek::image* img, int64_t r) {
    return img->get_field()->row(static_cast<int>(r));
}
const unsigned char* mask_row(const vek::image* img, int64_t r) {
    return img->get_bkgr()->row(static_cast<int>(r));
}

bool window_inside(const vek::image* img, const window_span& cols, const window_span& rows) {
    return cols.inside(img->size().width) && rows.inside(img->size().height);
}

// The sums of one pass. Sums of values are doubles; counts and sums of
// squared offsets are exact integers within a row and doubles across rows.
struct roi_sums {
    int64_t count = 0;   // counted pixels
    double ratio = 0;    // sum of v / vr, or of v without a reference
    double sens = 0;     // sum of v over counted pixels
    double refe = 0;     // sum of vr over counted pixels (with a reference)
    // Sensitive slopes: every pixel that was not skipped (masked ones with v = 0).
    double s_dxv = 0, s_dyv = 0, s_dx2 = 0, s_dy2 = 0;
    // Reference slopes: counted pixels only.
    double r_dxv = 0, r_dyv = 0, r_dx2 = 0, r_dy2 = 0;
};

// Two pixels at a time in double precision (SSE2 on every x86-64, plain
// scalar code where the target has no vectors of two doubles).
typedef double pair_d __attribute__((vector_size(16)));
typedef float pair_f __attribute__((vector_size(8)));
typedef int64_t pair_l __attribute__((vector_size(16)));

inline pair_d load_pair(const float* p) {
#if defined(__SSE2__)
    double both;  // the two floats' bytes
    std::memcpy(&both, p, sizeof both);
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(both)));
#else
    pair_f f;
    std::memcpy(&f, p, sizeof f);
    return __builtin_convertvector(f, pair_d);
#endif
}

// Whether a lane's pixel is to be skipped: v < 0, or (with a reference)
// vr <= 0. A NaN is not skipped, so that it reaches the mean.
template <bool with_ref>
inline bool any_skipped(pair_d v, pair_d vr) {
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    __m128d bad = _mm_cmplt_pd(v, zero);
    if (with_ref) bad = _mm_or_pd(bad, _mm_cmple_pd(vr, zero));
    return _mm_movemask_pd(bad) != 0;
#else
    const pair_d zero = {0.0, 0.0};
    pair_l bad = v < zero;
    if (with_ref) bad |= vr <= zero;
    return (bad[0] | bad[1]) != 0;
#endif
}

inline uint16_t load_mask_pair(const unsigned char* p) {
    uint16_t m;
    std::memcpy(&m, p, sizeof m);
    return m;
}

// The sums of one row. Every pixel starts counted and kept with its squared
// offset; the rare masked or skipped pixel takes its share back, so the
// common pixel only adds its values.
struct row_sums {
    int64_t counted, kept;  // counted pixels; pixels not skipped
    int64_t s_dx2, r_dx2;   // squared x offsets of the kept / counted pixels
    double ratio = 0, s_sum = 0, s_dxv = 0, r_sum = 0, r_dxv = 0;

    row_sums(int64_t n, int64_t dx2) : counted(n), kept(n), s_dx2(dx2), r_dx2(dx2) {}

    void masked(int64_t dx) {  // v = 0 in the sensitive slopes, out of the rest
        --counted;
        r_dx2 -= dx * dx;
    }
    void skipped(int64_t dx) {
        masked(dx);
        --kept;
        s_dx2 -= dx * dx;
    }
};

// One pass over the window; with_ref and with_dark select the loop body at
// compile time so the pixel loop carries no tests of null images.
template <bool with_ref, bool with_dark>
void accumulate(const vek::image* sens, const vek::image* ref, const vek::image* dark_sens,
                const vek::image* dark_ref, const window_span& cols, const window_span& rows, roi_sums& out) {
    const int64_t c0 = cols.first;
    const int64_t n = cols.last - cols.first + 1;
    const int64_t dx0 = cols.first - cols.centre;  // dx of the first column
    int64_t row_dx2 = 0;
    for (int64_t i = 0; i < n; ++i) row_dx2 += (dx0 + i) * (dx0 + i);

    for (int64_t r = rows.first; r <= rows.last; ++r) {
        const float* s = value_row(sens, r) + c0;
        const unsigned char* sm = mask_row(sens, r) + c0;
        const float* rv = with_ref ? value_row(ref, r) + c0 : nullptr;
        const unsigned char* rm = with_ref ? mask_row(ref, r) + c0 : nullptr;
        const float* ds = with_dark ? value_row(dark_sens, r) + c0 : nullptr;
        const float* dr = with_dark && with_ref ? value_row(dark_ref, r) + c0 : nullptr;
        row_sums sum(n, row_dx2);

        // One pixel with every rule of the statistics.
        auto pixel = [&](int64_t i) {
            const int64_t dx = dx0 + i;
            if (with_ref ? (sm[i] | rm[i]) != 0 : sm[i] != 0) return sum.masked(dx);
            double v = s[i];
            if (with_dark) v -= ds[i];
            double vr = 0;
            if (with_ref) {
                vr = rv[i];
                if (with_dark) vr -= dr[i];
                if (v < 0 || vr <= 0) return sum.skipped(dx);
                sum.ratio += v / vr;
                sum.r_sum += vr;
                sum.r_dxv += static_cast<double>(dx) * vr;
            } else if (v < 0) {
                return sum.skipped(dx);
            }
            sum.s_sum += v;
            sum.s_dxv += static_cast<double>(dx) * v;
        };

        // Pairs of plain pixels go through the vector lanes, whose sums stay
        // in registers; a pair with a masked or skipped pixel goes pixel by pixel.
        pair_d p_ratio{}, p_s_sum{}, p_s_dxv{}, p_r_sum{}, p_r_dxv{};
        int64_t i = 0;
        pair_d dx = {static_cast<double>(dx0), static_cast<double>(dx0 + 1)};
        const pair_d two = {2.0, 2.0};
        for (; i + 1 < n; i += 2, dx += two) {
            const bool any_masked = with_ref ? (load_mask_pair(sm + i) | load_mask_pair(rm + i)) != 0
                                             : load_mask_pair(sm + i) != 0;
            pair_d v = load_pair(s + i);
            if (with_dark) v -= load_pair(ds + i);
            pair_d vr = {0.0, 0.0};
            if (with_ref) {
                vr = load_pair(rv + i);
                if (with_dark) vr -= load_pair(dr + i);
            }
            if (any_masked || any_skipped<with_ref>(v, vr)) {
                pixel(i);
                pixel(i + 1);
                continue;
            }
            if (with_ref) {
                p_ratio += v / vr;
                p_r_sum += vr;
                p_r_dxv += dx * vr;
            }
            p_s_sum += v;
            p_s_dxv += dx * v;
        }
        if (i < n) pixel(i);
        sum.ratio += p_ratio[0] + p_ratio[1];
        sum.s_sum += p_s_sum[0] + p_s_sum[1];
        sum.s_dxv += p_s_dxv[0] + p_s_dxv[1];
        sum.r_sum += p_r_sum[0] + p_r_sum[1];
        sum.r_dxv += p_r_dxv[0] + p_r_dxv[1];

        const int64_t dy = r - rows.centre;
        out.count += sum.counted;
        out.ratio += with_ref ? sum.ratio : sum.s_sum;
        out.sens += sum.s_sum;
        out.refe += sum.r_sum;
        out.s_dxv += sum.s_dxv;
        out.s_dyv += static_cast<double>(dy) * sum.s_sum;
        out.s_dx2 += static_cast<double>(sum.s_dx2);
        out.s_dy2 += static_cast<double>(dy * dy) * static_cast<double>(sum.kept);
        if (with_ref) {
            out.r_dxv += sum.r_dxv;
            out.r_dyv += static_cast<double>(dy) * sum.r_sum;
            out.r_dx2 += static_cast<double>(sum.r_dx2);
            out.r_dy2 += static_cast<double>(dy * dy) * static_cast<double>(sum.counted);
        }
    }
}

}  // namespace

double roi_statistics(const vek::image* sens, const vek::image* ref, int x1, int x2, int y1, int y2,
                      double sens_grad[2], double ref_grad[2], double& mean_sens, double& mean_ref,
                      const vek::image* dark_sens, const vek::image* dark_ref) {
    sens_grad[0] = sens_grad[1] = 0;
    ref_grad[0] = ref_grad[1] = 0;
    mean_sens = mean_ref = 0;
    if (!sens) {
        log_access log = get_log();
        log.set_level(log_critical);
        log.put("No image provided!");
        return 0;
    }
    if (dark_sens && !dark_ref) dark_ref = dark_sens;

    const window_span cols = make_span(x1, x2);
    const window_span rows = make_span(y1, y2);
    if (cols.empty() || rows.empty()) return 0;

    // The parts are fetched (and their sizes checked) before any pixel is read.
    const vek::image* read[4] = {sens, ref, dark_sens, dark_sens ? dark_ref : nullptr};
    for (const vek::image* img : read) {
        if (!img) continue;
        vek::detail::check_part_sizes(*img);
        img->get_field();
        if (img == sens || img == ref) img->get_bkgr();
        if (!window_inside(img, cols, rows)) return std::numeric_limits<double>::quiet_NaN();
    }

    roi_sums sums;
    if (ref) {
        if (dark_sens) accumulate<true, true>(sens, ref, dark_sens, dark_ref, cols, rows, sums);
        else accumulate<true, false>(sens, ref, nullptr, nullptr, cols, rows, sums);
    } else {
        if (dark_sens) accumulate<false, true>(sens, nullptr, dark_sens, nullptr, cols, rows, sums);
        else accumulate<false, false>(sens, nullptr, nullptr, nullptr, cols, rows, sums);
    }

    double result = sums.ratio;
    mean_sens = sums.sens;
    mean_ref = sums.refe;
    if (sums.count > 0) {
        const double n = static_cast<double>(sums.count);
        result /= n;
        mean_sens /= n;
        mean_ref /= n;
    }
    if (sums.s_dx2 != 0 && sums.s_dy2 != 0) {
        sens_grad[0] = sums.s_dxv / sums.s_dx2;
        sens_grad[1] = sums.s_dyv / sums.s_dy2;
    }
    if (sums.r_dx2 != 0 && sums.r_dy2 != 0) {
        ref_grad[0] = sums.r_dxv / sums.r_dx2;
        ref_grad[1] = sums.r_dyv / sums.r_dy2;
    }
    return result;
}
