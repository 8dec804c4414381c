/*
 * Exports the curves of the calibration graph's "data" plot as comma-separated text, and refuses
 * every other format with an error. The pressure column is labelled with the calibration's p_unit.
 */
#include "calibration_graph.h"

#include <vector>

#include "vek_errors.h"
#include "vek_graph.h"

namespace {

constexpr const char* unit = "calibration_graph";
// The CSV file that cannot be created is reported from this site.
constexpr const char* csv_open_unit = "vek_calibration.ui";
constexpr int csv_open_line = 56;

[[noreturn]] void csv_open_failed() {
    throw vek::AlgoError(csv_open_unit, csv_open_line, "Cannot open CSV file for writing");
}

}  // namespace

CalibrationGraphExporter::CalibrationGraphExporter(VekGraphForm* owner, const vek::vek_calibration& table)
    : GraphExporter(owner), calibration(table) {}

void CalibrationGraphExporter::save_text(const std::string& file) {
    if (file.empty()) return;
    std::vector<const GraphCurve*> curves;
    // Without a plot named "data" the list stays empty, and the file gets only the two header
    // lines.
    if (const VekPlot* plot = form->find_plot("data"))
        curves.assign(plot->curves().begin(), plot->curves().end());
    const std::string& sep = graph_comma_separator;

    std::ostringstream out = graph_text_stream();
    for (const GraphCurve* c : curves) out << c->title().text().toStdString() << sep;
    out << "\n";
    // Each curve takes two columns, the pressure and the ratio, so the label pair is repeated once
    // per curve.
    for (std::size_t k = 0; k < curves.size(); ++k)
        out << "P(" << calibration.p_unit << ")" << sep << "Inorm/I" << sep;
    out << "\n";
    // The first curve sets the row count. Points of a longer curve beyond it are not written. A
    // shorter curve fills both its columns with graph_no_value: for example, curves of 10, 10 and
    // 7 points give 10 rows, with the third curve's last three rows blank.
    const std::size_t rows = curves.empty() ? 0 : curves.front()->full_data().size();
    for (std::size_t i = 0; i < rows; ++i) {
        for (const GraphCurve* c : curves) {
            const std::vector<vek::profilePoint>& points = c->full_data().points;
            if (i >= points.size()) {
                out << graph_no_value << sep << graph_no_value << sep;
                continue;
            }
            out << points[i].x << sep;
            // A background point keeps its pressure but leaves the ratio blank.
            if (points[i].background)
                out << graph_no_value;
            else
                out << points[i].value;
            out << sep;
        }
        out << "\n";
    }
    // csv_open_failed is passed in as the failure handler, so a file that cannot be created is
    // reported as an AlgoError from the fixed site above.
    replace_graph_file(file, out.str(), csv_open_failed);
}

void CalibrationGraphExporter::save_tecplot(const std::string&) {
    // This exporter supports only comma-separated text; any other format request raises.
    throw vek::AlgoError(unit, __LINE__, "The calibration graph is saved as comma-separated text only!");
}
