// The main window's Calculate action: the calibration settings, the
// computation behind the wait dialog, its result and the paint-features form.
#include <QMessageBox>

#include <cmath>

#include "QLumeter.h"
#include "QLumeterSettings.h"
#include "QVekPaint.h"
#include "VekFieldViewer.h"
#include "calibration_operation.h"
#include "data_set.h"
#include "images_list.h"
#include "messages.h"
#include "paint_units.h"
#include "vekDataTypes.h"
#include "vux_gabbro.h"

namespace {

template <class T>
T read_key(vek::dataSetInterface& node, const char* key, T value) {
    return vek::get_or_init(node, key, value);
}

}  // namespace

namespace {

// Whether the computation normalised at the point the settings asked for: a
// pressure within 0.5 % and the same temperature as the groups count it.
bool near_point(double P_asked, double T_asked, double P_used, double T_used) {
    return std::fabs(P_used - P_asked) <= 0.005 * std::fabs(P_asked) && same_temperature(T_used, T_asked);
}

}  // namespace

void QLumeter::calibrationCalculateAction_activated() {
    vek::imagesList& images = vek::get_images();
    if (calibration.entries.empty() || images.size() < 2) {
        vek::message("No images for calibration!");
    } else {
        vek::simpleNamedDataSet& node = paint_node();
        QLumeterSettings settings(this, "Lumeter settings", true);
        const vek::size2d first = images.get(0)->size();
        vek::set_entry(node, "max_x", first.width);
        vek::set_entry(node, "max_y", first.height);
        store_viewer_roi();
        settings.store_t_norm(node);
        settings.load(node);
        if (settings.exec() == QDialog::Accepted) {
            // The run hides the viewer and takes its image away: unsaved
            // markers are asked for first; Cancel calculates nothing.
            if (viewer && !viewer->maybe_save_markers()) return;
            vek::paintFeatures before;
            vek::read(node, before);
            settings.store(node);
            // The region typed in the dialog is the one the next Calculate
            // and the next image shown start from.
            load_viewer_roi();
            // The coefficients and the values that go with them, in the units
            // the dialog chose: what stays when the run does not finish.
            vek::paintFeatures kept = before;
            convert_paint_units(kept, node_pressure_unit(node), node_temperature_unit(node));
            calibration_fitted().resize(0, 0);
            calibration_measured().resize(0, 0);

            const double P_asked = read_key(node, "normalizing_pressure", 1.0);
            const double T_asked = read_key(node, "normalizing_temperature", 1.0);

            calibration_operation op(&calibration, &calibration_measured(), &calibration_fitted());
            run_operation(&op);
            if (op.state() == vek_operation::state_done) {
                note_results_darks();
                set_modified(true);
                const double error = read_key(node, "error", 0.0);
                const std::string unit = read_key(node, "default_pressure_unit", std::string("Pa"));
                read_key(node, "error_max", 0);
                // The dialog's values go back into the node, but the gammas
                // hold for the point the run normalised by: a normalising
                // pressure or temperature that no point matched must not be
                // saved beside them.
                const double P0 = read_key(node, "normalizing_pressure", 1.0);
                const double T0 = read_key(node, "normalizing_temperature", 1.0);
                QString text = QString("Approximation finished, deviation(P)=%1 %2")
                                   .arg(error, 0, 'g')
                                   .arg(QString::fromStdString(unit));
                if (!op.csv_not_written.empty())
                    text += QString("\nThe CSV file %1 could not be written.")
                                .arg(QString::fromStdString(op.csv_not_written));
                if (!near_point(P_asked, T_asked, P0, T0))
                    text += QString("\nNo calibration point lies near the normalising P=%1 T=%2; normalised at the "
                                    "point P=%3 T=%4.")
                                .arg(P_asked, 0, 'g')
                                .arg(T_asked, 0, 'g')
                                .arg(P0, 0, 'g')
                                .arg(T0, 0, 'g');
                QMessageBox box(QMessageBox::Information, "Approximation results", text, QMessageBox::Ok, this);
                box.exec();

                settings.store(node);
                vek::set_entry(node, "normalizing_pressure", P0);
                vek::set_entry(node, "normalizing_temperature", T0);

                QVekPaint form(this, "Vek Paint", true);
                form.fill(node);
                if (form.exec() == QDialog::Accepted) {
                    form.read(node);
                    fileSaveAs();
                }
            } else {
                // A normalising point or limits written by the failed run
                // would not belong to the coefficients beside them.
                vek::write(node, kept);
                if (!(kept == before)) set_modified(true);
            }
            refresh_list();
            calculated = true;
        }
    }
    graphShowAction_activated();
}
