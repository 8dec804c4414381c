// The calibration graph of the main window: for each temperature group the
// measured points and the fitted curve, Inorm/I against the pressure, and its
// CSV file.
//
// Curves of the plot "data", in pairs per group: "loaded_t<label>" (the
// measured points, drawn as diamonds) and "calc_t<label>" (the fitted curve,
// in the legend), both titled "T = <label>(<temperature unit>)", where the
// label is the group's temperature (temperature_labels). Groups at the same
// temperature share the legend; the names of the later pairs take "_2",
// "_3", ... so that each name is one pair's.
#pragma once

#include <string>
#include <vector>

#include "calibration_operation.h"
#include "graph_exporter.h"
#include "vek_calibration.h"

class VekPlot;

// The legend labels of groups at these temperatures, one per temperature:
// each rounded up to a whole degree while those tell every two different
// temperatures apart, else all with the fewest decimals that do. Equal
// temperatures get equal labels; no label carries anything but the number.
std::vector<std::string> temperature_labels(const std::vector<double>& temperatures);

// Draws the result images into the form's plot "data" (emptied first, x mode
// set): the images are walked in step, column by column and down each
// column, and each column (one temperature group of the run) is one curve
// pair labelled by its fitted temperature.
// p_unit names the pressure on the axis, t_unit the temperature in the
// legend. Returns the plot; images without elements leave it empty.
VekPlot* draw_calibration_graph(VekGraphForm& form, const calibration_image& measured, const calibration_image& fitted,
                                const std::string& p_unit, const std::string& t_unit);

// Writes the curves of the form's plot "data" as comma-separated text,
// whatever the file's extension: a line of curve titles, a line of column
// names, then one line per point of the first curve, every field followed by
// ",". A point without a value is written as "na".
class CalibrationGraphExporter : public GraphExporter {
    Q_OBJECT

public:
    // Keeps a copy of table, whose pressure unit names the columns.
    CalibrationGraphExporter(VekGraphForm* form, const vek::vek_calibration& table);

    // Nothing for an empty name; vek::AlgoError when the file cannot be
    // written (the earlier file is kept).
    void save_text(const std::string& file) override;
    // The graph has no Tecplot form: vek::AlgoError, nothing written.
    void save_tecplot(const std::string& file) override;

    // The table whose units the next file names; the graph passes the one
    // it was drawn from.
    void set_calibration(const vek::vek_calibration& table) { calibration = table; }
    const vek::vek_calibration& get_calibration() const { return calibration; }

private:
    vek::vek_calibration calibration;
};
