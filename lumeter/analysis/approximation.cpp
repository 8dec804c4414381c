#include "approximation.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <jama/jama_qr.h>
#include <jama/jama_svd.h>

double polynomial_basis::term(int k, double x, double y) const {
    const int stride = std::max(order, 0) + 1;
    const int y_power = k / stride;
    const int x_power = k % stride;
    double v = 1.0;
    for (int i = 0; i < x_power; ++i) v *= x;
    for (int i = 0; i < y_power; ++i) v *= y;
    return v;
}

double linear_basis::term(int k, double x, double y) const {
    switch (k) {
        case 1:
            return x;
        case 2:
            return y;
        default:
            return 1.0;
    }
}

double quadratic_term(unsigned k, double x, double y) {
    switch (k) {
        case 1:
            return x;
        case 2:
            return y;
        case 3:
            return x * x;
        case 4:
            return y * y;
        case 5:
            return x * y;
        default:
            return 1.0;
    }
}

double polynomial_condition(const std::vector<fit_point>& points, int order, int t_order) {
    constexpr double undetermined = std::numeric_limits<double>::infinity();
    if (order < 0 || t_order < 0) return undetermined;
    const std::int64_t n_terms = (static_cast<std::int64_t>(order) + 1) * (static_cast<std::int64_t>(t_order) + 1);
    if (n_terms > static_cast<std::int64_t>(points.size()) ||
        points.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return undetermined;
    const int m = static_cast<int>(points.size());
    const int n = static_cast<int>(n_terms);

    double x_low = 0, x_high = 0, y_low = 0, y_high = 0;
    for (int i = 0; i < m; ++i) {
        const fit_point& p = points[static_cast<std::size_t>(i)];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return undetermined;
        x_low = i == 0 ? p.x : std::min(x_low, p.x);
        x_high = i == 0 ? p.x : std::max(x_high, p.x);
        y_low = i == 0 ? p.y : std::min(y_low, p.y);
        y_high = i == 0 ? p.y : std::max(y_high, p.y);
    }
    // Halves of differences of finite doubles: finite, no overflow.
    const double x_mid = x_low / 2 + x_high / 2, x_half = x_high / 2 - x_low / 2;
    const double y_mid = y_low / 2 + y_high / 2, y_half = y_high / 2 - y_low / 2;
    auto onto_unit = [](double v, double mid, double half) { return half > 0 ? (v - mid) / half : 0.0; };

    const polynomial_basis basis{order};
    TNT::Array2D<double> design(m, n);
    for (int i = 0; i < m; ++i) {
        const fit_point& p = points[static_cast<std::size_t>(i)];
        const double u = onto_unit(p.x, x_mid, x_half), v = onto_unit(p.y, y_mid, y_half);
        for (int k = 0; k < n; ++k) design[i][k] = basis.term(k, u, v);
    }
    for (int k = 0; k < n; ++k) {
        // Elements lie within [-1, 1]: the sum of squares cannot overflow.
        double sum = 0.0;
        for (int i = 0; i < m; ++i) sum += design[i][k] * design[i][k];
        if (!(sum > 0.0)) return undetermined;
        const double length = std::sqrt(sum);
        for (int i = 0; i < m; ++i) design[i][k] /= length;
    }
    // The singular values, not the diagonal of R: a near dependence among
    // several columns (points along a line of the two variables, where the
    // squares and the product nearly combine) can leave every diagonal
    // element of R large while the smallest singular value is a thousand
    // times smaller.
    JAMA::SVD<double> svd(design);
    TNT::Array1D<double> singular;
    svd.getSingularValues(singular);
    const double singular_level = static_cast<double>(std::max(m, n)) * std::numeric_limits<double>::epsilon() *
                                  std::sqrt(static_cast<double>(n));
    const double largest = singular[0];
    const double smallest = singular[n - 1];
    if (!(smallest > singular_level) || !(largest >= smallest)) return undetermined;
    return largest / smallest;
}

surface_approximation::surface_approximation(int n_terms, term_function term) : term_(term), equations_(n_terms) {
    if (!term_) throw vek::AlgoError(lsq_detail::unit, __LINE__, "Approximation without a term function!");
}

namespace lsq_detail {

least_squares::least_squares(int n_terms) : n_terms_(std::max(n_terms, 0)) {}

void least_squares::start_fit(std::size_t n_points, std::size_t n_values, std::vector<double>& coefficients) {
    if (n_points != n_values) throw vek::IndexError(unit, __LINE__, "Points and values differ in number!");
    coefficients.assign(static_cast<std::size_t>(n_terms_), 0.0);
    // Fewer points than terms can never determine the coefficients: no
    // matrix is built for them.
    if (n_terms_ == 0 || n_points < static_cast<std::size_t>(n_terms_) ||
        n_points > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        design_ = TNT::Array2D<double>();
        values_ = TNT::Array2D<double>();
        return;
    }
    const int m = static_cast<int>(n_points);
    design_ = TNT::Array2D<double>(m, n_terms_);
    values_ = TNT::Array2D<double>(m, 1);
}

bool least_squares::solve(std::vector<double>& coefficients) const {
    const int n = n_terms_;
    const int m = design_.dim1();
    if (n == 0 || m < n || design_.dim2() != n) return false;
    for (int i = 0; i < m; ++i) {
        if (!std::isfinite(values_[i][0])) return false;
        for (int k = 0; k < n; ++k)
            if (!std::isfinite(design_[i][k])) return false;
    }

    // The terms of one fit can differ by many orders of magnitude (a ratio near
    // 1 beside a squared temperature in kelvin, pixel coordinates beside their
    // squares). Columns of unit length keep that spread out of the solution's
    // error and make the rank test below independent of the units of the terms.
    std::vector<double> scale(static_cast<std::size_t>(n));
    TNT::Array2D<double> scaled(m, n);
    for (int k = 0; k < n; ++k) {
        double largest = 0.0;
        for (int i = 0; i < m; ++i) largest = std::max(largest, std::fabs(design_[i][k]));
        // A term that vanishes at every point.
        if (!(largest > 0.0)) return false;
        double sum = 0.0;  // of squares relative to the largest element: no overflow
        for (int i = 0; i < m; ++i) {
            const double r = design_[i][k] / largest;
            sum += r * r;
        }
        const double length = largest * std::sqrt(sum);
        if (!std::isfinite(length) || !(length > 0.0)) return false;
        scale[k] = 1.0 / length;
        for (int i = 0; i < m; ++i) scaled[i][k] = design_[i][k] / length;
    }

    const JAMA::QR<double> qr(scaled);
    // An exactly dependent set seldom leaves an exact zero on R's diagonal:
    // rounding leaves the distance of a dependent column from the others at
    // about eps per element. A diagonal element within that level means the
    // points do not determine the coefficients, and the solution would be noise.
    const TNT::Array2D<double> R = qr.getR();
    const double singular_level =
        static_cast<double>(std::max(m, n)) * std::numeric_limits<double>::epsilon() * std::sqrt(static_cast<double>(n));
    for (int k = 0; k < n; ++k)
        if (!(std::fabs(R[k][k]) > singular_level)) return false;
    const TNT::Array2D<double> solution = qr.solve(values_);
    if (solution.dim1() != n) return false;

    std::vector<double> result(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        result[k] = solution[k][0] * scale[k];
        if (!std::isfinite(result[k])) return false;
    }
    coefficients = result;
    return true;
}

void least_squares::check_residual_arguments(std::size_t n_points, std::size_t n_values,
                                                std::size_t n_coefficients) const {
    if (n_points != n_values) throw vek::IndexError(unit, __LINE__, "Points and values differ in number!");
    if (n_coefficients < static_cast<std::size_t>(n_terms_))
        throw vek::IndexError(unit, __LINE__, "Fewer coefficients than terms!");
}

double least_squares::standard_error(double sum_of_squares, std::size_t n_points) const {
    // The divisor is m - n - 1, not m - n.
    const std::size_t n = static_cast<std::size_t>(n_terms_);
    if (n_points > n + 1) return std::sqrt(sum_of_squares / static_cast<double>(n_points - n - 1));
    return std::sqrt(sum_of_squares);
}

}  // namespace lsq_detail
