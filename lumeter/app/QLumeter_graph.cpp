// The main window's calibration graph.
#include "QLumeter.h"

#include "calibration_graph.h"
#include "calibration_operation.h"
#include "vek_graph.h"

void QLumeter::graphShowAction_activated() {
    const calibration_image& fitted = calibration_fitted();
    // No calibration has produced results (an open graph window was
    // emptied when they were dropped, refresh_list).
    if (fitted.values.get_width() <= 0 || fitted.values.get_height() <= 0) return;

    if (!graph_form) {
        graph_form = new VekGraphForm(this, nullptr);
        graph_form->setWindowTitle(tr("Calibration graph"));
        graph_form->set_exporter(new CalibrationGraphExporter(graph_form, calibration));
    } else if (!calculated) {
        graph_form->show();
        graph_form->raise();
        return;
    }
    calculated = false;
    // The file names the units the graph was drawn in: a later run may have
    // converted the table to others.
    if (auto* exporter = qobject_cast<CalibrationGraphExporter*>(graph_form->get_exporter()))
        exporter->set_calibration(calibration);
    draw_calibration_graph(*graph_form, calibration_measured(), fitted, calibration.p_unit, calibration.t_unit);
    graph_form->show();
    graph_form->raise();
}
