// The paint calibration computed from the loaded calibration points: per
// point the mean over the region of interest of the sensitive intensity (or
// of the ratio sensitive / reference), normalised by the point nearest to the
// normalising pressure and temperature, and the pressure fitted as a
// polynomial in that normalised value Inorm/I and the temperature.
//
// Inputs come from the images list (vek::get_images: the dark images
// "wind_off_dark_refe" / "wind_off_dark_sens" and each point's sensitive,
// then reference image) and from the data-set node "project/sens_paint/";
// results go to that node (gamma11 .. gamma33, error, limits, the normalising
// point used), to an optional CSV dump of the points and to the two result
// images of the calibration graph.
//
// Data-set keys the run reads (absent ones are created with the default):
//   roi_x1, roi_y1 (0), roi_x2, roi_y2 (width, height of the first image of
//   the list), i_order, t_order (2), csv_file (empty), normalizing_pressure,
//   normalizing_temperature (1.0), default_pressure_unit ("Pa"),
//   default_temperature_unit ("C").
// and writes: normalizing_pressure, normalizing_temperature,
//   minimal_/maximal_pressure, minimal_/maximal_temperature, error (double),
//   error_max (int), gamma11 .. gamma33 (gammaIJ multiplies
//   (Inorm/I)^(I-1) * T^(J-1); 0 for powers above the orders).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "bitmap_new.h"
#include "vek_threads.h"

namespace vek {
class image;
struct vek_calibration;
}  // namespace vek

// Temperatures of calibration points that differ by no more than this (in
// the table's temperature unit) are one temperature: one group of the result
// images and the graph, one level of the fit's temperature powers, and the
// normalising temperature asked for. The tolerance bounds the whole span of
// what counts as one temperature, never only the step from one point to the
// next: temperatures drifting in steps of 0.4 are not all one.
constexpr double same_temperature_tolerance = 0.5;

inline bool same_temperature(double a, double b) { return std::fabs(a - b) <= same_temperature_tolerance; }

// Pressures (intensity ratios) that differ by no more than this fraction of
// the largest one are one level: a calibration needs pressures and ratios
// that differ by more than the readings' noise to tell how the pressure
// depends on the ratio.
constexpr double same_level_fraction = 1e-3;

// Values gathered in the order they come, each group as long as its span
// (largest minus smallest) stays within the tolerance.
class value_span {
public:
    explicit value_span(double tolerance) : tolerance_(tolerance) {}
    // Whether v joins the span without stretching it beyond the tolerance;
    // an empty span takes any value, a non-finite value joins nothing. The
    // differences are compared, as same_temperature compares them, so that
    // two values the tolerance apart are one level, one group and the same
    // temperature alike.
    bool admits(double v) const { return count_ == 0 || (v - low_ <= tolerance_ && high_ - v <= tolerance_); }
    // Starts the span anew when v does not join it; returns whether it did.
    bool add(double v);

private:
    double tolerance_;
    double low_ = 0, high_ = 0;
    int count_ = 0;
};

// The number of levels among these values: sorted, each level takes the
// lowest value not yet taken and every value within tolerance of it, so two
// values more than the tolerance apart are never one level, however many
// lie between them. It is the most values that lie pairwise more than the
// tolerance apart. Non-finite values count one each.
int value_levels(std::vector<double> values, double tolerance);

// value_levels with same_temperature_tolerance.
int temperature_levels(std::vector<double> temperatures);

// value_levels with the fraction (same_level_fraction) of the largest finite
// magnitude as the tolerance.
int relative_levels(std::vector<double> values, double fraction);

// The fit is refused beyond this condition number (polynomial_condition):
// the list files keep pressures and temperatures to six significant digits,
// and that rounding alone, so amplified, moves the coefficients by their own
// size. Points that determine the polynomial stay far below it.
constexpr double max_fit_condition = 1e6;

// One element of the result images.
struct calibration_value {
    double P;      // pressure, in the table's pressure unit after the run
    double T;      // temperature of the point's temperature group
    double ratio;  // Inorm/I, the normalised intensity value
};

// A result image: one column per temperature group, 101 rows; a mask byte 1
// marks an element without a value.
using calibration_image = vek::arrayWithBkgr<calibration_value>;

// The two result images of the program, empty until a run succeeds:
// the measured points and the fitted curves, in step row by row.
calibration_image& calibration_measured();
calibration_image& calibration_fitted();

class calibration_operation : public vek_operation {
public:
    // None of the three is owned; all must outlive the run. The run converts
    // the table to the node's units and replaces both images.
    calibration_operation(vek::vek_calibration* calibration, calibration_image* measured,
                          calibration_image* fitted);
    ~calibration_operation() override;

    // On the worker thread. Ends done, or failed (with a level-1 record and a
    // progress text that names the cause) on: no images, a point whose mean
    // over the region is not a positive finite number ("check ROI": a missing
    // image, a region outside the images, no counting pixel), orders that
    // gamma11 .. gamma33 cannot hold (Iref/I orders other than 1 and 2, T
    // orders other than 0 to 2), fewer points than terms, too few
    // temperature levels for the temperature order or pressure or ratio
    // levels for the ratio order, a fit whose condition number exceeds
    // max_fit_condition (both numbers given), a singular fit, an abort. Both
    // result images are empty after anything but success; the deviation
    // written on success is that of the law written.
    void run(message_channel& channel) override;

    // The sensitive (or reference) image of point n in the images list,
    // counting past the dark images; null when the list holds fewer.
    vek::image* find_calibration_image(int n, bool sensitive) const;

    vek::vek_calibration* calibration;  // the main window's table
    calibration_image* measured;        // receives the measured points
    calibration_image* fitted;          // receives the fitted curves
    // The CSV dump asked for ("csv_file") when it could not be written;
    // empty when it was written or none was asked for. The run goes on
    // without it, so the caller says so beside the results.
    std::string csv_not_written;
};

// How the rows of a temperature group's column show its points: row r of a
// group of count points (count >= 1) shows its point number (from 0) returned
// here. Up to 100 points each takes 100 / count rows in turn, the last point
// the rest; more points are spread evenly over the rows, first and last
// included.
int group_point_of_row(int row, int count);
