/*
 * Tests calibration_operation from start to end. Each test loads synthetic points into the
 * fixture's images list and table, writes orders and a normalising point to the
 * "project/sens_paint/" node, runs the operation into a measured and a fitted calibration_image,
 * and reads back the coefficients, limits, result grids, channel texts and log records. Successful
 * runs are checked against a known paint law or an independent least-squares fit. A failed run
 * must leave both result images at 0 x 0 and no gammaIJ or "error" key on the node. The free
 * helpers behind grouping and normalising are tested directly, and the last test runs the
 * operation on a worker into the program's own result images.
 */
#include "calibration_operation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration_fixture.h"
#include "test_support.h"
#include "vek_threads.h"

namespace {

using lumeter_test::paint_law;
using lumeter_test::synthetic_calibration;
using lumeter_test::synthetic_point;

// Node keys indexed like paint_law: the first index is the power of Inorm/I and the second the
// power of T, so gamma_keys[1][2] is "gamma23", the coefficient of x T^2.
const char* const gamma_keys[3][3] = {
    {"gamma11", "gamma12", "gamma13"}, {"gamma21", "gamma22", "gamma23"}, {"gamma31", "gamma32", "gamma33"}};

// A law with every coefficient in use; pressures in Pa around 1e5.
const paint_law full_law = {{{20000.0, 150.0, -0.5}, {90000.0, -300.0, 1.5}, {-15000.0, 80.0, -0.25}}};

// A record matches only when both its level and its whole text are equal. The tests look at level
// 1 for failures, level 2 for the CSV warning and level 5 for the run's trace.
bool has_record(const lumeter_test::log_capture& log, int level, const std::string& text) {
    for (const auto& e : log.records())
        if (e.level == level && e.text == text) return true;
    return false;
}

// Members are built in declaration order. cal comes first, and its constructor clears the images
// list and the whole database, so every test starts from an empty node before measured and fitted
// are given their stale sizes.
class CalibrationRun : public ::testing::Test {
protected:
    synthetic_calibration cal;
    // The points as measured, one column per temperature group and 101 rows; background 0 marks a
    // row that holds a value.
    calibration_image measured;
    // The stored law evaluated over the range of Inorm/I, in the same columns and rows as
    // measured.
    calibration_image fitted;
    // Receives the progress and error texts; last_text() gives the latest, which the failure tests
    // compare with the expected message.
    message_channel channel;

    CalibrationRun() {
        // Stale results that every run must replace or clear.
        measured.resize(3, 3);
        fitted.resize(3, 3);
    }

    // A fresh operation is built on each call over the same table and result images, so one test
    // may run twice and see the second run replace or clear the first run's results.
    int run() {
        calibration_operation op(&cal.table, &measured, &fitted);
        op.run(channel);
        return op.state();
    }

    // Tests that never call this rely on the node's default orders. The first fit test recovers
    // all nine coefficients without setting any order.
    void set_orders(int i_order, int t_order) {
        synthetic_calibration::set("i_order", i_order);
        synthetic_calibration::set("t_order", t_order);
    }
    // The run picks the table point nearest to this pressure and temperature, and its intensity
    // becomes Inorm. The normalising-point tests below cover an exact match, a tie and no point
    // near enough.
    void set_norm(double P, double T) {
        synthetic_calibration::set("normalizing_pressure", P);
        synthetic_calibration::set("normalizing_temperature", T);
    }

    // Reads a double back from the node after a run, for the coefficients, limits and the standard
    // error.
    static double node_double(const char* key) { return synthetic_calibration::get<double>(key); }

    // The constructor left both grids at 3 x 3, so a 0 x 0 size here proves that the failed run
    // cleared them and did not merely leave them untouched.
    void expect_results_empty() {
        EXPECT_EQ(measured.values.size(), vek::size2d(0, 0));
        EXPECT_EQ(measured.bkgr.size(), vek::size2d(0, 0));
        EXPECT_EQ(fitted.values.size(), vek::size2d(0, 0));
        EXPECT_EQ(fitted.bkgr.size(), vek::size2d(0, 0));
    }
    // No coefficient reaches the node from a failed run.
    void expect_no_gammas() {
        // All nine coefficient keys are checked, whatever orders the test set, together with the
        // standard error.
        for (const auto& row : gamma_keys)
            for (const char* key : row) EXPECT_FALSE(synthetic_calibration::node().has_key(key)) << key;
        EXPECT_FALSE(synthetic_calibration::node().has_key("error"));
    }
};

// --------------------------------------------------------------- the fit

TEST_F(CalibrationRun, RecoversAFullPaintLawFromTwoChannelImagesWithDarks) {
    // 3 temperatures x 5 intensities give 15 points, stored temperature-major: entry 5g + k is
    // temperature g, intensity k.
    const std::vector<double> temperatures = {20.0, 30.0, 40.0};
    const std::vector<float> intensities = {800, 900, 1000, 1100, 1250};
    cal.load(synthetic_calibration::law_points(full_law, temperatures, intensities, 1000), false, 100.0f, 60.0f);
    // The law at x = 1 and 20 degrees is the pressure of the point at intensity 1000 and 20
    // degrees. That point is chosen to normalise, so Inorm = 1000 and every ratio is exact.
    const double P_norm = lumeter_test::law_pressure(full_law, 1.0, 20.0);
    set_norm(P_norm, 20.0);

    // On failure the channel's last text says why, which is why the assertion prints it.
    ASSERT_EQ(run(), vek_operation::state_done) << channel.last_text();

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(node_double(gamma_keys[i][j]), full_law[i][j], 1e-6 * std::fabs(full_law[i][j]) + 1e-9)
                << gamma_keys[i][j];
    // The points follow the law exactly, so the residual, and with it the standard error, is close
    // to zero.
    EXPECT_LT(node_double("error"), 1e-6);
    // Compared exactly: the stored normalising values are those of the chosen table point, not
    // values refitted.
    EXPECT_EQ(node_double("normalizing_pressure"), P_norm);
    EXPECT_EQ(node_double("normalizing_temperature"), 20.0);
    EXPECT_EQ(node_double("minimal_temperature"), 20.0);
    EXPECT_EQ(node_double("maximal_temperature"), 40.0);
    // The stored pressure limits must be exactly the smallest and largest table pressures.
    double P_min = 1e300, P_max = -1e300;
    for (const auto& e : cal.table.entries) {
        P_min = std::min(P_min, e.P);
        P_max = std::max(P_max, e.P);
    }
    EXPECT_EQ(node_double("minimal_pressure"), P_min);
    EXPECT_EQ(node_double("maximal_pressure"), P_max);

    // One column per temperature; the fitted curve is the law from the
    // smallest to the largest Inorm/I.
    ASSERT_EQ(measured.values.size(), vek::size2d(3, 101));
    ASSERT_EQ(fitted.values.size(), vek::size2d(3, 101));
    // The smallest and largest Inorm/I: 1000/1250 = 0.8 and 1000/800 = 1.25.
    const double x_min = 1000.0 / 1250.0, x_max = 1000.0 / 800.0;
    for (int g = 0; g < 3; ++g) {
        for (int r = 0; r <= 100; ++r) {
            const calibration_value f = fitted.values.get(g, r);
            EXPECT_EQ(f.T, temperatures[g]);
            // Row r lies at 0.8 + r * 0.45 / 100, so row 50 is at 1.025 and row 100 at 1.25.
            EXPECT_NEAR(f.ratio, x_min + r * (x_max - x_min) / 100.0, 1e-12);
            EXPECT_REL_NEAR(f.P, lumeter_test::law_pressure(full_law, f.ratio, f.T), 1e-9);
            // Every row of both grids is filled, so no background mark is set.
            EXPECT_EQ(fitted.bkgr.get(g, r), 0);
            EXPECT_EQ(measured.bkgr.get(g, r), 0);
        }
        // Five points: 20 rows each.
        for (int k = 0; k < 5; ++k) {
            // With five points in a group, point k starts at row 20 k and holds the next 20 rows.
            const calibration_value m = measured.values.get(g, 20 * k);
            EXPECT_EQ(m.P, cal.table.entries[5 * g + k].P);
            EXPECT_EQ(m.T, temperatures[g]);
            // The measured ratio is Inorm/I with Inorm = 1000, for example 1000/1250 = 0.8 for the
            // last intensity.
            EXPECT_DOUBLE_EQ(m.ratio, 1000.0 / intensities[k]);
        }
    }
}

// Only sensitive images are loaded, and a dark of 50 is added to each. The ratio comes from the
// sensitive mean alone: 4000 / (4 I) for the point at intensity I, the same 1000/I as two channels
// would give.
TEST_F(CalibrationRun, SingleChannelUsesTheSensitiveMean) {
    // P = -50000 + 150000 x, so orders (1, 0) hold it in gamma11 and gamma21; at x = 1 it gives
    // 100000 Pa.
    const paint_law law = {{{-50000.0, 0, 0}, {150000.0, 0, 0}, {0, 0, 0}}};
    cal.load(synthetic_calibration::law_points(law, {25.0}, {600, 800, 1000, 1300}, 1000), true, 50.0f);
    set_orders(1, 0);
    set_norm(lumeter_test::law_pressure(law, 1.0, 25.0), 25.0);
    ASSERT_EQ(run(), vek_operation::state_done) << channel.last_text();
    EXPECT_REL_NEAR(node_double("gamma11"), -50000.0, 1e-9);
    EXPECT_REL_NEAR(node_double("gamma21"), 150000.0, 1e-9);
}

// The standard error and the worst point come from the fit's residual.
TEST_F(CalibrationRun, DeviationAndWorstPoint) {
    // Points are temperature-major, so points[7] is at 30 degrees and intensity 1000, and
    // points[2] at 20 degrees and intensity 1000 is the normalising point.
    std::vector<synthetic_point> points =
        synthetic_calibration::law_points(full_law, {20.0, 30.0, 40.0}, {800, 900, 1000, 1100, 1250}, 1000);
    // Only this point leaves the law. Its residual is the largest, so error_max names index 7, and
    // the standard error rises above 1 Pa.
    points[7].P += 400.0;
    cal.load(points, false);
    set_norm(points[2].P, 20.0);
    ASSERT_EQ(run(), vek_operation::state_done);
    EXPECT_GT(node_double("error"), 1.0);
    EXPECT_EQ(synthetic_calibration::get<int>("error_max"), 7);
}

// --------------------------------------------------------------- gamma placement

struct order_case {
    // Highest power of Inorm/I that is fitted.
    int i_order;
    // Highest power of T that is fitted.
    int t_order;
};

void PrintTo(const order_case& c, std::ostream* os) { *os << "i_order " << c.i_order << ", t_order " << c.t_order; }

// CalibrationRun's setup and helpers, with one order_case per instance.
class GammaPlacement : public CalibrationRun, public ::testing::WithParamInterface<order_case> {};

// gammaIJ multiplies (Inorm/I)^(I-1) T^(J-1); keys beyond the orders become 0.
TEST_P(GammaPlacement, CoefficientsGoToTheirKeysTheRestAreZero) {
    const order_case o = GetParam();
    // Value-initialised to zeros. Only terms within the orders are copied from full_law, so the
    // data follow the reduced law exactly.
    paint_law law{};
    for (int i = 0; i <= o.i_order; ++i)
        for (int j = 0; j <= o.t_order; ++j) law[i][j] = full_law[i][j];
    cal.load(synthetic_calibration::law_points(law, {20.0, 30.0, 40.0}, {800, 900, 1000, 1100, 1250}, 1000), false);
    set_orders(o.i_order, o.t_order);
    set_norm(lumeter_test::law_pressure(law, 1.0, 20.0), 20.0);
    // Every key starts at 7, so a term beyond the orders that reads 0 after the run was written by
    // the run, not left over.
    for (const auto& row : gamma_keys)
        for (const char* key : row) synthetic_calibration::set(key, 7.0);

    ASSERT_EQ(run(), vek_operation::state_done) << channel.last_text();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (i <= o.i_order && j <= o.t_order)
                EXPECT_NEAR(node_double(gamma_keys[i][j]), law[i][j], 1e-6 * std::fabs(law[i][j]) + 1e-9)
                    << gamma_keys[i][j];
            else
                EXPECT_EQ(node_double(gamma_keys[i][j]), 0.0) << gamma_keys[i][j];
        }
    }
}

// Every order pair the nine keys can hold: Inorm/I order 1 or 2 with T order 0, 1 or 2.
INSTANTIATE_TEST_SUITE_P(Orders, GammaPlacement,
                         ::testing::Values(order_case{1, 0}, order_case{2, 0}, order_case{1, 1}, order_case{2, 1},
                                           order_case{1, 2}, order_case{2, 2}));

// --------------------------------------------------------------- orders and an independent fit

// A campaign of 6 intensities x 4 temperatures, each point taken `repeats`
// times, with pressures off the law by up to 40 Pa (a fixed pattern), so
// that every fit has a deviation to report. Inorm/I of each point is exact:
// the run normalises by the point at intensity 1000 and the first
// temperature, whose pressure is the first point's.
std::vector<synthetic_point> campaign(int repeats) {
    // Intensity 1000 is listed first, so points[0] sits at Inorm/I = 1 and 20 degrees. 41.9 keeps
    // one temperature off the round grid.
    std::vector<synthetic_point> points =
        synthetic_calibration::law_points(full_law, {20.0, 30.0, 41.9, 50.0}, {1000, 700, 800, 900, 1100, 1250}, 1000);
    // The 24 law points repeated, so a campaign has 24 x repeats points.
    std::vector<synthetic_point> all;
    for (int r = 0; r < repeats; ++r)
        for (const synthetic_point& p : points) all.push_back(p);
    // The loop starts at 1, so points[0] keeps its exact law pressure and its ratio stays 1 when
    // it normalises. Every other point moves by 40 sin(1.7 i), within plus or minus 40 Pa.
    for (std::size_t i = 1; i < all.size(); ++i) all[i].P += 40.0 * std::sin(1.7 * static_cast<double>(i));
    return all;
}

// The least-squares fit of P by the terms x^p T^q (p to i_order, q to
// t_order, in the program's order), solved here by modified Gram-Schmidt in
// long double, with the standard error sqrt(S / (m - n - 1)).
struct independent_fit {
    // Coefficient k multiplies x^(k % (i_order + 1)) T^(k / (i_order + 1)), the order in which the
    // program numbers its terms.
    std::vector<double> c;
    // The standard error of the fit, with m - n - 1 degrees of freedom.
    double error = 0;
};

// Builds one column of long doubles per term over all m points and hands the columns and P to the
// test library's least_squares.
independent_fit fit_independently(const std::vector<double>& x, const std::vector<double>& T,
                                  const std::vector<double>& P, int i_order, int t_order) {
    const std::size_t m = P.size();
    // The number of terms, for example (2 + 1) * (1 + 1) = 6 for orders (2, 1).
    const int n = (i_order + 1) * (t_order + 1);
    std::vector<std::vector<long double>> q(static_cast<std::size_t>(n));
    // For orders (2, 1), k = 4 is x^(4 % 3) T^(4 / 3) = x T.
    for (int k = 0; k < n; ++k)
        for (std::size_t i = 0; i < m; ++i)
            q[k].push_back(std::pow(static_cast<long double>(x[i]), k % (i_order + 1)) *
                           std::pow(static_cast<long double>(T[i]), k / (i_order + 1)));
    const std::vector<long double> c = lumeter_test::least_squares(std::move(q), P);
    independent_fit fit;
    for (long double v : c) fit.c.push_back(static_cast<double>(v));
    // The residual sum of squares, recomputed from the coefficients in long double.
    long double sum = 0;
    for (std::size_t i = 0; i < m; ++i) {
        long double f = 0;
        for (int k = 0; k < n; ++k)
            f += c[k] * std::pow(static_cast<long double>(x[i]), k % (i_order + 1)) *
                 std::pow(static_cast<long double>(T[i]), k / (i_order + 1));
        sum += (f - P[i]) * (f - P[i]);
    }
    // For 120 points and orders (2, 2) the divisor is 120 - 9 - 1 = 110.
    fit.error = static_cast<double>(std::sqrt(sum / static_cast<long double>(m - static_cast<std::size_t>(n) - 1)));
    return fit;
}

// CalibrationRun's setup with the campaign data, one order_case per instance.
class OrdersThePaintHolds : public CalibrationRun, public ::testing::WithParamInterface<order_case> {};

// Every order that gamma11 .. gamma33 can hold gives the coefficients and
// the deviation of an independent least-squares fit, and the deviation
// reported is that of the law stored: recomputed from the stored gammas.
TEST_P(OrdersThePaintHolds, GiveTheNumbersOfAnIndependentFit) {
    const order_case o = GetParam();
    // Five repeats of the 24-point campaign; each repeat's pressures carry different offsets.
    const std::vector<synthetic_point> points = campaign(5);
    ASSERT_EQ(points.size(), 120u);
    cal.load(points, false);
    set_orders(o.i_order, o.t_order);
    // points[0] is the exact point at intensity 1000 and 20 degrees, so the run's Inorm is 1000.
    set_norm(points[0].P, points[0].T);
    ASSERT_EQ(run(), vek_operation::state_done) << channel.last_text();

    std::vector<double> x, T, P;
    for (const synthetic_point& p : points) {
        // sens / ref equals the intensity I, so this is Inorm/I with Inorm = 1000, as the run
        // computes it.
        x.push_back(1000.0 / (p.sens / p.ref));
        T.push_back(p.T);
        P.push_back(p.P);
    }
    const independent_fit fit = fit_independently(x, T, P, o.i_order, o.t_order);
    double stored[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            stored[i][j] = node_double(gamma_keys[i][j]);
            // Terms beyond the orders must be stored as 0, and they then add nothing to the
            // pressure recomputed below.
            if (i > o.i_order || j > o.t_order) {
                EXPECT_EQ(stored[i][j], 0.0) << gamma_keys[i][j];
                continue;
            }
            // Each term compared by what it adds to the pressure at the
            // campaign's largest x and T, against the pressures' size.
            const double expected = fit.c[static_cast<std::size_t>(j * (o.i_order + 1) + i)];
            // 1.43 is about 1000/700 and 50 the largest temperature. The absolute slack, 1e-7 of a
            // 1e5 pressure divided by this size, lets a term's contribution vary by about 0.01 Pa;
            // for gamma33 it is 0.01 / (2.04 * 2500), about 2e-6.
            const double term_size = std::pow(1.43, i) * std::pow(50.0, j);
            EXPECT_NEAR(stored[i][j], expected, 1e-6 * std::fabs(expected) + 1e-7 * 1e5 / term_size)
                << gamma_keys[i][j];
        }
    }
    // The reported deviation must match the independent fit.
    EXPECT_REL_NEAR(node_double("error"), fit.error, 1e-6);
    // The same deviation must also follow from the stored gammas alone, over all nine terms; terms
    // beyond the orders contribute 0.
    double sum = 0;
    for (std::size_t k = 0; k < P.size(); ++k) {
        double f = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) f += stored[i][j] * std::pow(x[k], i) * std::pow(T[k], j);
        sum += (f - P[k]) * (f - P[k]);
    }
    const int n_terms = (o.i_order + 1) * (o.t_order + 1);
    EXPECT_REL_NEAR(node_double("error"), std::sqrt(sum / static_cast<double>(P.size() - n_terms - 1)), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Orders, OrdersThePaintHolds,
                         ::testing::Values(order_case{1, 0}, order_case{2, 0}, order_case{1, 1}, order_case{2, 1},
                                           order_case{1, 2}, order_case{2, 2}));

// Orders the run must refuse, how many copies of the campaign to load, and the exact text
// expected.
struct refused_order_case {
    int i_order;
    int t_order;
    // Given times 24 points.
    int repeats;  // of the 24-point campaign
    std::string text;
};

void PrintTo(const refused_order_case& c, std::ostream* os) {
    *os << "i_order " << c.i_order << ", t_order " << c.t_order << ", " << 24 * c.repeats << " points";
}

// CalibrationRun's setup with one refused order per instance.
class OrdersThePaintCannotHold : public CalibrationRun, public ::testing::WithParamInterface<refused_order_case> {};

// Orders above 2 would be fitted but could not be stored, so the law stored
// would not be the law whose deviation is reported; without a power of
// Inorm/I the pressure would ignore the intensity. Such orders reach the run
// only from a project or a host, and are refused whatever the points: the
// text names the order and why, and nothing of a fit is stored.
TEST_P(OrdersThePaintCannotHold, AreRefusedNamingTheCause) {
    const refused_order_case& c = GetParam();
    const std::vector<synthetic_point> points = campaign(c.repeats);
    cal.load(points, false);
    set_orders(c.i_order, c.t_order);
    set_norm(points[0].P, points[0].T);
    lumeter_test::log_capture log;
    // Besides failing, the run sends the text to the channel, logs it at level 1 and clears all
    // results.
    EXPECT_EQ(run(), vek_operation::state_failed);
    EXPECT_EQ(channel.last_text(), c.text);
    EXPECT_TRUE(has_record(log, 1, c.text));
    expect_results_empty();
    expect_no_gammas();
}

// Suffixes appended to "Can't fit Iref/I order N" or "Can't fit T order N".
const std::string no_ratio_power = ": P would not depend on Inorm/I; Iref/I orders 1 and 2 are fitted!";
const std::string ratio_beyond = ": the paint holds gamma11 to gamma33, Iref/I orders 1 and 2!";
const std::string temperature_beyond = ": the paint holds gamma11 to gamma33, T orders 0 to 2!";

// The cases show that the Inorm/I order is judged first: (3, 3) and (100000, 100000) name Iref/I,
// and T order 3 is named only when Iref/I is 1 or 2. The smallest int is spelt -2147483647 - 1
// because 2147483648 is not an int literal.
INSTANTIATE_TEST_SUITE_P(Orders, OrdersThePaintCannotHold,
                         ::testing::Values(refused_order_case{3, 3, 5, "Can't fit Iref/I order 3" + ratio_beyond},
                                           refused_order_case{3, 3, 10, "Can't fit Iref/I order 3" + ratio_beyond},
                                           refused_order_case{3, 0, 5, "Can't fit Iref/I order 3" + ratio_beyond},
                                           refused_order_case{1, 3, 5, "Can't fit T order 3" + temperature_beyond},
                                           refused_order_case{2, 3, 10, "Can't fit T order 3" + temperature_beyond},
                                           refused_order_case{0, 0, 5, "Can't fit Iref/I order 0" + no_ratio_power},
                                           refused_order_case{0, 1, 5, "Can't fit Iref/I order 0" + no_ratio_power},
                                           refused_order_case{0, 2, 5, "Can't fit Iref/I order 0" + no_ratio_power},
                                           refused_order_case{-1, 0, 1, "Can't fit Iref/I order -1" + no_ratio_power},
                                           refused_order_case{1, -1, 1, "Can't fit T order -1" + temperature_beyond},
                                           refused_order_case{100000, 100000, 1,
                                                              "Can't fit Iref/I order 100000" + ratio_beyond},
                                           refused_order_case{-2147483647 - 1, 0, 1,
                                                              "Can't fit Iref/I order -2147483648" + no_ratio_power}));

// A point whose frame was barely exposed has an Inorm/I hundreds of times
// the others': the square of the ratio then follows that one point, and the
// fit is refused with its condition number and the limit.
TEST_F(CalibrationRun, ABarelyExposedFrameIsRefusedWithTheConditionAndItsLimit) {
    // Both orders hold a squared ratio term, which is what the dim point spoils.
    for (const order_case o : {order_case{2, 1}, order_case{2, 2}}) {
        SCOPED_TRACE(o.t_order);
        std::vector<synthetic_point> points = campaign(1);
        // points[3] is at intensity 900 and 20 degrees. With sens = ref * 1000/296 its ratio is
        // about 3.38, so Inorm/I is about 296, hundreds of times the campaign's 0.8 to 1.43.
        synthetic_point dim = points[3];
        dim.sens = dim.ref * 1000.0f / 296.0f;
        points.push_back(dim);
        cal.load(points, false);
        set_orders(o.i_order, o.t_order);
        set_norm(points[0].P, points[0].T);
        lumeter_test::log_capture log;
        EXPECT_EQ(run(), vek_operation::state_failed);
        const std::string text = channel.last_text();
        const std::string head = "Can't solve system, decrease approximation order! The fit's condition number ";
        const std::string tail = " exceeds its limit 1e+06.";
        // The text must start with the head and end with the tail; the number between them is
        // parsed and must exceed max_fit_condition.
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
        ASSERT_GT(text.size(), head.size() + tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        const double condition = std::stod(text.substr(head.size(), text.size() - head.size() - tail.size()));
        EXPECT_GT(condition, max_fit_condition);
        EXPECT_TRUE(has_record(log, 1, text));
        expect_results_empty();
        // Clears the images and the node before the next order, so orders and normalising values
        // are written again from scratch.
        synthetic_calibration::reset();
    }
}

// --------------------------------------------------------------- groups and rows

TEST_F(CalibrationRun, TemperatureGroupsStartWhereTheTemperatureJumpsMoreThanHalfADegree) {
    // 20.4 lies within half a degree of 20.0 and joins its group; 21.0 lies a whole degree from
    // the group's start and opens a second one.
    cal.load({{1000, 20.0, 800}, {2000, 20.4, 900}, {3000, 21.0, 1000}}, false);
    set_orders(1, 0);
    ASSERT_EQ(run(), vek_operation::state_done) << channel.last_text();
    ASSERT_EQ(measured.values.size(), vek::size2d(2, 101));
    ASSERT_EQ(fitted.values.size(), vek::size2d(2, 101));
    // Group (20.0, 20.4) carries the temperature of its last point.
    for (int r = 0; r <= 100; ++r) {
        EXPECT_EQ(measured.values.get(0, r).T, 20.4);
        EXPECT_EQ(fitted.values.get(0, r).T, 20.4);
        // Two points in the group: rows 0 to 49 show the first point and rows 50 to 100 the
        // second.
        EXPECT_EQ(measured.values.get(0, r).P, r < 50 ? 1000.0 : 2000.0) << r;
        EXPECT_EQ(measured.values.get(1, r).T, 21.0);
        EXPECT_EQ(measured.values.get(1, r).P, 3000.0);
    }
}

// The fit counts temperatures as the groups do: points scattered within half
// a degree are one temperature, which carries no temperature power however
// many points it has; points a little further apart carry one, and so do
// temperatures drifting in steps within half a degree over more than that.
TEST_F(CalibrationRun, TemperaturesWithinHalfADegreeCarryNoTemperaturePower) {
    struct row {
        const char* name;
        // One point per temperature; point i has pressure 1000 (i + 1) Pa.
        std::vector<double> temperatures;  // of points at 1000, 2000, ... Pa
        int t_order;
        bool fits;
        // Used only when the row is refused.
        int levels;  // temperature levels the refusal names
    };
    // The level counts follow temperature_levels: a level spans at most half a degree from its
    // first value. Steps of 0.4 over 2 degrees make 3 levels, and steps of 0.25 over exactly 0.5
    // make one, so T order 1 is refused there.
    const row rows[] = {
        {"scattered over 0.2 degrees, order 1", {19.9, 20.05, 20.1, 19.95, 20.0, 19.92}, 1, false, 1},
        {"a chain of steps of 0.5, order 1", {20.0, 20.5, 21.0, 20.0, 20.5, 21.0}, 1, true, 2},
        {"a chain of steps of 0.4, order 1", {20.0, 20.4, 20.8, 21.2, 21.6, 22.0}, 1, true, 3},
        {"a chain of steps of 0.25 over 0.5, order 1", {20.0, 20.25, 20.5, 20.0, 20.25, 20.5}, 1, false, 1},
        {"two temperatures 0.6 apart, order 1", {20.0, 20.6, 20.0, 20.6, 20.0, 20.6}, 1, true, 2},
        {"two temperatures, order 2", {20.0, 20.6, 20.0, 20.6, 20.0, 20.6}, 2, false, 2},
        {"three temperatures, order 2", {20.0, 25.0, 30.0, 20.0, 25.0, 30.0}, 2, true, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<synthetic_point> points;
        // Pressures differ by 1000 Pa and intensities by 37 i^2, so only the temperatures decide
        // whether the fit is refused.
        for (std::size_t i = 0; i < r.temperatures.size(); ++i)
            points.push_back(
                {1000.0 * static_cast<double>(i + 1), r.temperatures[i], 800.0f + 37.0f * static_cast<float>(i * i)});
        // Clears the node as well as the images, so no earlier row's state carries over.
        synthetic_calibration::reset();
        cal.load(points, false);
        set_orders(1, r.t_order);
        const int state = run();
        if (r.fits) {
            EXPECT_EQ(state, vek_operation::state_done) << channel.last_text();
        } else {
            EXPECT_EQ(state, vek_operation::state_failed);
            // The text names the number of temperature levels and the T order, for example "1
            // temperature level(s) for T order 1.".
            EXPECT_EQ(channel.last_text(), "Can't solve system, decrease approximation order! " +
                                               std::to_string(r.levels) + " temperature level(s) for T order " +
                                               std::to_string(r.t_order) + ".");
            expect_results_empty();
            expect_no_gammas();
        }
    }
}

// A NaN matches no value, so each NaN makes a level of its own: {20.0, NaN, 20.2, NaN} gives 3.
TEST(TemperatureLevels, CountedAsTheGroupsCountThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> temperatures;
        int levels;
    } rows[] = {
        {{}, 0},
        {{20.0}, 1},
        {{20.1, 19.9, 20.0, 20.1}, 1},
        {{20.0, 20.5}, 1},
        {{20.0, 20.5000001}, 2},
        {{30.0, 20.0, 30.4, 20.3}, 2},
        {{20.0, 20.4, 21.0}, 2},
        {{20.0, nan, 20.2, nan}, 3},
        // Steps within the tolerance do not chain into one level.
        {{20.0, 20.4, 20.8, 21.2, 21.6, 22.0}, 3},
        {{22.0, 21.5, 21.0, 20.5, 20.0}, 3},
        {{20.0, 20.3, 20.6, 20.9}, 2},
    };
    for (const auto& r : rows) {
        std::ostringstream name;
        for (double t : r.temperatures) name << t << ' ';
        EXPECT_EQ(temperature_levels(r.temperatures), r.levels) << name.str();
    }
    // The tolerance is inclusive: 20.5 is half a degree from 20.0 and still the same temperature;
    // 20.51 is not.
    EXPECT_TRUE(same_temperature(20.0, 20.5));
    EXPECT_FALSE(same_temperature(20.0, 20.51));
    EXPECT_FALSE(same_temperature(20.0, nan));
}

// Two temperatures the tolerance apart, as their decimal values give it, are
// one temperature or two alike for the groups, the level count and
// same_temperature: a fit is never given a temperature power that its
// groups call one temperature, nor refused one that they call two.
TEST(TemperatureLevels, GroupsAndLevelsAgreeAtTheTolerance) {
    // Each pair differs by 0.5 in decimal. Their binary difference may fall a little above or
    // below 0.5, so the test asks only that the span, the level count and same_temperature decide
    // each pair alike.
    const double pairs[][2] = {{0.6, 1.1},  {-0.8, -0.3}, {1.7, 2.2},       {3.9, 4.4},
                               {-0.4, 0.1}, {20.0, 20.5}, {293.15, 293.65}, {22.5, 22.0}};
    for (const auto& p : pairs) {
        // The span starts at the first value; add returns whether the second value still lies
        // within the tolerance of the span.
        value_span span(same_temperature_tolerance);
        span.add(p[0]);
        const bool joined = span.add(p[1]);
        EXPECT_EQ(joined, same_temperature(p[0], p[1])) << p[0] << " " << p[1];
        EXPECT_EQ(temperature_levels({p[0], p[1]}), joined ? 1 : 2) << p[0] << " " << p[1];
    }
}

// Pressures and ratios are told apart by a fraction of the largest one,
// measured over a level's whole span: small steps do not chain.
TEST(RelativeLevels, CountedOverTheWholeSpanOfALevel) {
    // With fraction 1e-3 the window is about 100 near 100000. 100000 and 100060 are one level;
    // 100120 lies 120 above the level's start and opens a second, which 100180 joins.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> values;
        int levels;
    } rows[] = {
        {{}, 0},
        {{100000}, 1},
        {{100000, 100000, 100000}, 1},
        {{100000, 100050, 99980}, 1},
        {{100000, 100060, 100120, 100180}, 2},
        {{100000, 100060, 100120, 100180, 100240, 100300}, 3},
        {{40000, 70000, 100000, 130000}, 4},
        {{1.0, 1.0004, 1.0008, 1.0012}, 2},
        {{0.8, 0.9, 1.0, 1.1}, 4},
        {{0.0, 0.0}, 1},
        {{-100.0, 100.0}, 2},
        {{1.0, nan, 1.0}, 2},
    };
    for (const auto& r : rows) {
        std::ostringstream name;
        for (double v : r.values) name << v << ' ';
        EXPECT_EQ(relative_levels(r.values, 1e-3), r.levels) << name.str();
    }
    // value_levels uses an absolute width: 1 with 2, 3 with 4 and 5 with 6 give 3 levels.
    // Descending by 1.5, 6 with 5, 4 with 3 and 2 with 1 also give 3.
    EXPECT_EQ(value_levels({1, 2, 3, 4, 5, 6}, 1.0), 3);
    EXPECT_EQ(value_levels({6, 5, 4, 3, 2, 1}, 1.5), 3);
}

// The groups of the result images hold one temperature each: a run of
// temperatures drifting in small steps is cut where its span would pass the
// tolerance.
TEST_F(CalibrationRun, GroupsDoNotChainSmallSteps) {
    std::vector<synthetic_point> points;
    // 20.0 to 20.4 spans 0.4 and forms one group; 20.8 would stretch it to 0.8, so it opens the
    // group 20.8 to 21.2.
    const double temperatures[] = {20.0, 20.0, 20.4, 20.4, 20.8, 20.8, 21.2, 21.2};
    for (int i = 0; i < 8; ++i)
        points.push_back({1000.0 * (i % 2 + 1) + 10 * i, temperatures[i],
                          800.0f + 100.0f * static_cast<float>(i % 2) + static_cast<float>(7 * i)});
    cal.load(points, false);
    set_orders(1, 1);
    ASSERT_EQ(run(), vek_operation::state_done) << channel.last_text();
    ASSERT_EQ(fitted.values.size(), vek::size2d(2, 101));
    // Each group carries the temperature of its last point.
    EXPECT_EQ(fitted.values.get(0, 0).T, 20.4);
    EXPECT_EQ(fitted.values.get(1, 0).T, 21.2);
    EXPECT_EQ(measured.values.get(0, 0).P, 1000.0);
    // Row 100 of the second group shows that group's last point, point 7.
    EXPECT_EQ(measured.values.get(1, 100).P, 2070.0);
}

TEST_F(CalibrationRun, AGroupOfThreeFillsItsRowsInThirds) {
    cal.load({{1000, 20.0, 800}, {2000, 20.0, 900}, {3000, 20.0, 1000}}, false);
    set_orders(1, 0);
    ASSERT_EQ(run(), vek_operation::state_done);
    ASSERT_EQ(measured.values.size(), vek::size2d(1, 101));
    for (int r = 0; r <= 100; ++r) {
        // With three points, rows 0 to 32 show point 0, rows 33 to 65 point 1 and rows 66 to 100
        // point 2.
        const double expected = r <= 32 ? 1000.0 : r <= 65 ? 2000.0 : 3000.0;
        EXPECT_EQ(measured.values.get(0, r).P, expected) << r;
    }
}

// Maps a row 0 to 100 of a group's column to the index of the point it shows. With 100 points,
// rows 99 and 100 both show point 99.
TEST(GroupPointOfRow, RowsOfAGroup) {
    EXPECT_EQ(group_point_of_row(0, 1), 0);
    EXPECT_EQ(group_point_of_row(100, 1), 0);
    EXPECT_EQ(group_point_of_row(32, 3), 0);
    EXPECT_EQ(group_point_of_row(33, 3), 1);
    EXPECT_EQ(group_point_of_row(66, 3), 2);
    EXPECT_EQ(group_point_of_row(100, 3), 2);
    EXPECT_EQ(group_point_of_row(99, 100), 99);
    EXPECT_EQ(group_point_of_row(100, 100), 99);
    // More points than rows: spread evenly, first and last shown.
    for (int count : {101, 150, 1000}) {
        EXPECT_EQ(group_point_of_row(0, count), 0);
        EXPECT_EQ(group_point_of_row(100, count), count - 1);
        for (int r = 1; r <= 100; ++r) {
            const int step = group_point_of_row(r, count) - group_point_of_row(r - 1, count);
            EXPECT_GE(step, (count - 1) / 100);
            EXPECT_LE(step, (count - 1) / 100 + 1);
        }
    }
}

// A group of more points than the column has rows: every row is written.
TEST_F(CalibrationRun, AGroupOfMoreThanAHundredPointsIsSpreadOverTheRows) {
    std::vector<synthetic_point> points;
    // One temperature, so one group; pressure 1000 + k identifies point k in each row.
    for (int k = 0; k < 150; ++k) points.push_back({1000.0 + k, 20.0, 500.0f + k});
    cal.load(points, false);
    set_orders(1, 0);
    ASSERT_EQ(run(), vek_operation::state_done);
    ASSERT_EQ(measured.values.size(), vek::size2d(1, 101));
    EXPECT_EQ(measured.values.get(0, 0).P, 1000.0);
    EXPECT_EQ(measured.values.get(0, 100).P, 1149.0);
    for (int r = 0; r <= 100; ++r) {
        EXPECT_EQ(measured.bkgr.get(0, r), 0);
        EXPECT_EQ(measured.values.get(0, r).P, 1000.0 + group_point_of_row(r, 150));
    }
}

// --------------------------------------------------------------- normalising point

TEST_F(CalibrationRun, NormalisingPointEqualToAPointHasRatioOne) {
    // The normalising values equal the second point exactly, so Inorm is its intensity 1000. Row
    // 40 lies in that point's rows 33 to 65 and shows ratio 1, while row 0 shows 1000/800.
    cal.load({{1000, 20.0, 800}, {2000, 20.0, 1000}, {3000, 20.0, 1300}}, false);
    set_orders(1, 0);
    set_norm(2000.0, 20.0);
    ASSERT_EQ(run(), vek_operation::state_done);
    EXPECT_EQ(node_double("normalizing_pressure"), 2000.0);
    EXPECT_EQ(node_double("normalizing_temperature"), 20.0);
    EXPECT_EQ(measured.values.get(0, 40).P, 2000.0);
    EXPECT_EQ(measured.values.get(0, 40).ratio, 1.0);
    EXPECT_EQ(measured.values.get(0, 0).ratio, 1000.0 / 800.0);
}

TEST_F(CalibrationRun, NearestPointNormalisesAndTheFirstOfEqualDistancesWins) {
    // 2000 Pa is 1000 Pa from both the first and the second point. The first is chosen, so Inorm
    // is 800 and the stored normalising pressure becomes that point's 1000.
    cal.load({{1000, 20.0, 800}, {3000, 20.0, 1000}, {5000, 20.0, 1300}}, false);
    set_orders(1, 0);
    set_norm(2000.0, 20.0);  // 1000 and 3000 are equally near
    ASSERT_EQ(run(), vek_operation::state_done);
    EXPECT_EQ(node_double("normalizing_pressure"), 1000.0);
    EXPECT_EQ(measured.values.get(0, 0).ratio, 1.0);
    // Row 40 shows the second point: 800/1000.
    EXPECT_EQ(measured.values.get(0, 40).ratio, 800.0 / 1000.0);
}

// With no point near enough, Inorm is 1, so each ratio is 1/I, while the node keeps the requested
// normalising values.
TEST_F(CalibrationRun, NoPointNearTheNormalisingValuesDividesOneByTheMean) {
    cal.load({{1000, 20.0, 800}, {2000, 20.0, 1000}, {3000, 20.0, 1250}}, false);
    set_orders(1, 0);
    set_norm(1.0e6, 20.0);  // squared distance above 1e10 from every point
    ASSERT_EQ(run(), vek_operation::state_done);
    EXPECT_EQ(node_double("normalizing_pressure"), 1.0e6);
    EXPECT_EQ(node_double("normalizing_temperature"), 20.0);
    EXPECT_DOUBLE_EQ(measured.values.get(0, 0).ratio, 1.0 / 800.0);
    EXPECT_DOUBLE_EQ(measured.values.get(0, 100).ratio, 1.0 / 1250.0);
}

// --------------------------------------------------------------- units and CSV dump

TEST_F(CalibrationRun, TableIsConvertedToTheNodesUnits) {
    // The table is written in Pa and K and the node asks for bar with no temperature unit, so the
    // run converts the table to bar and C. The second point becomes 2 bar at 20 C and the third 3
    // bar at 30 C.
    cal.load({{100000, 293.16, 800}, {200000, 293.16, 1000}, {300000, 303.16, 1300}, {150000, 303.16, 900}}, false);
    cal.table.t_unit = "K";
    synthetic_calibration::set("default_pressure_unit", std::string("bar"));
    set_orders(1, 1);
    // In the node's units, this is the second table point exactly.
    set_norm(2.0, 20.0);
    ASSERT_EQ(run(), vek_operation::state_done) << channel.last_text();
    EXPECT_EQ(cal.table.p_unit, "bar");
    EXPECT_EQ(cal.table.t_unit, "C");
    EXPECT_NEAR(cal.table.entries[1].P, 2.0, 1e-12);
    EXPECT_NEAR(cal.table.entries[2].T, 30.0, 1e-9);
    // Compared exactly: the stored value is the chosen entry's converted pressure.
    EXPECT_EQ(node_double("normalizing_pressure"), cal.table.entries[1].P);
    EXPECT_NEAR(node_double("maximal_pressure"), 3.0, 1e-12);
    EXPECT_NEAR(node_double("minimal_temperature"), 20.0, 1e-9);
    EXPECT_EQ(synthetic_calibration::get<std::string>("default_temperature_unit"), "C");
}

TEST_F(CalibrationRun, CsvDumpOfATwoChannelTable) {
    lumeter_test::temp_dir dir;
    const std::string file = dir.file("dump.csv");
    // Sensitive 8 x 800 = 6400 over reference 8; darks 100 (sensitive) and 60 (reference).
    cal.load({{1000, 20.0, 6400, 8}, {2000, 20.0, 8000, 8}, {3000, 21.0, 10400, 8}}, false, 100.0f, 60.0f);
    set_orders(1, 0);
    set_norm(2000.0, 20.0);
    synthetic_calibration::set("csv_file", file);
    calibration_operation op(&cal.table, &measured, &fitted);
    op.run(channel);
    ASSERT_EQ(op.state(), vek_operation::state_done) << channel.last_text();
    // Empty after a successful write.
    EXPECT_EQ(op.csv_not_written, "");
    EXPECT_EQ(lumeter_test::read_file(file),
              "\"P(Pa)\",\"T(C)\",\"Inorm/I\",Sens ax,Sens ay,Ref ax,Ref ay,I sens,I refe\n"
              "1000,20,1.25,0,0,0,0,6400,8\n"
              "2000,20,1,0,0,0,0,8000,8\n"
              "3000,21,0.7692307692307693,0,0,0,0,10400,8\n");
}

TEST_F(CalibrationRun, CsvDumpOfASingleChannelTableWithSlopes) {
    lumeter_test::temp_dir dir;
    const std::string file = dir.file("single.csv");
    // Single channel and no darks, so images 0 and 1 are the two points' sensitive images.
    cal.load({{1000, 20.0, 800}, {2000, 20.0, 1000}}, true);
    // A slope of 0.5 per column in the second point's image.
    vek::image* second = vek::get_images().get(1);
    for (int r = 0; r < cal.height; ++r)
        for (int c = 0; c < cal.width; ++c) second->get_field()->set(c, r, 1000.0f + 0.5f * (c - 7));
    set_orders(1, 0);
    set_norm(2000.0, 20.0);
    // Stated explicitly, so the header reads P(Pa).
    synthetic_calibration::set("default_pressure_unit", std::string("Pa"));
    synthetic_calibration::set("csv_file", file);
    ASSERT_EQ(run(), vek_operation::state_done) << channel.last_text();
    EXPECT_EQ(lumeter_test::read_file(file),
              "\"P(Pa)\",\"T(C)\",\"Inorm/I\",Sens ax,Sens ay,I\n"
              "1000,20,1.25,0,0,800\n"
              "2000,20,1,0.5,0,1000\n");
}

TEST_F(CalibrationRun, CsvFileThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    lumeter_test::temp_dir dir;
    // The folder does not exist, so the file cannot be opened.
    const std::string file = dir.file("no/such/folder/dump.csv");
    cal.load({{1000, 20.0, 800}, {2000, 20.0, 1000}}, false);
    set_orders(1, 0);
    synthetic_calibration::set("csv_file", file);
    lumeter_test::log_capture log;
    calibration_operation op(&cal.table, &measured, &fitted);
    op.run(channel);
    // A CSV that cannot be written does not fail the run: the results are still computed, the path
    // is kept in csv_not_written, and the text goes to the channel and to the log at level 2.
    ASSERT_EQ(op.state(), vek_operation::state_done);
    EXPECT_EQ(op.csv_not_written, file);  // for the caller to say beside the results
    EXPECT_TRUE(has_record(log, 2, "Can't open CSV file " + file + " for writing!"));
    EXPECT_EQ(channel.last_text(), "Can't open CSV file " + file + " for writing!");
    EXPECT_EQ(measured.values.size(), vek::size2d(1, 101));
}

// --------------------------------------------------------------- failures

// One way to spoil a valid setup of four points.
struct roi_failure_case {
    // Printed as the case's name.
    const char* what;
    bool single;
    // Index of the point the run must name in its message.
    int index;  // the point that fails
    // Applied after loading and setting the orders, just before the run.
    void (*spoil)(synthetic_calibration&);
};

void PrintTo(const roi_failure_case& c, std::ostream* os) { *os << c.what; }

class CheckRoiFailure : public CalibrationRun, public ::testing::WithParamInterface<roi_failure_case> {};

// Each of these would otherwise give an infinite or NaN Inorm/I and a fit of
// NaNs: the run fails, naming the point and the region.
TEST_P(CheckRoiFailure, FailsNamingThePointAndLeavesNoResults) {
    const roi_failure_case c = GetParam();
    // Four points at two temperatures; in two-channel mode the list holds sens0, ref0, sens1, ref1
    // and so on.
    cal.load({{1000, 20.0, 800}, {2000, 20.0, 1000}, {3000, 21.0, 1300}, {4000, 21.0, 1500}}, c.single);
    set_orders(1, 0);
    c.spoil(cal);
    lumeter_test::log_capture log;
    EXPECT_EQ(run(), vek_operation::state_failed);
    const std::string index = std::to_string(c.index);
    // The channel and the log name the failing point's index.
    EXPECT_EQ(channel.last_text(), "can'c calculate image:" + index + " ratio, check ROI!");
    EXPECT_TRUE(has_record(log, 1, "image:" + index + " average is NaN, check ROI"));
    expect_results_empty();
    expect_no_gammas();
}

// Without darks, the second point's sensitive image is list entry 2 with two channels (after sens0
// and ref0) and entry 1 with one.
vek::image* second_sensitive(bool single) { return vek::get_images().get(single ? 1 : 2); }

INSTANTIATE_TEST_SUITE_P(
    Points, CheckRoiFailure,
    ::testing::Values(
        roi_failure_case{"every pixel masked: mean 0", false, 1,
                         [](synthetic_calibration&) { second_sensitive(false)->get_bkgr()->fill(1); }},
        roi_failure_case{"every pixel negative: mean 0", true, 1,
                         [](synthetic_calibration&) { second_sensitive(true)->get_field()->fill(-5.0f); }},
        roi_failure_case{"a NaN pixel", false, 1,
                         [](synthetic_calibration&) {
                             second_sensitive(false)->get_field()->set(3, 3, std::numeric_limits<float>::quiet_NaN());
                         }},
        roi_failure_case{"an infinite pixel", true, 1,
                         [](synthetic_calibration&) {
                             second_sensitive(true)->get_field()->set(3, 3, std::numeric_limits<float>::infinity());
                         }},
        roi_failure_case{"reference image missing from a two-channel list", false, 1,
                         [](synthetic_calibration& cal) {
                             // Only the first point's images and the second's sensitive one are loaded.
                             vek::imagesList& images = vek::get_images();
                             while (images.size() > 3) images.remove(images.size() - 1, false);
                             // The list keeps sens0, ref0 and sens1, and the table is cut to two
                             // points, so point 1 lacks only its reference image.
                             cal.table.entries.resize(2);
                         }},
        roi_failure_case{"sensitive image missing", true, 1,
                         [](synthetic_calibration& cal) {
                             vek::imagesList& images = vek::get_images();
                             while (images.size() > 1) images.remove(images.size() - 1, false);
                             // Only sens0 remains, so point 1 has no image at all.
                             cal.table.entries.resize(2);
                         }},
        roi_failure_case{"region beyond the images", false, 0,
                         [](synthetic_calibration&) { synthetic_calibration::set("roi_x2", 40); }},
        roi_failure_case{"region left of the images", true, 0,
                         [](synthetic_calibration&) { synthetic_calibration::set("roi_x1", -4); }},
        roi_failure_case{"empty region", false, 0, [](synthetic_calibration&) {
                             synthetic_calibration::set("roi_y1", 8);
                             synthetic_calibration::set("roi_y2", 5);
                         }}));

// Why the fit cannot be determined, and what the run says.
struct solve_failure_case {
    const char* what;
    // Inorm/I order written to the node.
    int i_order;
    // T order written to the node.
    int t_order;
    // Loaded as two-channel points.
    std::vector<synthetic_point> points;
    // The bare message; most cases append the count that caused the refusal.
    std::string text = "Can't solve system, decrease approximation order!";
};

void PrintTo(const solve_failure_case& c, std::ostream* os) { *os << c.what; }

// CalibrationRun's setup with one unsolvable case per instance.
class SolveFailure : public CalibrationRun, public ::testing::WithParamInterface<solve_failure_case> {};

TEST_P(SolveFailure, FailsAskingForALowerOrder) {
    const solve_failure_case& c = GetParam();
    cal.load(c.points, false);
    set_orders(c.i_order, c.t_order);
    lumeter_test::log_capture log;
    EXPECT_EQ(run(), vek_operation::state_failed);
    EXPECT_EQ(channel.last_text(), c.text);
    EXPECT_TRUE(has_record(log, 1, c.text));
    expect_results_empty();
    expect_no_gammas();
}

// Pressure 1000 + 100 k + T and intensity 700 + 50 k, so each temperature has per_temperature
// distinct ratios and pressures. For example, grid({20, 30}, 2) gives (1020, 20, 700), (1120, 20,
// 750), (1030, 30, 700) and (1130, 30, 750).
std::vector<synthetic_point> grid(const std::vector<double>& temperatures, int per_temperature) {
    std::vector<synthetic_point> points;
    for (double T : temperatures)
        for (int k = 0; k < per_temperature; ++k) points.push_back({1000.0 + 100 * k + T, T, 700.0f + 50 * k});
    return points;
}

// When several counts fall short, the message joins them with "; ", points for terms first. A
// single point is "1 point". Ratio and pressure levels are counted beyond noise: 99980, 100000 and
// 100050 Pa are one pressure level. A negative or absurd order is refused by the order check
// before anything is counted.
INSTANTIATE_TEST_SUITE_P(
    Orders, SolveFailure,
    ::testing::Values(solve_failure_case{"fewer points than terms", 2, 2, grid({20, 30, 40}, 2),
                                         "Can't solve system, decrease approximation order! 6 points for 9 terms."},
                      solve_failure_case{"fewer points than terms and two temperatures", 2, 2, grid({20, 30}, 4),
                                         "Can't solve system, decrease approximation order! 8 points for 9 terms; "
                                         "2 temperature level(s) for T order 2."},
                      solve_failure_case{"one point", 1, 0, grid({20}, 1),
                                         "Can't solve system, decrease approximation order! 1 point for 2 terms."},
                      solve_failure_case{"two temperatures for t_order 2, fewer points", 1, 2, grid({20, 30}, 2),
                                         "Can't solve system, decrease approximation order! 4 points for 6 terms; "
                                         "2 temperature level(s) for T order 2."},
                      solve_failure_case{"two temperatures for t_order 2", 2, 2, grid({20, 30}, 8),
                                         "Can't solve system, decrease approximation order! 2 temperature level(s) "
                                         "for T order 2."},
                      solve_failure_case{"one temperature for t_order 1", 1, 1, grid({20}, 8),
                                         "Can't solve system, decrease approximation order! 1 temperature level(s) "
                                         "for T order 1."},
                      solve_failure_case{"one ratio for i_order 1",
                                         1,
                                         0,
                                         {{1000, 20, 800}, {2000, 30, 800}, {3000, 40, 800}},
                                         "Can't tell P from the ratio: the ratios differ by noise at most, 1 "
                                         "level(s) for Iref/I order 1!"},
                      solve_failure_case{"ratios within noise for i_order 1",
                                         1,
                                         0,
                                         {{1000, 20, 800}, {2000, 20, 800.3f}, {3000, 20, 800.5f}, {4000, 20, 799.8f}},
                                         "Can't tell P from the ratio: the ratios differ by noise at most, 1 "
                                         "level(s) for Iref/I order 1!"},
                      solve_failure_case{"two ratio levels for i_order 2",
                                         2,
                                         0,
                                         {{1000, 20, 800}, {2000, 20, 900}, {3000, 20, 900.3f}, {4000, 20, 900.5f}},
                                         "Can't tell P from the ratio: the ratios lie at 2 level(s) beyond noise, "
                                         "too few for Iref/I order 2!"},
                      solve_failure_case{"one pressure for i_order 1",
                                         1,
                                         1,
                                         {{100000, 15, 800},
                                          {100000, 15, 810},
                                          {100000, 15, 805},
                                          {100000, 25, 900},
                                          {100000, 25, 905},
                                          {100000, 25, 910},
                                          {100000, 35, 1000},
                                          {100000, 35, 1010},
                                          {100000, 35, 1005}},
                                         "Can't tell P from the ratio: the points lie at 1 pressure level(s), too "
                                         "few for Iref/I order 1!"},
                      solve_failure_case{"pressures within 0.1 % for i_order 1",
                                         1,
                                         0,
                                         {{100000, 20, 800}, {100050, 20, 900}, {99980, 20, 1000}},
                                         "Can't tell P from the ratio: the points lie at 1 pressure level(s), too "
                                         "few for Iref/I order 1!"},
                      solve_failure_case{"two pressures for i_order 2",
                                         2,
                                         0,
                                         {{1000, 20, 800}, {2000, 20, 900}, {1000, 20, 1000}, {2000, 20, 1100}},
                                         "Can't tell P from the ratio: the points lie at 2 pressure level(s), too "
                                         "few for Iref/I order 2!"},
                      solve_failure_case{"negative order", -1, 0, grid({20}, 4),
                                         "Can't fit Iref/I order -1: P would not depend on Inorm/I; Iref/I orders 1 "
                                         "and 2 are fitted!"},
                      solve_failure_case{"absurd order", 100000, 100000, grid({20, 30, 40}, 4),
                                         "Can't fit Iref/I order 100000: the paint holds gamma11 to gamma33, Iref/I "
                                         "orders 1 and 2!"}));

// A table without points has no images to calibrate, whatever the list
// holds: said as such, not as an unsolvable system.
TEST_F(CalibrationRun, NoPointsFailAsNoImages) {
    // An empty table with one stray image in the list: the run counts the table's points, not the
    // images.
    cal.load({}, false);
    vek::get_images().add(lumeter_test::constant_image(4, 4, 1.0f), false);
    set_orders(1, 0);
    lumeter_test::log_capture log;
    EXPECT_EQ(run(), vek_operation::state_failed);
    EXPECT_EQ(channel.last_text(), "No images for calibration!");
    EXPECT_TRUE(has_record(log, 1, "No images for calibration!"));
    expect_results_empty();
    expect_no_gammas();
}

TEST_F(CalibrationRun, EmptyImagesListFails) {
    // One point but no images. The first record logged is this message, so it is reported before
    // any other work is logged.
    cal.table.entries.emplace_back(1000, 20, "s.tif", 1.0, "r.tif", 1.0);
    lumeter_test::log_capture log;
    EXPECT_EQ(run(), vek_operation::state_failed);
    const auto records = log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, "No images for calibration!");
    expect_results_empty();
}

TEST_F(CalibrationRun, AbortedRunFailsAndLeavesNoResults) {
    cal.load(synthetic_calibration::law_points(full_law, {20.0, 30.0, 40.0}, {800, 900, 1000, 1100}, 1000), false);
    // The worker is aborted before the run starts; the run on its channel must fail and leave
    // nothing behind.
    worker_thread worker;
    worker.abort();
    calibration_operation op(&cal.table, &measured, &fitted);
    op.run(worker.channel());
    EXPECT_EQ(op.state(), vek_operation::state_failed);
    expect_results_empty();
    expect_no_gammas();
}

// A failed run after a successful one leaves the graph nothing stale.
TEST_F(CalibrationRun, FailedRunClearsTheResultsOfAnEarlierOne) {
    cal.load({{1000, 20.0, 800}, {2000, 20.0, 1000}, {3000, 20.0, 1300}}, false);
    set_orders(1, 0);
    ASSERT_EQ(run(), vek_operation::state_done);
    ASSERT_EQ(measured.values.size(), vek::size2d(1, 101));
    // Three points at one temperature cannot carry orders (2, 2), so this second run fails and
    // must clear the first run's results.
    set_orders(2, 2);
    EXPECT_EQ(run(), vek_operation::state_failed);
    expect_results_empty();
}

// --------------------------------------------------------------- images of a point

TEST(FindCalibrationImage, CountsPastTheDarkImagesWhereverTheyStand) {
    // Built first so its constructor clears the images list and the database.
    synthetic_calibration cal;
    vek::vek_calibration table;
    calibration_image measured, fitted;
    calibration_operation op(&table, &measured, &fitted);
    vek::imagesList& images = vek::get_images();
    // sens0, dark, ref0, sens1, dark, ref1
    vek::image* list[6] = {lumeter_test::constant_image(2, 2, 1),
                           lumeter_test::constant_image(2, 2, 0, "wind_off_dark_sens"),
                           lumeter_test::constant_image(2, 2, 2),
                           lumeter_test::constant_image(2, 2, 3),
                           lumeter_test::constant_image(2, 2, 0, "wind_off_dark_refe"),
                           lumeter_test::constant_image(2, 2, 4)};
    // Dark images are told apart by name, wherever they stand in the list.
    for (vek::image* img : list) images.add(img, false);

    // Two channels: point n's sensitive image is the (2n)th non-dark image and its reference the
    // next one.
    table.single = false;
    EXPECT_EQ(op.find_calibration_image(0, true), list[0]);
    EXPECT_EQ(op.find_calibration_image(0, false), list[2]);
    EXPECT_EQ(op.find_calibration_image(1, true), list[3]);
    EXPECT_EQ(op.find_calibration_image(1, false), list[5]);
    EXPECT_EQ(op.find_calibration_image(2, true), nullptr);

    // One channel: point n is the nth non-dark image, so point 1 is list[2] and point 3 is
    // list[5].
    table.single = true;
    EXPECT_EQ(op.find_calibration_image(1, true), list[2]);
    EXPECT_EQ(op.find_calibration_image(3, true), list[5]);
    EXPECT_EQ(op.find_calibration_image(4, true), nullptr);

    // An empty list yields no image for any point.
    images.clear();
    EXPECT_EQ(op.find_calibration_image(0, true), nullptr);
}

// --------------------------------------------------------------- on the worker

TEST(CalibrationOnTheWorker, RunsBehindTheWorkerIntoTheProgramsResultImages) {
    synthetic_calibration cal;
    cal.load(synthetic_calibration::law_points(full_law, {20.0, 30.0, 40.0}, {800, 900, 1000, 1100, 1250}, 1000),
             false);
    // Normalises by the point at intensity 1000 and 20 degrees.
    synthetic_calibration::set("normalizing_pressure", lumeter_test::law_pressure(full_law, 1.0, 20.0));
    synthetic_calibration::set("normalizing_temperature", 20.0);
    // Emptied first, so the size checks below show what this run wrote into the program's fitted
    // image.
    calibration_fitted().resize(0, 0);
    lumeter_test::log_capture log;
    {
        worker_thread worker;
        calibration_operation op(&cal.table, &calibration_measured(), &calibration_fitted());
        worker.run_job(&op);
        // The job must finish before the results are read, and within the wait given.
        ASSERT_TRUE(worker.done_event().wait(60000));
        EXPECT_EQ(op.state(), vek_operation::state_done);
        std::ostringstream last;  // the last point's progress, "%g"
        last.imbue(std::locale::classic());
        // The classic locale makes the stream write numbers with a '.' point. The last point is at
        // 40 degrees.
        last << "P:" << cal.table.entries.back().P << " T:40";
        EXPECT_EQ(worker.channel().last_text(), last.str());
    }
    // The program's measured and fitted images hold three temperature columns of 101 rows.
    EXPECT_EQ(calibration_measured().values.size(), vek::size2d(3, 101));
    EXPECT_EQ(calibration_fitted().values.size(), vek::size2d(3, 101));

    // The trace of the run, at level 5.
    std::vector<std::string> trace;
    for (const auto& e : log.records())
        if (e.level == 5) trace.push_back(e.text);
    ASSERT_FALSE(trace.empty());
    // The trace starts with the normalising temperature and then each image's mean, here 800 for
    // the first point, and ends once the output values are calculated.
    EXPECT_EQ(trace.front(), "==============t_norm_real=20.000000");
    EXPECT_EQ(trace[1], "image:0 avg:800.000000");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Approximation calculated"), trace.end());
    EXPECT_EQ(trace.back(), "Output values calculated");
    // Empties the program-wide result images so that no later test sees this run's results.
    calibration_measured().resize(0, 0);
    calibration_fitted().resize(0, 0);
}

}  // namespace
