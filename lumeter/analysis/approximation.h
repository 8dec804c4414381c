// Linear least-squares fits of a function of two variables,
// value ~ sum of c_k * term_k(x, y), by a Householder QR of the design matrix
// (one row of terms per point), with the standard error of the fit and the
// index of its worst point.
//
// The design matrix is solved directly rather than through the normal
// equations: those square its condition, and a calibration with temperatures
// in kelvin over a few degrees (columns 1, T, T^2 nearly parallel) then looks
// singular although its points determine the coefficients well.
//
// Contract shared by both approximations:
// - fit() returns false, with n_terms zero coefficients, when the points cannot
//   determine the coefficients: no points, fewer points than terms, terms that
//   are linearly dependent on the points, or a point, value or result that is
//   not finite. It never reports NaNs as success.
// - "Dependent" includes numerically so: the design matrix, its columns scaled
//   to unit length, has a diagonal element of R at or below max(m, n) * eps *
//   sqrt(n) for m points, i.e. within the rounding of a rank-deficient one.
//   Columns that are merely close to parallel (a squared temperature in kelvin
//   over one degree, pixel coordinates beside their squares) stay well above
//   that level and are fitted.
// - points and values must have the same length; a mismatch raises vek::IndexError.
// - residual() expects the coefficients of a fit (at least n_terms of them;
//   fewer raise vek::IndexError).
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include <tnt/tnt_array2d.h>

#include "vek_errors.h"

// One sample position of a fit.
struct fit_point {
    double x;
    double y;
};

// Term k = x^(k mod (order+1)) * y^(k div (order+1)): the calibration's
// polynomial in the normalised ratio (x) and the temperature (y), with
// n = (order+1) * (temperature order + 1) terms.
struct polynomial_basis {
    int order;  // highest power of x; a negative order counts as 0

    double term(int k, double x, double y) const;
};

// Term 0 = 1, term 1 = x, term 2 = y (any other k gives 1).
struct linear_basis {
    double term(int k, double x, double y) const;
};

// The quadratic surface c0 + c1 x + c2 y + c3 x^2 + c4 y^2 + c5 x y:
// k = 1: x; 2: y; 3: x*x; 4: y*y; 5: x*y; any other k: 1.
double quadratic_term(unsigned k, double x, double y);

// How well the points determine the polynomial of polynomial_basis{order}
// with temperature order t_order, whatever the units and offsets of x and y:
// each variable is first moved onto [-1, 1] over the points (a variable
// without spread onto 0), which leaves the polynomials the terms can form
// unchanged but keeps, say, temperatures in kelvin from making the powers
// look parallel. The result is the condition number (largest over smallest
// singular value) of that design matrix with its columns scaled to unit
// length: near 1 for points spread over the range of each power, growing
// without bound as the levels of a variable merge or the points gather
// along a curve that the terms can follow. Infinity when the points cannot
// determine the polynomial at all: a negative order, fewer points than
// terms, a point that is not finite, or terms dependent within rounding.
double polynomial_condition(const std::vector<fit_point>& points, int order, int t_order);

namespace lsq_detail {

constexpr const char* unit = "approximation";

// The least-squares system of one approximation and its solution; the two
// approximation classes differ only in how they obtain a term.
class least_squares {
public:
    explicit least_squares(int n_terms);
    // The matrices are reference-counted arrays: a copy would share them.
    least_squares(const least_squares&) = delete;
    least_squares& operator=(const least_squares&) = delete;

    int n_terms() const { return n_terms_; }

    // Rebuilds the design matrix and the values from the points and solves them.
    template <class Term>
    bool fit(Term term, const std::vector<fit_point>& points, const std::vector<double>& values,
             std::vector<double>& coefficients);

    template <class Term>
    double residual(Term term, const std::vector<fit_point>& points, const std::vector<double>& values,
                    const std::vector<double>& coefficients, int& max_index) const;

private:
    void start_fit(std::size_t n_points, std::size_t n_values, std::vector<double>& coefficients);
    bool solve(std::vector<double>& coefficients) const;
    void check_residual_arguments(std::size_t n_points, std::size_t n_values, std::size_t n_coefficients) const;
    double standard_error(double sum_of_squares, std::size_t n_points) const;

    int n_terms_;
    TNT::Array2D<double> design_;  // m x n, term k of point i in row i, column k
    TNT::Array2D<double> values_;  // m x 1, the values to fit
};

template <class Term>
bool least_squares::fit(Term term, const std::vector<fit_point>& points, const std::vector<double>& values,
                        std::vector<double>& coefficients) {
    start_fit(points.size(), values.size(), coefficients);
    for (int i = 0; i < design_.dim1(); ++i) {
        for (int k = 0; k < n_terms_; ++k) design_[i][k] = term(k, points[i].x, points[i].y);
        values_[i][0] = values[i];
    }
    return solve(coefficients);
}

template <class Term>
double least_squares::residual(Term term, const std::vector<fit_point>& points, const std::vector<double>& values,
                               const std::vector<double>& coefficients, int& max_index) const {
    check_residual_arguments(points.size(), values.size(), coefficients.size());
    max_index = -1;
    double worst = -1e10;
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double f = 0.0;
        for (int k = 0; k < n_terms_; ++k) f += term(k, points[i].x, points[i].y) * coefficients[k];
        const double d = std::fabs(f - values[i]);
        if (d > worst) {
            worst = d;
            max_index = static_cast<int>(i);
        }
        sum += d * d;
    }
    return standard_error(sum, points.size());
}

// How each approximation obtains term k of a point.
template <class Basis>
struct basis_term {
    const Basis* basis;
    double operator()(int k, double x, double y) const { return basis->term(k, x, y); }
};

struct function_term {
    double (*term)(unsigned k, double x, double y);
    double operator()(int k, double x, double y) const { return term(static_cast<unsigned>(k), x, y); }
};

}  // namespace lsq_detail

// A fit over a basis object with a term(int k, double x, double y) operation.
template <class Basis>
class lsq_approximation {
public:
    // basis is not owned and must outlive the approximation; null raises vek::AlgoError.
    lsq_approximation(int n_terms, const Basis* basis);

    // Coefficient k belongs to term k; value i to point i.
    bool fit(const std::vector<fit_point>& points, const std::vector<double>& values,
             std::vector<double>& coefficients) {
        return equations_.fit(lsq_detail::basis_term<Basis>{basis_}, points, values, coefficients);
    }

    // The standard error of the fit, sqrt(S / (m - n - 1)) for m > n + 1 points,
    // else sqrt(S), S the sum of squared deviations; max_index is the first point
    // of largest deviation, -1 with no points.
    double residual(const std::vector<fit_point>& points, const std::vector<double>& values,
                    const std::vector<double>& coefficients, int& max_index) const {
        return equations_.residual(lsq_detail::basis_term<Basis>{basis_}, points, values, coefficients, max_index);
    }

    int n_terms() const { return equations_.n_terms(); }

private:
    lsq_detail::least_squares equations_;
    const Basis* basis_;  // not owned
};

// A fit over a plain term function, such as quadratic_term.
class surface_approximation {
public:
    using term_function = double (*)(unsigned k, double x, double y);

    // A null term function raises vek::AlgoError.
    surface_approximation(int n_terms, term_function term);

    bool fit(const std::vector<fit_point>& points, const std::vector<double>& values,
             std::vector<double>& coefficients) {
        return equations_.fit(lsq_detail::function_term{term_}, points, values, coefficients);
    }

    // As lsq_approximation::residual.
    double residual(const std::vector<fit_point>& points, const std::vector<double>& values,
                    const std::vector<double>& coefficients, int& max_index) const {
        return equations_.residual(lsq_detail::function_term{term_}, points, values, coefficients, max_index);
    }

    int n_terms() const { return equations_.n_terms(); }

private:
    term_function term_;
    lsq_detail::least_squares equations_;
};

template <class Basis>
lsq_approximation<Basis>::lsq_approximation(int n_terms, const Basis* basis) : equations_(n_terms), basis_(basis) {
    if (!basis_) throw vek::AlgoError(lsq_detail::unit, __LINE__, "Approximation without a basis!");
}
