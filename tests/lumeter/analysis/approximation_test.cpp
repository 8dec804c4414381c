#include "approximation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "vek_errors.h"

namespace {

using term_fn = std::function<double(int, double, double)>;

// One form of fit under test: its number of terms, how it computes term k, and
// a fresh approximation fitted to the given data.
struct fit_form {
    std::string name;
    int n;
    term_fn term;
    std::function<bool(const std::vector<fit_point>&, const std::vector<double>&, std::vector<double>&)> fit;
    std::function<double(const std::vector<fit_point>&, const std::vector<double>&, const std::vector<double>&, int&)>
        residual;
};

// make() returns a fresh approximation, owned by a unique_ptr.
template <class Make>
fit_form make_form(std::string name, int n, term_fn term, Make make) {
    fit_form form{std::move(name), n, std::move(term), {}, {}};
    form.fit = [make](const auto& points, const auto& values, auto& c) { return make()->fit(points, values, c); };
    form.residual = [make](const auto& points, const auto& values, const auto& c, int& max_index) {
        return make()->residual(points, values, c, max_index);
    };
    return form;
}

fit_form polynomial_form(int i_order, int t_order) {
    const int n = (i_order + 1) * (t_order + 1);
    auto basis = std::make_shared<const polynomial_basis>(polynomial_basis{i_order});
    return make_form(
        "polynomial(" + std::to_string(i_order) + "," + std::to_string(t_order) + ")", n,
        [basis](int k, double x, double y) { return basis->term(k, x, y); },
        [n, basis] { return std::make_unique<lsq_approximation<polynomial_basis>>(n, basis.get()); });
}

fit_form linear_form() {
    auto basis = std::make_shared<const linear_basis>();
    return make_form(
        "linear", 3, [basis](int k, double x, double y) { return basis->term(k, x, y); },
        [basis] { return std::make_unique<lsq_approximation<linear_basis>>(3, basis.get()); });
}

fit_form surface_form() {
    return make_form(
        "surface", 6, [](int k, double x, double y) { return quadratic_term(static_cast<unsigned>(k), x, y); },
        [] { return std::make_unique<surface_approximation>(6, quadratic_term); });
}

std::vector<fit_form> all_forms() {
    return {polynomial_form(1, 0), polynomial_form(2, 1), polynomial_form(2, 2), linear_form(), surface_form()};
}

double evaluate(const fit_form& form, const std::vector<double>& c, double x, double y) {
    double f = 0.0;
    for (int k = 0; k < form.n; ++k) f += form.term(k, x, y) * c[k];
    return f;
}

// A fixed pseudo-random sequence in [-1, 1), the same on every platform.
class noise {
public:
    explicit noise(unsigned seed) : state_(seed) {}
    double next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    unsigned long long state_;
};

std::vector<fit_point> grid(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::vector<fit_point> points;
    for (double y : ys)
        for (double x : xs) points.push_back({x, y});
    return points;
}

// Coefficients of similar weight for every term on grid(): 1.5, -0.75, 0.5, ...
std::vector<double> test_coefficients(int n) {
    std::vector<double> c;
    for (int k = 0; k < n; ++k) c.push_back((k % 2 ? -1.0 : 1.0) * (1.5 - 0.125 * k));
    return c;
}

const std::vector<fit_point> spread_points =
    grid({-1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0}, {-1.0, -0.25, 0.5, 1.25, 2.0, 3.0});

// --- Bases -----------------------------------------------------------------

TEST(PolynomialBasis, OrderTwoTermsPairRatioPowersWithTemperaturePowers) {
    const polynomial_basis basis{2};
    const double x = 3.0, y = 5.0;
    // 1, x, x^2, y, x y, x^2 y, y^2, x y^2, x^2 y^2
    const double expected[] = {1, 3, 9, 5, 15, 45, 25, 75, 225};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(basis.term(k, x, y), expected[k]) << "k=" << k;
}

TEST(PolynomialBasis, OtherOrders) {
    struct row {
        int order;
        int k;
        double expected;  // at x = 2, y = -3
    };
    // A negative order counts as 0 rather than dividing by zero.
    const row rows[] = {{0, 0, 1},  {0, 1, -3}, {0, 2, 9},  {1, 0, 1},   {1, 1, 2},        {1, 2, -3}, {1, 3, -6},
                        {1, 5, 18}, {3, 3, 8},  {3, 4, -3}, {3, 7, -24}, {3, 15, 8 * -27}, {-1, 2, 9}, {-5, 1, -3}};
    for (const row& r : rows)
        EXPECT_EQ(polynomial_basis{r.order}.term(r.k, 2.0, -3.0), r.expected) << "order " << r.order << " k " << r.k;
}

TEST(PolynomialBasis, PowerZeroIsExactlyOneEvenForNonFiniteArguments) {
    EXPECT_EQ(polynomial_basis{2}.term(0, std::numeric_limits<double>::infinity(), std::nan("")), 1.0);
}

TEST(LinearBasis, TermsAreOneXAndY) {
    const linear_basis basis;
    struct row {
        int k;
        double expected;  // at x = 4, y = -7
    };
    const row rows[] = {{0, 1}, {1, 4}, {2, -7}, {3, 1}, {-1, 1}, {100, 1}};
    for (const row& r : rows) EXPECT_EQ(basis.term(r.k, 4.0, -7.0), r.expected) << "k=" << r.k;
}

TEST(QuadraticTerm, SixTermsAndOneOutsideThem) {
    struct row {
        unsigned k;
        double expected;  // at x = 3, y = -2
    };
    const row rows[] = {{0, 1}, {1, 3}, {2, -2}, {3, 9}, {4, 4}, {5, -6}, {6, 1}, {7, 1}, {1000, 1}, {UINT_MAX, 1}};
    for (const row& r : rows) EXPECT_EQ(quadratic_term(r.k, 3.0, -2.0), r.expected) << "k=" << r.k;
}

// --- Fits --------------------------------------------------------------------

TEST(LsqFit, ExactPolynomialDataRecoversItsCoefficients) {
    for (const fit_form& form : all_forms()) {
        SCOPED_TRACE(form.name);
        const std::vector<double> truth = test_coefficients(form.n);
        std::vector<double> values;
        for (const fit_point& p : spread_points) values.push_back(evaluate(form, truth, p.x, p.y));

        std::vector<double> c{42.0};
        ASSERT_TRUE(form.fit(spread_points, values, c));
        ASSERT_EQ(c.size(), static_cast<std::size_t>(form.n));
        for (int k = 0; k < form.n; ++k) EXPECT_REL_NEAR(c[k], truth[k], 1e-9) << "k=" << k;

        int max_index = -2;
        const double error = form.residual(spread_points, values, c, max_index);
        EXPECT_LT(error, 1e-12);
        EXPECT_GE(max_index, 0);
        EXPECT_LT(max_index, static_cast<int>(spread_points.size()));
    }
}

TEST(LsqFit, ExactDataWithAsManyPointsAsTermsIsInterpolated) {
    for (const fit_form& form : all_forms()) {
        SCOPED_TRACE(form.name);
        // n points that determine the n coefficients.
        std::vector<fit_point> points = grid({0.0, 1.0, 2.0}, {0.0, 1.0, 2.0});
        if (form.name == "linear") points = {{0, 0}, {1, 0}, {0, 1}};
        if (form.name == "surface") points = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}};
        points.resize(static_cast<std::size_t>(form.n));
        const std::vector<double> truth = test_coefficients(form.n);
        std::vector<double> values;
        for (const fit_point& p : points) values.push_back(evaluate(form, truth, p.x, p.y));

        std::vector<double> c;
        ASSERT_TRUE(form.fit(points, values, c));
        for (int k = 0; k < form.n; ++k) EXPECT_REL_NEAR(c[k], truth[k], 1e-9) << "k=" << k;
    }
}

// The least-squares solution leaves a misfit orthogonal to every term:
// sum over the points of term_k(p) * (f(p) - value(p)) = 0 for each k.
TEST(LsqFit, NoisyDataGivesTheLeastSquaresSolution) {
    for (const fit_form& form : all_forms()) {
        for (std::size_t repeat : {1u, 200u}) {
            SCOPED_TRACE(form.name + " x" + std::to_string(repeat));
            noise rng(17);
            std::vector<fit_point> points;
            std::vector<double> values;
            const std::vector<double> truth = test_coefficients(form.n);
            for (std::size_t i = 0; i < repeat; ++i)
                for (const fit_point& p : spread_points) {
                    const fit_point q{p.x + 0.01 * rng.next(), p.y + 0.01 * rng.next()};
                    points.push_back(q);
                    values.push_back(evaluate(form, truth, q.x, q.y) + 0.3 * rng.next());
                }

            std::vector<double> c;
            ASSERT_TRUE(form.fit(points, values, c));
            for (int k = 0; k < form.n; ++k) {
                double projection = 0.0, scale = 0.0;
                for (std::size_t i = 0; i < points.size(); ++i) {
                    const double t = form.term(k, points[i].x, points[i].y);
                    projection += t * (evaluate(form, c, points[i].x, points[i].y) - values[i]);
                    scale += std::fabs(t * values[i]);
                }
                EXPECT_LT(std::fabs(projection), 1e-11 * scale) << "k=" << k;
            }
        }
    }
}

TEST(LsqFit, StraightLineMatchesTheClosedForm) {
    const polynomial_basis basis{1};
    lsq_approximation<polynomial_basis> lsq(2, &basis);
    const std::vector<fit_point> points = {{0.5, 20}, {0.8, 20}, {1.0, 20}, {1.3, 20}, {1.9, 20}};
    const std::vector<double> values = {101.0, 97.5, 95.25, 92.0, 84.125};

    double mx = 0, mv = 0;
    for (std::size_t i = 0; i < points.size(); ++i) mx += points[i].x / 5, mv += values[i] / 5;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        sxy += (points[i].x - mx) * (values[i] - mv), sxx += (points[i].x - mx) * (points[i].x - mx);
    const double slope = sxy / sxx;

    std::vector<double> c;
    ASSERT_TRUE(lsq.fit(points, values, c));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_REL_NEAR(c[1], slope, 1e-12);
    EXPECT_REL_NEAR(c[0], mv - slope * mx, 1e-12);
}

// A paint calibration as the settings allow it: ratio order 2, temperature
// order 2, temperatures in kelvin. The powers of the temperature make the
// normal matrix span about twenty orders of magnitude; the fitted pressures
// must still be exact to far better than any measurement.
TEST(LsqFit, CalibrationInKelvinReproducesItsPressures) {
    // P = A(T) + B(T) x + C(T) x^2 with A, B, C quadratic in u = T - 300 K,
    // expanded into the powers of T that the basis uses.
    const double centred[3][3] = {{10, 0.05, 1e-3}, {60, -0.2, 2e-3}, {30, 0.1, -5e-4}};  // [x power][u power]
    std::vector<double> gamma(9);
    for (int p = 0; p < 3; ++p) {
        const double* c = centred[p];
        gamma[0 * 3 + p] = c[0] - 300 * c[1] + 90000 * c[2];
        gamma[1 * 3 + p] = c[1] - 600 * c[2];
        gamma[2 * 3 + p] = c[2];
    }
    const polynomial_basis basis{2};
    auto pressure = [&](double x, double t) {
        double p = 0;
        for (int k = 0; k < 9; ++k) p += gamma[k] * basis.term(k, x, t);
        return p;
    };
    std::vector<fit_point> points;
    std::vector<double> values;
    for (double t : {283.15, 293.15, 303.15, 313.15, 323.15})
        for (double x : {0.55, 0.7, 0.85, 1.0, 1.15, 1.3, 1.45}) {
            points.push_back({x, t});
            values.push_back(pressure(x, t));
        }

    lsq_approximation<polynomial_basis> lsq(9, &basis);
    std::vector<double> c;
    ASSERT_TRUE(lsq.fit(points, values, c));
    auto fitted = [&](double x, double t) {
        double p = 0;
        for (int k = 0; k < 9; ++k) p += c[k] * basis.term(k, x, t);
        return p;
    };
    for (double t : {283.15, 290.0, 301.7, 323.15})
        for (double x : {0.55, 0.62, 0.9, 1.45}) EXPECT_REL_NEAR(fitted(x, t), pressure(x, t), 1e-9) << x << " " << t;
    int max_index = -1;
    EXPECT_LT(lsq.residual(points, values, c, max_index), 1e-7);  // pressures of 50 to 160
}

// Calibrations whose temperatures span only a few degrees in kelvin: the
// columns 1, T and T^2 are nearly parallel, but the points determine the
// polynomial. Orders 2/2, three temperatures, six or twenty pressures each;
// the same points in degrees Celsius give the same fitted pressures.
TEST(LsqFit, NarrowKelvinCalibrationsFitAsInCelsius) {
    // P(x, t) in Pa with t in degrees Celsius: [x power][t power].
    const double law[3][3] = {{-15000, -500, 2.5}, {125000, 40, -0.8}, {6000, -12, 0.3}};
    auto pressure = [&](double x, double t) {
        double p = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) p += law[i][j] * std::pow(x, i) * std::pow(t, j);
        return p;
    };
    const polynomial_basis basis{2};
    struct row {
        double spread;  // degrees from the first to the last temperature
        int pressures;  // points per temperature
    };
    const row rows[] = {{4.0, 6}, {4.0, 20}, {1.0, 6}, {1.0, 20}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.spread) + " degrees, " + std::to_string(r.pressures) + " pressures");
        std::vector<fit_point> kelvin, celsius;
        std::vector<double> values;
        for (int g = 0; g < 3; ++g) {
            const double t = 20.0 + g * r.spread / 2;
            for (int i = 0; i < r.pressures; ++i) {
                // Ratios from 0.6 to 1.2, shifted a little with the temperature.
                const double x = 0.6 + 0.6 * i / (r.pressures - 1) + 0.004 * (t - 20.0);
                kelvin.push_back({x, t + 273.16});
                celsius.push_back({x, t});
                values.push_back(pressure(x, t));
            }
        }
        lsq_approximation<polynomial_basis> in_kelvin(9, &basis), in_celsius(9, &basis);
        std::vector<double> ck, cc;
        ASSERT_TRUE(in_kelvin.fit(kelvin, values, ck));
        ASSERT_TRUE(in_celsius.fit(celsius, values, cc));
        for (std::size_t i = 0; i < values.size(); ++i) {
            double pk = 0, pc = 0;
            for (int k = 0; k < 9; ++k) {
                pk += ck[k] * basis.term(k, kelvin[i].x, kelvin[i].y);
                pc += cc[k] * basis.term(k, celsius[i].x, celsius[i].y);
            }
            EXPECT_REL_NEAR(pk, values[i], 1e-6) << "point " << i;
            EXPECT_REL_NEAR(pc, values[i], 1e-6) << "point " << i;
            EXPECT_REL_NEAR(pk, pc, 1e-6) << "point " << i;
        }
        // In degrees Celsius the coefficients are the law's own.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(cc[j * 3 + i], law[i][j], 1e-6 * (std::fabs(law[i][j]) + 1.0)) << i << j;
    }
}

// The centroid fit works on pixel coordinates, where x and x^2 differ by the
// coordinate itself. The extremum of the fitted surface must stay on the spot.
TEST(LsqFit, SurfaceAtPixelCoordinatesKeepsItsExtremum) {
    struct row {
        double column, row_, tolerance;
    };
    const row rows[] = {{3, 4, 1e-12}, {130, 60, 1e-6}, {256, 256, 1e-5}, {1000, 700, 1e-3}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.column);
        const double a = r.column + 0.3, b = r.row_ - 0.2;  // the true extremum
        std::vector<fit_point> points;
        std::vector<double> values;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const double x = r.column + dx, y = r.row_ + dy;
                points.push_back({x, y});
                values.push_back(7 + (x - a) * (x - a) + 2 * (y - b) * (y - b) + 0.5 * (x - a) * (y - b));
            }
        surface_approximation lsq(6, quadratic_term);
        std::vector<double> c;
        ASSERT_TRUE(lsq.fit(points, values, c));
        // Gradient zero: [2 c3, c5; c5, 2 c4] (x, y) = (-c1, -c2).
        const double det = 4 * c[3] * c[4] - c[5] * c[5];
        const double xs = (-c[1] * 2 * c[4] + c[2] * c[5]) / det;
        const double ys = (-2 * c[3] * c[2] + c[5] * c[1]) / det;
        EXPECT_NEAR(xs, a, r.tolerance);
        EXPECT_NEAR(ys, b, r.tolerance);
    }
}

// --- Failures ----------------------------------------------------------------

void expect_failure(const fit_form& form, const std::vector<fit_point>& points, const std::vector<double>& values) {
    std::vector<double> c(12, 7.0);
    EXPECT_FALSE(form.fit(points, values, c));
    ASSERT_EQ(c.size(), static_cast<std::size_t>(form.n));
    for (double v : c) EXPECT_EQ(v, 0.0);
}

std::vector<double> ones(std::size_t n) { return std::vector<double>(n, 1.0); }

TEST(LsqFit, EmptySetFailsWithZeroCoefficients) {
    for (const fit_form& form : all_forms()) {
        SCOPED_TRACE(form.name);
        expect_failure(form, {}, {});
    }
}

TEST(LsqFit, FewerPointsThanTermsFail) {
    for (const fit_form& form : all_forms()) {
        SCOPED_TRACE(form.name);
        std::vector<fit_point> points;
        for (int i = 0; i + 1 < form.n; ++i) points.push_back({0.5 + i, 1.0 + i * i});
        expect_failure(form, points, ones(points.size()));
    }
}

// Sets that cannot determine the coefficients, although rounding leaves their
// normal matrices with no exact zero on R's diagonal.
TEST(LsqFit, SingularSetsFail) {
    noise rng(5);
    struct row {
        std::string what;
        fit_form form;
        std::vector<fit_point> points;
    };
    std::vector<row> rows;
    for (std::size_t m : {2u, 3u, 10u, 1000u, 100000u}) {
        std::vector<fit_point> same_ratio;
        for (std::size_t i = 0; i < m; ++i) same_ratio.push_back({0.3, 290 + 30 * rng.next()});
        rows.push_back({"one ratio, m=" + std::to_string(m), polynomial_form(1, 0), same_ratio});
    }
    {
        std::vector<fit_point> one_temperature, two_temperatures;
        for (double x : {0.55, 0.7, 0.85, 1.0, 1.15, 1.3, 1.45}) {
            one_temperature.push_back({x, 293.15});
            two_temperatures.push_back({x, 293.15});
            two_temperatures.push_back({x + 0.01, 313.15});
        }
        rows.push_back({"one temperature, temperature order 1", polynomial_form(2, 1), one_temperature});
        rows.push_back({"two temperatures, temperature order 2", polynomial_form(2, 2), two_temperatures});
    }
    for (std::size_t m : {3u, 50u, 10000u}) {
        std::vector<fit_point> edge;  // gradients all along one direction
        for (std::size_t i = 0; i < m; ++i) {
            const double gx = rng.next();
            edge.push_back({gx, 0.7 * gx + 0.1});
        }
        rows.push_back({"collinear gradients, m=" + std::to_string(m), linear_form(), edge});
    }
    rows.push_back({"one row of pixels", surface_form(), {{10, 7}, {11, 7}, {12, 7}, {13, 7}, {14, 7}, {15, 7}}});
    rows.push_back(
        {"diagonal of pixels", surface_form(), {{10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}, {16, 16}}});
    {
        std::vector<fit_point> repeated;  // five distinct pixels, each many times
        for (int i = 0; i < 40; ++i) repeated.push_back({100.0 + i % 5, 200.0 + (i % 5) * (i % 5)});
        rows.push_back({"five distinct pixels", surface_form(), repeated});
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<double> values;
        for (const fit_point& p : r.points) values.push_back(1.0 + p.x + 0.5 * rng.next());
        expect_failure(r.form, r.points, values);
    }
}

// Narrow kelvin sets that really are rank deficient are still refused: two
// temperatures for a temperature order of 2, whether or not every point is
// taken twice.
TEST(LsqFit, NarrowKelvinSetsWithTooFewTemperaturesFail) {
    const fit_form form = polynomial_form(2, 2);
    for (double spread : {4.0, 1.0}) {
        for (int copies : {1, 2}) {
            SCOPED_TRACE(std::to_string(spread) + " degrees, " + std::to_string(copies) + " copies");
            std::vector<fit_point> points;
            std::vector<double> values;
            for (int c = 0; c < copies; ++c)
                for (double t : {293.16, 293.16 + spread})
                    for (int i = 0; i < 20; ++i) {
                        const double x = 0.6 + 0.03 * i;
                        points.push_back({x, t});
                        values.push_back(-15000 + 125000 * x - 500 * (t - 293.16));
                    }
            expect_failure(form, points, values);
        }
    }
}

// The condition number judges the points, not the units: a grid of ratios
// and temperatures stays near 1 in degrees Celsius and in kelvin alike,
// while levels that nearly merge, or too few of them, are told apart from
// points that determine the polynomial.
TEST(PolynomialCondition, JudgesThePointsWhateverTheirUnits) {
    auto grid = [](const std::vector<double>& ratios, const std::vector<double>& temperatures) {
        std::vector<fit_point> points;
        for (double t : temperatures)
            for (double x : ratios) points.push_back({x * (1 + 0.004 * (t - 20.0)), t});
        return points;
    };
    const std::vector<double> four_ratios = {1.25, 1.0, 0.83, 0.71};
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<fit_point> points;
        int order, t_order;
        double low, high;  // the estimate lies within [low, high]
    } rows[] = {
        {"example grid 1/1", grid(four_ratios, {20.0, 30.0}), 1, 1, 1.0, 10.0},
        {"example grid in kelvin 1/1", grid(four_ratios, {293.16, 303.16}), 1, 1, 1.0, 10.0},
        {"example grid 2/1", grid(four_ratios, {20.0, 30.0}), 2, 1, 1.0, 100.0},
        {"three temperatures over one kelvin 2/2", grid(four_ratios, {293.16, 293.66, 294.16}), 2, 2, 1.0, 100.0},
        {"ratios 1e-9 apart for a square", grid({1.0, 1.0 + 1e-9, 1.0 - 1e-9, 1.0 + 2e-9}, {20.0, 30.0}), 2, 0, 1e6,
         inf},
        {"temperature levels 1e-6 apart for a square", grid(four_ratios, {20.0, 20.000001, 30.0}), 1, 2, 1e6, inf},
        // Every temperature apart and every ratio apart, but the points lie
        // within a few hundredths of a degree of one line (the temperature
        // rising with the ratio): the squares and the product of the two
        // are nearly one another's combinations.
        {"points along a line for squares in both",
         {{0.8239, 29.723},
          {0.8600, 30.830},
          {1.1303, 38.942},
          {1.3983, 46.949},
          {0.9740, 34.257},
          {1.3903, 46.740},
          {1.1528, 39.619},
          {1.2454, 42.377},
          {1.1184, 38.581}},
         2,
         2,
         1e8,
         inf},
        {"one temperature for a temperature power", grid(four_ratios, {20.0, 20.0}), 1, 1, inf, inf},
        {"fewer points than terms", grid({1.0, 0.8}, {20.0, 30.0}), 2, 1, inf, inf},
        {"negative order", grid(four_ratios, {20.0, 30.0}), -1, 0, inf, inf},
        {"a point that is not finite", {{1.0, 20.0}, {0.8, 30.0}, {inf, 25.0}}, 1, 0, inf, inf},
    };
    for (const auto& r : rows) {
        const double c = polynomial_condition(r.points, r.order, r.t_order);
        EXPECT_GE(c, r.low) << r.name;
        EXPECT_LE(c, r.high) << r.name;
    }
    // The same points in other units and at another offset: the same verdict.
    const std::vector<fit_point> celsius = grid(four_ratios, {20.0, 25.0, 30.0});
    std::vector<fit_point> kelvin = celsius;
    for (fit_point& p : kelvin) p.y += 273.16;
    EXPECT_NEAR(polynomial_condition(celsius, 2, 2), polynomial_condition(kelvin, 2, 2),
                1e-6 * polynomial_condition(celsius, 2, 2));
}

TEST(LsqFit, NonFiniteInputFails) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const fit_form& form : all_forms()) {
        SCOPED_TRACE(form.name);
        struct row {
            std::string what;
            std::size_t index;
            fit_point point;
            double value;
        };
        const row rows[] = {
            {"NaN value", 3, spread_points[3], nan}, {"infinite value", 0, spread_points[0], -inf},
            {"NaN x", 5, {nan, 1.0}, 1.0},           {"infinite x", 9, {inf, 1.0}, 1.0},
            {"NaN y", 7, {0.5, nan}, 1.0},           {"overflowing square", 2, {1e200, 1e200}, 1.0},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.what);
            // A coordinate that no term uses does not spoil the fit.
            if (r.what == "NaN y" && form.n == 2) continue;
            std::vector<fit_point> points = spread_points;
            std::vector<double> values = ones(points.size());
            points[r.index] = r.point;
            values[r.index] = r.value;
            if (r.what == "overflowing square" && form.n == 2) {
                // 1 and x square nothing: the huge x is a finite point of an
                // exact fit of the constant 1.
                std::vector<double> c;
                ASSERT_TRUE(form.fit(points, values, c));
                EXPECT_DOUBLE_EQ(c[0], 1.0);
                EXPECT_LT(std::fabs(c[1]) * 1e200, 1e-9);
                continue;
            }
            expect_failure(form, points, values);
        }
    }
}

TEST(LsqFit, NoTermsFails) {
    const linear_basis basis;
    for (int n : {0, -3}) {
        lsq_approximation<linear_basis> lsq(n, &basis);
        std::vector<double> c{1.0, 2.0};
        EXPECT_FALSE(lsq.fit(spread_points, ones(spread_points.size()), c));
        EXPECT_TRUE(c.empty());
        EXPECT_EQ(lsq.n_terms(), 0);
    }
}

TEST(LsqFit, MismatchedLengthsRaiseIndexError) {
    const linear_basis basis;
    lsq_approximation<linear_basis> lsq(3, &basis);
    std::vector<double> c{1, 2, 3};
    EXPECT_THROW(lsq.fit(spread_points, ones(spread_points.size() - 1), c), vek::IndexError);
    int max_index = 0;
    EXPECT_THROW(lsq.residual(spread_points, ones(spread_points.size() + 1), c, max_index), vek::IndexError);
    const std::vector<double> short_c{1, 2};
    EXPECT_THROW(lsq.residual(spread_points, ones(spread_points.size()), short_c, max_index), vek::IndexError);

    surface_approximation surface(6, quadratic_term);
    EXPECT_THROW(surface.fit({{1, 2}}, {}, c), vek::IndexError);
}

TEST(LsqFit, MissingBasisRaisesAlgoError) {
    EXPECT_THROW(lsq_approximation<linear_basis>(3, nullptr), vek::AlgoError);
    EXPECT_THROW(surface_approximation(6, nullptr), vek::AlgoError);
}

// --- Refitting ---------------------------------------------------------------

TEST(LsqFit, RefittingRebuildsTheMatrices) {
    const polynomial_basis basis{2};
    const fit_form form = polynomial_form(2, 2);
    std::vector<double> first_values, second_values;
    noise rng(3);
    for (const fit_point& p : spread_points) {
        first_values.push_back(p.x * p.y + rng.next());
        second_values.push_back(4.0 - p.x + rng.next());
    }
    std::vector<double> fresh_first, fresh_second;
    ASSERT_TRUE(form.fit(spread_points, first_values, fresh_first));
    ASSERT_TRUE(form.fit(spread_points, second_values, fresh_second));

    lsq_approximation<polynomial_basis> lsq(9, &basis);
    std::vector<double> c;
    ASSERT_TRUE(lsq.fit(spread_points, first_values, c));
    EXPECT_EQ(c, fresh_first);
    ASSERT_TRUE(lsq.fit(spread_points, first_values, c));
    EXPECT_EQ(c, fresh_first);
    ASSERT_TRUE(lsq.fit(spread_points, second_values, c));
    EXPECT_EQ(c, fresh_second);
    // A failure in between leaves nothing behind for the next fit.
    EXPECT_FALSE(lsq.fit({}, {}, c));
    ASSERT_TRUE(lsq.fit(spread_points, second_values, c));
    EXPECT_EQ(c, fresh_second);
}

// --- Residual ----------------------------------------------------------------

// Points and coefficients of small integers, so f and every deviation are exact.
struct residual_case {
    std::string what;
    std::vector<double> deviations;  // f(p_i) - value_i
    double expected;
    int expected_max_index;
};

TEST(LsqResidual, StandardErrorAndWorstPoint) {
    // Linear basis, n = 3: the divisor is m - 4 for m > 4 points, none for m <= 4.
    const residual_case cases[] = {
        {"no points", {}, 0.0, -1},
        {"one point", {-2}, 2.0, 0},
        {"m = n + 1: no division", {1, -2, 2, 0}, 3.0, 1},
        {"m = n + 2: divisor 1", {3, 0, -4, 0, 0}, 5.0, 2},
        {"m = n + 5: divisor 4", {2, 2, -2, 2, 2, -2, 2, 2}, std::sqrt(32.0 / 4.0), 0},
        {"first of equal worst wins", {0.5, -3, 3, 1, 0, 0, 0, 0, -3}, std::sqrt(28.25 / 5.0), 1},
        {"all exact", {0, 0, 0, 0, 0, 0}, 0.0, 0},
    };
    const linear_basis basis;
    lsq_approximation<linear_basis> lsq(3, &basis);
    const std::vector<double> c = {1.0, 2.0, -1.0};
    for (const residual_case& rc : cases) {
        SCOPED_TRACE(rc.what);
        std::vector<fit_point> points;
        std::vector<double> values;
        for (std::size_t i = 0; i < rc.deviations.size(); ++i) {
            const fit_point p{static_cast<double>(i % 4), static_cast<double>(i * i % 7)};
            points.push_back(p);
            values.push_back(1.0 + 2.0 * p.x - p.y - rc.deviations[i]);
        }
        int max_index = 99;
        EXPECT_REL_NEAR(lsq.residual(points, values, c, max_index), rc.expected, 1e-15);
        EXPECT_EQ(max_index, rc.expected_max_index);
    }
}

TEST(LsqResidual, SameDefinitionForEveryForm) {
    // Four deviations 1, -1, 2, -2 after n + 1 = 7 exact points: S = 10, m = 11 > n + 1.
    const fit_form surface = surface_form();
    const std::vector<double> c = {1, -1, 2, 0.5, -0.25, 3};
    std::vector<fit_point> points;
    std::vector<double> values;
    const double deviations[] = {0, 0, 0, 0, 0, 0, 0, 1, -1, 2, -2};
    for (int i = 0; i < 11; ++i) {
        const fit_point p{static_cast<double>(i % 3), static_cast<double>(i / 3)};
        points.push_back(p);
        values.push_back(evaluate(surface, c, p.x, p.y) - deviations[i]);
    }
    int max_index = -1;
    EXPECT_REL_NEAR(surface.residual(points, values, c, max_index), std::sqrt(10.0 / 4.0), 1e-15);
    EXPECT_EQ(max_index, 9);
}

TEST(LsqResidual, AfterAFailedFitTheZeroCoefficientsAreUsable) {
    surface_approximation lsq(6, quadratic_term);
    std::vector<double> c;
    ASSERT_FALSE(lsq.fit({}, {}, c));
    int max_index = 5;
    EXPECT_EQ(lsq.residual({}, {}, c, max_index), 0.0);
    EXPECT_EQ(max_index, -1);
}

}  // namespace
