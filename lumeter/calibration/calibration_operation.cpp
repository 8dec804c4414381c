#include "calibration_operation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>
#include <utility>

#include "approximation.h"
#include "data_set.h"
#include "log_access.h"
#include "image.h"
#include "images_list.h"
#include "load_images.h"
#include "roi_statistics.h"
#include "vekDataTypes.h"
#include "vek_atomic_file.h"
#include "vek_calibration.h"
#include "vek_convert.h"

namespace {

const char* const unit = "calibration_operation";

const char* const paint_node = "project/sens_paint/";

const char* const no_images = "No images for calibration!";

const char* const solve_failed = "Can't solve system, decrease approximation order!";

// The longest progress text the channel carries whole.
constexpr std::size_t channel_text_length = message_channel::text_size - 1;

// The highest power of either variable that gamma11 .. gamma33 hold.
constexpr int paint_order_limit = 2;

// Why the paint's coefficients cannot hold the orders, or empty when they
// can: gammaIJ holds the powers 0 to 2 of Inorm/I and of T, so a term of a
// higher power would be fitted but never stored, and the law stored would
// not be the law fitted; without a power of Inorm/I the pressure would not
// depend on the intensity at all. The numbers are the orders asked for, so
// that a project holding absurd ones is told which.
std::string order_refusal(int i_order, int t_order) {
    if (i_order < 1)
        return "Can't fit Iref/I order " + std::to_string(i_order) +
               ": P would not depend on Inorm/I; Iref/I orders 1 and 2 are fitted!";
    if (i_order > paint_order_limit)
        return "Can't fit Iref/I order " + std::to_string(i_order) +
               ": the paint holds gamma11 to gamma33, Iref/I orders 1 and 2!";
    if (t_order < 0 || t_order > paint_order_limit)
        return "Can't fit T order " + std::to_string(t_order) +
               ": the paint holds gamma11 to gamma33, T orders 0 to 2!";
    return std::string();
}

// The refusal of a polynomial the data cannot determine: the request
// for a lower order followed by each cause, as many as the channel carries
// whole (the first always).
std::string undetermined(const std::vector<std::string>& causes) {
    std::string text = solve_failed;
    for (std::size_t i = 0; i < causes.size(); ++i) {
        const std::string more = (i == 0 ? " " : "; ") + causes[i];
        if (i > 0 && text.size() + more.size() + 1 > channel_text_length) break;
        text += more;
    }
    return text + ".";
}

std::string too_few_points(std::size_t points, int64_t terms) {
    return std::to_string(points) + (points == 1 ? " point" : " points") + " for " + std::to_string(terms) + " terms";
}
std::string too_few_temperatures(int levels, int t_order) {
    return std::to_string(levels) + " temperature level(s) for T order " + std::to_string(t_order);
}
// A fit whose condition number passes the limit: both in three digits.
std::string ill_conditioned(double condition) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(3);
    if (std::isfinite(condition))
        text << "The fit's condition number " << condition << " exceeds its limit " << max_fit_condition;
    else
        text << "The points do not determine the terms (condition number above " << max_fit_condition << ")";
    return text.str();
}
std::string too_few_pressures(int levels, int i_order) {
    return "Can't tell P from the ratio: the points lie at " + std::to_string(levels) +
           " pressure level(s), too few for Iref/I order " + std::to_string(i_order) + "!";
}
std::string too_few_ratios(int levels, int i_order) {
    // Ratios at two or more levels differ by more than noise somewhere:
    // only their number is too small.
    if (levels > 1)
        return "Can't tell P from the ratio: the ratios lie at " + std::to_string(levels) +
               " level(s) beyond noise, too few for Iref/I order " + std::to_string(i_order) + "!";
    return "Can't tell P from the ratio: the ratios differ by noise at most, " + std::to_string(levels) +
           " level(s) for Iref/I order " + std::to_string(i_order) + "!";
}

// Rows of each column of the result images.
constexpr int result_rows = 101;

// Puts each part into one record of the given level.
inline void put_parts(log_access&) {}
template <class First, class... Rest>
void put_parts(log_access& log, First first, Rest... rest) {
    log.put(first);
    put_parts(log, rest...);
}
template <class... Parts>
void log_line(int level, Parts... parts) {
    log_access log = get_log();
    log.set_level(level);
    put_parts(log, parts...);
}

// The stored value of a key, creating the key with the default when absent.
template <class T>
T read_key(vek::dataSetInterface& node, const char* key, T value) {
    return vek::get_or_init(node, key, value);
}

bool abort_requested(message_channel& channel) {
    return channel.worker && channel.worker->abort_event().wait(0);
}

// Points of one temperature: consecutive points of the table whose
// temperatures all lie within same_temperature_tolerance of each other.
struct temperature_group {
    double T;   // temperature of the group's last point
    int first;  // index of its first point
    int count;  // number of points
};

// sum over p, q in 0..2 of c(p, q) x^p T^q, c(p, q) the coefficient of the
// term pairing those powers when both are within the orders, else 0: the
// law stored as gamma11 .. gamma33.
double fitted_pressure(const std::vector<double>& c, int i_order, int t_order, double x, double T) {
    double sum = 0;
    double tq = 1.0;
    for (int q = 0; q <= 2; ++q) {
        double xp = 1.0;
        for (int p = 0; p <= 2; ++p) {
            if (p <= i_order && q <= t_order) sum += c[static_cast<std::size_t>(q * (i_order + 1) + p)] * xp * tq;
            xp *= x;
        }
        tq *= T;
    }
    return sum;
}

// The per-point statistics the dump shows.
struct point_statistics {
    std::array<double, 2> sens_grad{};
    std::array<double, 2> ref_grad{};
    double mean_sens = 0;
    double mean_ref = 0;
};

// The CSV dump: header and one row per point, each number with the digits it
// needs to read back as itself.
std::string csv_dump(const vek::vek_calibration& table, const std::vector<fit_point>& points,
                     const std::vector<double>& pressure, const std::vector<point_statistics>& stats) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "\"P(" << table.p_unit << ")\",\"T(" << table.t_unit << ")\",\"Inorm/I\",Sens ax,Sens ay,";
    out << (table.single ? "I" : "Ref ax,Ref ay,I sens,I refe") << '\n';
    for (std::size_t i = 0; i < points.size(); ++i) {
        const point_statistics& s = stats[i];
        out << to_text(pressure[i]) << ',' << to_text(points[i].y) << ',' << to_text(points[i].x) << ','
            << to_text(s.sens_grad[0]) << ',' << to_text(s.sens_grad[1]) << ',';
        if (table.single) {
            out << to_text(s.mean_sens);
        } else {
            out << to_text(s.ref_grad[0]) << ',' << to_text(s.ref_grad[1]) << ',' << to_text(s.mean_sens) << ','
                << to_text(s.mean_ref);
        }
        out << '\n';
    }
    return out.str();
}

}  // namespace

bool value_span::add(double v) {
    const bool joins = admits(v);
    if (!joins) count_ = 0;
    low_ = count_ == 0 ? v : std::min(low_, v);
    high_ = count_ == 0 ? v : std::max(high_, v);
    ++count_;
    return joins;
}

int value_levels(std::vector<double> values, double tolerance) {
    // NaN has no place in a sort order.
    const auto finite_end = std::partition(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    int levels = static_cast<int>(values.end() - finite_end);
    values.erase(finite_end, values.end());
    std::sort(values.begin(), values.end());
    // Measured from the level's lowest value, not from the value before: a
    // chain of small steps is not one level.
    value_span level(tolerance);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!level.add(values[i]) || i == 0) ++levels;
    return levels;
}

int temperature_levels(std::vector<double> temperatures) {
    return value_levels(std::move(temperatures), same_temperature_tolerance);
}

int relative_levels(std::vector<double> values, double fraction) {
    double largest = 0;
    for (double v : values)
        if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    return value_levels(std::move(values), fraction * largest);
}

calibration_image& calibration_measured() {
    static calibration_image image;
    return image;
}

calibration_image& calibration_fitted() {
    static calibration_image image;
    return image;
}

int group_point_of_row(int row, int count) {
    if (count <= 1) return 0;
    if (count <= result_rows - 1) return std::min(row / ((result_rows - 1) / count), count - 1);
    return static_cast<int>(static_cast<int64_t>(row) * (count - 1) / (result_rows - 1));
}

calibration_operation::calibration_operation(vek::vek_calibration* calibration_, calibration_image* measured_,
                                             calibration_image* fitted_)
    : calibration(calibration_), measured(measured_), fitted(fitted_) {}

calibration_operation::~calibration_operation() = default;

vek::image* calibration_operation::find_calibration_image(int n, bool sensitive) const {
    return ::find_calibration_image(vek::get_images(), *calibration, n, sensitive);
}

void calibration_operation::run(message_channel& channel) {
    if (!calibration || !measured || !fitted) throw vek::AlgoError(unit, __LINE__, "Algorithm error!");
    // Whatever ends the run early, the graph must not find stale or partly
    // written results.
    measured->resize(0, 0);
    fitted->resize(0, 0);

    vek::imagesList& images = vek::get_images();
    // A failure the user is told of: a level-1 record and the progress text.
    const auto fail = [&](const char* text) {
        log_line(log_critical, text);
        format_message(channel, "%s", text);
        set_failed();
    };
    // Without points there is nothing to fit: said as such, not as an
    // unsolvable system.
    if (images.size() == 0 || calibration->entries.empty()) {
        fail(no_images);
        return;
    }
    vek::dataSetInterface& node = vek::vek_db().node(paint_node);
    const vek::image* dark_refe = images.get_image(dark_refe_name);
    const vek::image* dark_sens = images.get_image(dark_sens_name);

    const vek::size2d first_size = images.get(0)->size();
    const int roi_x1 = read_key(node, "roi_x1", 0);
    const int roi_x2 = read_key(node, "roi_x2", first_size.width);
    const int roi_y1 = read_key(node, "roi_y1", 0);
    const int roi_y2 = read_key(node, "roi_y2", first_size.height);
    const int i_order = read_key(node, "i_order", 2);
    const int t_order = read_key(node, "t_order", 2);
    const std::string csv_file = read_key(node, "csv_file", std::string());
    const double Pn = read_key(node, "normalizing_pressure", 1.0);
    const double Tn = read_key(node, "normalizing_temperature", 1.0);
    log_line(log_debug, "==============t_norm_real=", Tn);

    const std::string p_unit = read_key(node, "default_pressure_unit", std::string("Pa"));
    const std::string t_unit = read_key(node, "default_temperature_unit", std::string("C"));
    calibration->adjust_units(p_unit, t_unit);

    // Per point: its mean over the region, position in the fit and range.
    const std::vector<vek::vek_cal_entry>& entries = calibration->entries;
    const std::size_t n = entries.size();
    std::vector<fit_point> points(n);
    std::vector<double> pressure(n);
    std::vector<point_statistics> stats(n);
    double best = 1e10;
    double P0 = Pn, T0 = Tn, I0 = 1.0;
    double P_max = -1e10, P_min = 1e10, T_max = -1e10, T_min = 1e10;
    for (std::size_t i = 0; i < n; ++i) {
        const double P = entries[i].P;
        const double T = entries[i].T;
        const int index = static_cast<int>(i);
        format_message(channel, "P:%g T:%g", P, T);
        if (abort_requested(channel)) {
            set_failed();
            return;
        }
        const vek::image* sens = find_calibration_image(index, true);
        const vek::image* ref = calibration->single ? nullptr : find_calibration_image(index, false);
        point_statistics& s = stats[i];
        // A two-channel point without its reference image has no ratio; its
        // sensitive mean alone would be taken for one.
        const double v = !calibration->single && !ref
                             ? std::nan("")
                             : roi_statistics(sens, ref, roi_x1, roi_x2, roi_y1, roi_y2, s.sens_grad.data(),
                                              s.ref_grad.data(), s.mean_sens, s.mean_ref, dark_sens, dark_refe);
        log_line(log_debug, "image:", index, " avg:", v);
        // Normalising divides by the mean: only a positive finite one gives a
        // point on the curve (zero means nothing counted in the region).
        if (!(std::isfinite(v) && v > 0)) {
            log_line(log_critical, "image:", index, " average is NaN, check ROI");
            format_message(channel, "can'c calculate image:%d ratio, check ROI!", index);
            set_failed();
            return;
        }
        pressure[i] = P;
        points[i] = {v, T};
        const double d = (Pn - P) * (Pn - P) + (Tn - T) * (Tn - T);
        if (d < best) {
            best = d;
            P0 = P;
            T0 = T;
            I0 = v;
        }
        if (P > P_max) P_max = P;
        if (P < P_min) P_min = P;
        if (T > T_max) T_max = T;
        if (T < T_min) T_min = T;
    }

    log_line(log_debug, "Using P:", P0, " T:", T0, " as normalising");
    vek::set_entry(node, "normalizing_pressure", P0);
    vek::set_entry(node, "normalizing_temperature", T0);
    vek::set_entry(node, "maximal_pressure", P_max);
    vek::set_entry(node, "minimal_pressure", P_min);
    vek::set_entry(node, "minimal_temperature", T_min);
    vek::set_entry(node, "maximal_temperature", T_max);

    std::vector<temperature_group> groups;
    value_span group_span(same_temperature_tolerance);
    double x_min = 10.0, x_max = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double T = entries[i].T;
        if (!group_span.add(T) || i == 0) groups.push_back({T, static_cast<int>(i), 0});
        groups.back().T = T;
        ++groups.back().count;
        points[i].x = I0 / points[i].x;
        if (points[i].x < x_min) x_min = points[i].x;
        if (points[i].x > x_max) x_max = points[i].x;
    }

    csv_not_written.clear();
    if (!csv_file.empty() &&
        write_file_atomically(csv_file, csv_dump(*calibration, points, pressure, stats)) != write_result::ok) {
        csv_not_written = csv_file;
        log_line(log_warning, "Can't open CSV file ", csv_file.c_str(), " for writing!");
        format_message(channel, "Can't open CSV file %s for writing!", csv_file.c_str());
    }

    if (abort_requested(channel)) {
        set_failed();
        return;
    }
    // Orders the paint cannot hold are refused before anything is fitted:
    // their law could not be stored, or would ignore the intensity.
    const std::string order_text = order_refusal(i_order, t_order);
    if (!order_text.empty()) {
        fail(order_text.c_str());
        return;
    }
    // Fewer points than terms, or too few levels of a variable for its
    // powers, leave the polynomial undetermined, and the refusal says which.
    // Temperatures are told apart as the groups are: points scattered within
    // half a degree are one temperature, and a square fitted through them
    // gives coefficients of millions that only cancel at the points. The
    // ratio's powers need as many pressures, and ratios, that differ by more
    // than noise: points all at one pressure fit any ratio law with the
    // pressure alone. Nor is a fit given whose points barely determine it,
    // whatever the units.
    std::vector<double> coefficients;
    const int64_t n_terms = (static_cast<int64_t>(i_order) + 1) * (static_cast<int64_t>(t_order) + 1);
    std::vector<double> temperatures(n), ratios(n);
    for (std::size_t i = 0; i < n; ++i) {
        temperatures[i] = points[i].y;
        ratios[i] = points[i].x;
    }
    const int t_levels = temperature_levels(temperatures);
    std::vector<std::string> causes;
    if (n_terms > static_cast<int64_t>(n)) causes.push_back(too_few_points(n, n_terms));
    if (t_levels <= t_order) causes.push_back(too_few_temperatures(t_levels, t_order));
    if (!causes.empty()) {
        fail(undetermined(causes).c_str());
        return;
    }
    const int p_levels = relative_levels(pressure, same_level_fraction);
    const int x_levels = relative_levels(ratios, same_level_fraction);
    std::string refusal;
    if (p_levels <= i_order)
        refusal = too_few_pressures(p_levels, i_order);
    else if (x_levels <= i_order)
        refusal = too_few_ratios(x_levels, i_order);
    if (!refusal.empty()) {
        fail(refusal.c_str());
        return;
    }
    const double condition = polynomial_condition(points, i_order, t_order);
    if (!(condition <= max_fit_condition)) {
        fail(undetermined({ill_conditioned(condition)}).c_str());
        return;
    }
    const polynomial_basis basis{i_order};
    lsq_approximation<polynomial_basis> approximation(static_cast<int>(n_terms), &basis);
    if (!approximation.fit(points, pressure, coefficients)) {
        fail(undetermined({"No solution of " + std::to_string(n_terms) + " terms fits these points"}).c_str());
        return;
    }
    log_line(log_debug, "Approximation calculated");
    int max_index = -1;
    const double error = approximation.residual(points, pressure, coefficients, max_index);
    log_line(log_debug, "Approximation error:", error, " maximum at:", max_index);
    vek::set_entry(node, "error", error);
    vek::set_entry(node, "error_max", max_index);

    for (int I = 1; I <= 3; ++I) {
        for (int J = 1; J <= 3; ++J) {
            const double gamma = I - 1 <= i_order && J - 1 <= t_order
                                     ? coefficients[static_cast<std::size_t>((J - 1) * (i_order + 1) + (I - 1))]
                                     : 0.0;
            const std::string key = "gamma" + std::to_string(I) + std::to_string(J);
            vek::set_entry(node, key, gamma);
        }
    }

    // The result images are built aside and handed over only when complete.
    calibration_image measured_out, fitted_out;
    measured_out.resize(static_cast<int>(groups.size()), result_rows);
    fitted_out.resize(static_cast<int>(groups.size()), result_rows);
    const double step = (x_max - x_min) * 0.01;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const temperature_group& group = groups[g];
        const int column = static_cast<int>(g);
        double x = x_min;
        for (int r = 0; r < result_rows; ++r) {
            if (abort_requested(channel)) {
                set_failed();
                return;
            }
            const std::size_t k = static_cast<std::size_t>(group.first + group_point_of_row(r, group.count));
            measured_out.values.set(column, r, {pressure[k], group.T, points[k].x});
            measured_out.bkgr.set(column, r, 0);
            fitted_out.values.set(column, r, {fitted_pressure(coefficients, i_order, t_order, x, group.T), group.T, x});
            fitted_out.bkgr.set(column, r, 0);
            x += step;
        }
    }
    *measured = std::move(measured_out);
    *fitted = std::move(fitted_out);
    log_line(log_debug, "Output values calculated");
    set_done();
}
