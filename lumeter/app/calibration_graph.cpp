#include "calibration_graph.h"

#include <QString>

#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vek_convert.h"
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

// The text of t with the given number of decimals.
std::string fixed_text(double t, int decimals) { return QString::number(t, 'f', decimals).toStdString(); }

}  // namespace

std::vector<std::string> temperature_labels(const std::vector<double>& temperatures) {
    std::vector<std::string> labels;
    // Whole degrees, rounded up, while they tell every two temperatures apart.
    for (double t : temperatures) labels.push_back(QString::number(std::ceil(t), 'g', 6).toStdString());
    // Texts that tell the temperatures apart: every two that differ have
    // different texts.
    auto apart = [&temperatures](const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j)
                if (texts[i] == texts[j] && temperatures[i] != temperatures[j]) return false;
        return true;
    };
    if (apart(labels)) return labels;
    // Otherwise as few decimals as tell them apart; 17 significant digits
    // tell any two doubles apart, so the search ends there at the latest.
    for (int decimals = 1;; ++decimals) {
        for (std::size_t i = 0; i < temperatures.size(); ++i) labels[i] = fixed_text(temperatures[i], decimals);
        if (apart(labels) || decimals >= 17) break;
    }
    if (!apart(labels))
        for (std::size_t i = 0; i < temperatures.size(); ++i)
            labels[i] = QString::number(temperatures[i], 'g', 17).toStdString();
    return labels;
}

VekPlot* draw_calibration_graph(VekGraphForm& form, const calibration_image& measured, const calibration_image& fitted,
                                const std::string& p_unit, const std::string& t_unit) {
    VekPlot* plot = form.plot("data", true);
    plot->set_titles("Calibration", "P(" + p_unit + ")", "Inorm/I");

    // Both images are filled in step; a measured image of another size
    // contributes only where the two overlap.
    const int width = fitted.values.get_width();
    const int height = fitted.values.get_height();
    if (width <= 0 || height <= 0) {
        // Emptying the plot does not repaint it: the curves of results given
        // up would stay on screen until something else did.
        plot->replot();
        return plot;
    }
    auto element = [](const calibration_image& image, int c, int r) {
        const bool inside = c < image.values.get_width() && r < image.values.get_height();
        if (!inside) return vek::profilePoint(0.0, 0.0, 0.0, true);
        const calibration_value v = image.values.get(c, r);
        return vek::profilePoint(v.P, v.T, v.ratio, image.bkgr.get(c, r) != 0);
    };

    std::vector<double> temperatures;
    for (int c = 0; c < width; ++c) temperatures.push_back(fitted.values.get(c, height - 1).T);
    const std::vector<std::string> labels = temperature_labels(temperatures);

    std::vector<vek::profilePoint> loaded, calc;
    auto flush = [&](const std::string& label) {
        // Groups at one temperature share their legend; their curves keep
        // names of their own, so that the later one does not replace the
        // earlier one's curves.
        std::string name = label;
        for (int n = 2; plot->curve("calc_t" + name); ++n) name = label + "_" + std::to_string(n);
        const std::string legend = "T = " + label + "(" + t_unit + ")";
        const std::string loaded_name = "loaded_t" + name;
        plot->add_curve(loaded, loaded_name, legend, true, false);
        plot->add_curve(calc, "calc_t" + name, legend, true, true);
        const GraphCurve* curve = plot->curve(loaded_name);
        const QwtSymbol* own = curve->symbol();
        const QwtSymbol diamond(QwtSymbol::Diamond, own->brush(), own->pen(), own->size());
        plot->set_curve_style(loaded_name, curve->pen(), diamond, QwtPlotCurve::Dots, false);
        loaded.clear();
        calc.clear();
    };

    // Each column is one temperature group of the run and gets its own curve
    // pair. Grouping the columns again by their temperatures would join
    // groups the run kept apart (20.5 and 21.0 from points rising in steps of
    // 0.1), drawing one fitted curve back over the other and saving one
    // group's rows in place of two.
    for (int c = 0; c < width; ++c) {
        for (int r = 0; r < height; ++r) {
            loaded.push_back(element(measured, c, r));
            calc.push_back(element(fitted, c, r));
        }
        flush(labels[static_cast<std::size_t>(c)]);
    }
    return plot;
}

CalibrationGraphExporter::CalibrationGraphExporter(VekGraphForm* owner, const vek::vek_calibration& table)
    : GraphExporter(owner), calibration(table) {}

void CalibrationGraphExporter::save_text(const std::string& file) {
    if (file.empty()) return;
    std::vector<const GraphCurve*> curves;
    if (const VekPlot* plot = form->find_plot("data")) curves.assign(plot->curves().begin(), plot->curves().end());
    // A file of two empty lines would look like a saved graph.
    if (curves.empty()) throw vek::AlgoError(unit, __LINE__, "The graph shows no calibration to save!");
    const std::string& sep = graph_comma_separator;

    std::ostringstream out = graph_text_stream();
    for (const GraphCurve* c : curves) out << c->title().text().toStdString() << sep;
    out << "\n";
    for (std::size_t k = 0; k < curves.size(); ++k) out << "P(" << calibration.p_unit << ")" << sep << "Inorm/I" << sep;
    out << "\n";
    const std::size_t rows = curves.empty() ? 0 : curves.front()->full_data().size();
    for (std::size_t i = 0; i < rows; ++i) {
        for (const GraphCurve* c : curves) {
            const std::vector<vek::profilePoint>& points = c->full_data().points;
            if (i >= points.size()) {
                out << graph_no_value << sep << graph_no_value << sep;
                continue;
            }
            out << to_text(points[i].x) << sep;
            if (points[i].background)
                out << graph_no_value;
            else
                out << to_text(points[i].value);
            out << sep;
        }
        out << "\n";
    }
    replace_graph_file(file, out.str(), csv_open_failed);
}

void CalibrationGraphExporter::save_tecplot(const std::string&) {
    throw vek::AlgoError(unit, __LINE__, "The calibration graph is saved as comma-separated text only!");
}
