// Writers of a graph form's curves. A graph form saves through the exporter
// its builder attached to it: column text (comma- or tab-separated) or a
// Tecplot point file. The exporter is a child object of its form and goes
// with it.
//
// Row i of a file holds point i of every curve, as many rows as the
// reference curve has points: the curve "data" of the form's plot "data", or
// of its first plot when none is called so. A point without a value (a
// background point, or a curve shorter than the reference curve) is written
// as "na". Numbers are written in the C locale, general format, with the
// significant digits that read back as the very value (to_text); the file is
// replaced as a whole or not at all.
//
// A file that cannot be written throws vek::FileError; a form without the
// reference curve throws vek::AlgoError; nothing is written then.
#pragma once

#include <QObject>

#include <sstream>
#include <string>

class VekGraphForm;
class VekPlot;

// Shared with every exporter of graph curves.
extern const std::string graph_tab_separator;    // "\t"
extern const std::string graph_comma_separator;  // ","
extern const std::string graph_no_value;         // "na"

class GraphExporter : public QObject {
    Q_OBJECT

public:
    // form becomes the exporter's parent.
    explicit GraphExporter(VekGraphForm* form);

    virtual void save_text(const std::string& file) = 0;
    virtual void save_tecplot(const std::string& file) = 0;

    VekGraphForm* get_form() const { return form; }

protected:
    VekGraphForm* form;
};

// The line-profile graphs of the field view: every curve of every plot.
class ProfileGraphExporter : public GraphExporter {
    Q_OBJECT

public:
    // mode is kept for the view, which sets it to 0; the files do not depend
    // on it.
    explicit ProfileGraphExporter(VekGraphForm* form, int mode = 0);

    // Comma-separated when the name's extension is "csv" in either case, tab-separated
    // otherwise: "X", "Y" and each curve's title, then one row per reference
    // point.
    void save_text(const std::string& file) override;
    // Title and zone named by the form's caption, variables x, y and each
    // curve's name, I the number of rows; at least one point is needed.
    void save_tecplot(const std::string& file) override;

    int get_mode() const { return mode; }
    void set_mode(int m) { mode = m; }

private:
    int mode;
};

// The plot whose curve "data" is the reference curve (null when the form has
// no plot).
VekPlot* reference_plot(const VekGraphForm& form);

// A stream for the text of a graph file: C locale, default number format.
std::ostringstream graph_text_stream();

// Replaces file by text. When the file cannot be created, open_failed is
// called (it throws the caller's error); a failed write throws
// vek::FileError. The earlier file is kept on any failure.
void replace_graph_file(const std::string& file, const std::string& text, void (*open_failed)());
