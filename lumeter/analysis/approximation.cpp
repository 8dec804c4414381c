#include "approximation.h"

#include <algorithm>
#include <limits>

#include <jama/jama_qr.h>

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

surface_approximation::surface_approximation(int n_terms, term_function term) : term_(term), equations_(n_terms) {
    if (!term_) throw vek::AlgoError(lsq_detail::unit, __LINE__, "Approximation without a term function!");
}

namespace lsq_detail {
namespace {

double one_norm(const TNT::Array2D<double>& a) {
    double norm = 0.0;
    for (int c = 0; c < a.dim2(); ++c) {
        double column = 0.0;
        for (int r = 0; r < a.dim1(); ++r) column += std::fabs(a[r][c]);
        norm = std::max(norm, column);
    }
    return norm;
}

}  // namespace

normal_equations::normal_equations(int n_terms) : n_terms_(std::max(n_terms, 0)) {
    if (n_terms_ > 0) {
        normal_ = TNT::Array2D<double>(n_terms_, n_terms_, 0.0);
        right_ = TNT::Array2D<double>(n_terms_, 1, 0.0);
    }
}

void normal_equations::start_fit(std::size_t n_points, std::size_t n_values, std::vector<double>& coefficients) {
    if (n_points != n_values) throw vek::IndexError(unit, __LINE__, "Points and values differ in number!");
    coefficients.assign(static_cast<std::size_t>(n_terms_), 0.0);
    normal_ = 0.0;
    right_ = 0.0;
}

bool normal_equations::solve(std::size_t n_points, std::vector<double>& coefficients) const {
    const int n = n_terms_;
    // Fewer points than terms can never determine the coefficients.
    if (n == 0 || n_points < static_cast<std::size_t>(n)) return false;
    for (int r = 0; r < n; ++r) {
        if (!std::isfinite(right_[r][0])) return false;
        for (int c = 0; c < n; ++c)
            if (!std::isfinite(normal_[r][c])) return false;
    }

    // The terms of one fit can differ by many orders of magnitude (a ratio near
    // 1 beside a squared temperature in kelvin, pixel coordinates beside their
    // squares). Scaling the normal matrix to a unit diagonal before the QR keeps
    // that spread out of the solution's error and makes the rank test below
    // independent of the units of the terms.
    std::vector<double> scale(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // The diagonal is a sum of squares: 0 means a term that vanishes at every point.
        if (!(normal_[k][k] > 0.0)) return false;
        scale[k] = 1.0 / std::sqrt(normal_[k][k]);
    }
    TNT::Array2D<double> scaled(n, n);
    TNT::Array2D<double> right(n, 1);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) scaled[r][c] = normal_[r][c] * scale[r] * scale[c];
        right[r][0] = right_[r][0] * scale[r];
    }

    JAMA::QR<double> qr(scaled);
    if (!qr.isFullRank()) return false;
    const TNT::Array2D<double> solution = qr.solve(right);
    if (solution.dim1() != n) return false;

    // An exactly singular set seldom leaves an exact zero on R's diagonal: the
    // rounding of the sums moves the normal matrix by up to about m * eps of its
    // size. A reciprocal condition number at or below that level means the points
    // do not determine the coefficients, and the solution would be noise.
    TNT::Array2D<double> identity(n, n, 0.0);
    for (int k = 0; k < n; ++k) identity[k][k] = 1.0;
    const TNT::Array2D<double> inverse = qr.solve(identity);
    const double reciprocal_condition = 1.0 / (one_norm(scaled) * one_norm(inverse));
    const double singular_level = static_cast<double>(n_points) * std::numeric_limits<double>::epsilon();
    if (!(reciprocal_condition > singular_level)) return false;

    std::vector<double> result(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        result[k] = solution[k][0] * scale[k];
        if (!std::isfinite(result[k])) return false;
    }
    coefficients = result;
    return true;
}

void normal_equations::check_residual_arguments(std::size_t n_points, std::size_t n_values,
                                                std::size_t n_coefficients) const {
    if (n_points != n_values) throw vek::IndexError(unit, __LINE__, "Points and values differ in number!");
    if (n_coefficients < static_cast<std::size_t>(n_terms_))
        throw vek::IndexError(unit, __LINE__, "Fewer coefficients than terms!");
}

double normal_equations::standard_error(double sum_of_squares, std::size_t n_points) const {
    // The divisor is m - n - 1, not m - n.
    const std::size_t n = static_cast<std::size_t>(n_terms_);
    if (n_points > n + 1) return std::sqrt(sum_of_squares / static_cast<double>(n_points - n - 1));
    return std::sqrt(sum_of_squares);
}

}  // namespace lsq_detail
