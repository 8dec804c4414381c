/*
 * Writes a graph form's profile curves as column text or Tecplot points, with helpers other graph
 * exporters share. Each save finds the reference points, gathers every curve of every plot and
 * builds the whole text in a C-locale stream before replace_graph_file writes it, so an error
 * found while building leaves any earlier file untouched. An unopenable file is reported through a
 * thrower the caller passes in, so each format reports from its own site.
 */
#include "graph_exporter.h"

#include <locale>
#include <vector>

#include "vek_atomic_file.h"
#include "vek_convert.h"
#include "vek_errors.h"
#include "vek_graph.h"
#include "vek_path.h"

const std::string graph_tab_separator = "\t";
const std::string graph_comma_separator = ",";
const std::string graph_no_value = "na";

namespace {

// The unit carried by errors thrown at this file's own __LINE__ sites.
constexpr const char* unit = "graph_exporter";
// The profile writers report an unwritable file from these sites.
constexpr const char* open_unit = "field_view_ops";
constexpr int text_open_line = 371;
constexpr int tecplot_open_line = 452;

// Handed to replace_graph_file as open_failed, so that the error names the profile writer's site
// rather than this file's.
[[noreturn]] void text_open_failed() {
    throw vek::FileError(open_unit, text_open_line, "Can't open file for writing!");
}
[[noreturn]] void tecplot_open_failed() {
    throw vek::FileError(open_unit, tecplot_open_line, "Can't open file for writing!");
}

// The curves a profile file holds, in the form's plot order and each plot's
// curve order.
std::vector<const GraphCurve*> all_curves(const VekGraphForm& form) {
    std::vector<const GraphCurve*> curves;
    for (const VekPlot* p : form.plots())
        for (const GraphCurve* c : p->curves()) curves.push_back(c);
    return curves;
}

const std::vector<vek::profilePoint>& reference_points(const VekGraphForm& form) {
    VekPlot* plot = reference_plot(form);
    if (!plot) throw vek::AlgoError(unit, __LINE__, "Trying to get not existing data!");
    return plot->curve_data("data");
}

// Point i of a curve: its value, or "na" when it has none.
void write_value(std::ostream& out, const GraphCurve& curve, std::size_t i) {
    const std::vector<vek::profilePoint>& points = curve.full_data().points;
    // An index past the curve's end and a background point both give "na", so a curve shorter than
    // the reference still fills every row.
    if (i < points.size() && !points[i].background)
        out << to_text(points[i].value);
    else
        out << graph_no_value;
}

}  // namespace

VekPlot* reference_plot(const VekGraphForm& form) {
    // A plot named "data" comes before plot order; null only for a form without plots.
    if (VekPlot* named = form.find_plot("data")) return named;
    return form.plots().empty() ? nullptr : form.plots().front();
}

std::ostringstream graph_text_stream() {
    std::ostringstream out;
    // The classic locale writes '.' as the decimal point with no digit grouping, whatever the
    // user's locale.
    out.imbue(std::locale::classic());
    return out;
}

void replace_graph_file(const std::string& file, const std::string& text, void (*open_failed)()) {
    switch (write_file_atomically(file, text)) {
        case write_result::ok:
            return;
        case write_result::open_failed:
            // open_failed is expected to throw; the FileError below is reached only if it returns.
            open_failed();
            throw vek::FileError(unit, __LINE__, "Can't open file for writing!");
        case write_result::write_failed:
            throw vek::FileError(unit, __LINE__, "Error writing file!");
    }
}

GraphExporter::GraphExporter(VekGraphForm* owner) : QObject(owner), form(owner) {}

ProfileGraphExporter::ProfileGraphExporter(VekGraphForm* owner, int m) : GraphExporter(owner), mode(m) {}

void ProfileGraphExporter::save_text(const std::string& file) {
    const std::vector<vek::profilePoint>& reference = reference_points(*form);
    const std::vector<const GraphCurve*> curves = all_curves(*form);
    // The extension is lowercased first, so "data.CSV" also gets commas.
    const std::string& sep = to_lower(get_extension(file)) == "csv" ? graph_comma_separator : graph_tab_separator;

    std::ostringstream out = graph_text_stream();
    out << "X" << sep << "Y";
    // The headers are the curves' titles, while the Tecplot writer names its variables by name().
    for (const GraphCurve* c : curves) out << sep << c->title().text().toStdString();
    out << "\n";
    for (std::size_t i = 0; i < reference.size(); ++i) {
        out << to_text(reference[i].x) << sep << to_text(reference[i].y);
        for (const GraphCurve* c : curves) {
            out << sep;
            write_value(out, *c, i);
        }
        out << "\n";
    }
    replace_graph_file(file, out.str(), text_open_failed);
}

void ProfileGraphExporter::save_tecplot(const std::string& file) {
    const std::vector<vek::profilePoint>& reference = reference_points(*form);
    // A zone of no points is no Tecplot file.
    if (reference.empty()) throw vek::AlgoError(unit, __LINE__, "There are no points to save!");
    const std::vector<const GraphCurve*> curves = all_curves(*form);
    const std::string caption = form->windowTitle().toStdString();

    std::ostringstream out = graph_text_stream();
    out << "TITLE=\"" << caption << "\"\n";
    out << "VARIABLES =\"x\" \"y\" ";
    for (const GraphCurve* c : curves) out << "\"" << c->name() << "\" ";
    out << "\n";
    out << "ZONE T=\"" << caption << "\" I=" << reference.size() << ",J=1,K=1,F=POINT\n";
    out << "DT=(";
    // One DOUBLE per variable, x and y plus one per curve, as in the VARIABLES line: three curves
    // give five.
    for (std::size_t v = 0; v < curves.size() + 2; ++v) out << "DOUBLE ";
    out << ")\n";
    for (std::size_t i = 0; i < reference.size(); ++i) {
        out << to_text(reference[i].x) << " " << to_text(reference[i].y);
        for (const GraphCurve* c : curves) {
            out << " ";
            write_value(out, *c, i);
        }
        out << "\n";
    }
    replace_graph_file(file, out.str(), tecplot_open_failed);
}
