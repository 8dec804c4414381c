#include "roi_statistics.h"

#include <cstdint>
#include <limits>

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

// One pass over the window; with_ref and with_dark select the loop body at
// compile time so the pixel loop carries no tests of null images.
template <bool with_ref, bool with_dark>
void accumulate(const vek::image* sens, const vek::image* ref, const vek::image* dark_sens,
                const vek::image* dark_ref, const window_span& cols, const window_span& rows, roi_sums& out) {
    const int64_t c0 = cols.first;
    const int64_t n = cols.last - cols.first + 1;
    const int64_t dx0 = cols.first - cols.centre;  // dx of the first column
    for (int64_t r = rows.first; r <= rows.last; ++r) {
        const float* s = value_row(sens, r) + c0;
        const unsigned char* sm = mask_row(sens, r) + c0;
        const float* rv = with_ref ? value_row(ref, r) + c0 : nullptr;
        const unsigned char* rm = with_ref ? mask_row(ref, r) + c0 : nullptr;
        const float* ds = with_dark ? value_row(dark_sens, r) + c0 : nullptr;
        const float* dr = with_dark && with_ref ? value_row(dark_ref, r) + c0 : nullptr;

        int64_t counted = 0, s_n = 0, s_dx2 = 0, r_dx2 = 0;
        // Row sums first: adding short sums keeps the rounding of large regions small.
        double ratio = 0, s_sum = 0, s_dxv = 0, r_sum = 0, r_dxv = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t dx = dx0 + i;
            const bool masked = with_ref ? (sm[i] | rm[i]) != 0 : sm[i] != 0;
            if (masked) {  // v = 0: adds to the squared offsets only
                ++s_n;
                s_dx2 += dx * dx;
                continue;
            }
            double v = s[i];
            if (with_dark) v -= ds[i];
            if (with_ref) {
                double vr = rv[i];
                if (with_dark) vr -= dr[i];
                if (v < 0 || vr <= 0) continue;
                ratio += v / vr;
                r_sum += vr;
                r_dxv += static_cast<double>(dx) * vr;
                r_dx2 += dx * dx;
            } else if (v < 0) {
                continue;
            }
            ++counted;
            ++s_n;
            s_sum += v;
            s_dxv += static_cast<double>(dx) * v;
            s_dx2 += dx * dx;
        }
        const int64_t dy = r - rows.centre;
        out.count += counted;
        out.ratio += with_ref ? ratio : s_sum;
        out.sens += s_sum;
        out.refe += r_sum;
        out.s_dxv += s_dxv;
        out.s_dyv += static_cast<double>(dy) * s_sum;
        out.s_dx2 += static_cast<double>(s_dx2);
        out.s_dy2 += static_cast<double>(dy * dy) * static_cast<double>(s_n);
        if (with_ref) {
            out.r_dxv += r_dxv;
            out.r_dyv += static_cast<double>(dy) * r_sum;
            out.r_dx2 += static_cast<double>(r_dx2);
            out.r_dy2 += static_cast<double>(dy * dy) * static_cast<double>(counted);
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
