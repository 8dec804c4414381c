/*
 * Solves a x = b in place by forward elimination with row swaps, leaving a upper triangular, then
 * back substitution writes x into b.
 */
#include "small_system.h"

#include <cmath>
#include <utility>

namespace marker_detail {

bool solve_small(double* a, double* b, int n) {
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
        const double p = a[pivot * n + c];
        // A zero or NaN pivot (NaN fails the comparison) means the column has no usable entry, so
        // the system counts as singular.
        if (!(std::fabs(p) > 0)) return false;
        if (pivot != c) {
            for (int k = 0; k < n; ++k) std::swap(a[pivot * n + k], a[c * n + k]);
            std::swap(b[pivot], b[c]);
        }
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / p;
            if (f == 0) continue;
            for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        double v = b[r];
        for (int k = r + 1; k < n; ++k) v -= a[r * n + k] * b[k];
        // Each x already found below row r is subtracted before dividing by the diagonal.
        b[r] = v / a[r * n + r];
    }
    return true;
}

}  // namespace marker_detail
