// The field view's markers: drawing, the add mode's spot search and the
// marker slots (clear, refine all, options, load and save).
#include <QMessageBox>
#include <QPainter>

#include <cmath>
#include <string>

#include "Image_wgt.h"
#include "QVekMarkerOptions.h"
#include "dlgFile.h"
#include "image.h"
#include "marker_matcher.h"
#include "markersImport.h"
#include "messages.h"
#include "vek_path.h"
#include "view_modes.h"

namespace {

// The extension of the marker file last chosen, for the whole process.
std::string& last_marker_extension() {
    static std::string extension = "mrk";
    return extension;
}

}  // namespace

void VekFieldView::draw_markers(QPainter* painter, int, int, int, int, bool show_ids, float zoom) {
    if (!image) return;
    const std::vector<vek::marker>& markers = image->markers.markers;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const vek::marker& m = markers[i];
        int same = 0;
        for (const vek::marker& k : markers)
            if (std::fabs(k.x - m.x) < 0.00001 && std::fabs(k.y - m.y) < 0.00001) ++same;
        draw_marker(painter, m, show_ids, static_cast<int>(i) == picked_marker, zoom, 2 * same);
    }
}

void VekFieldView::draw_marker(QPainter* painter, const vek::marker& m, bool show_id, bool highlight, float zoom,
                               int s) {
    if (zoom == 0) zoom = current_zoom();
    painter->save();
    painter->setBrush(Qt::white);
    painter->setPen(Qt::black);
    painter->setCompositionMode(highlight  ? QPainter::RasterOp_SourceXorDestination
                                : m.active ? QPainter::CompositionMode_SourceOver
                                           : QPainter::RasterOp_NotSource);
    const QPoint c = image_to_view(m.x + 0.5, m.y + 0.5, zoom);
    // The square covers 2s + 1 pixels: the outline runs through the
    // outermost ones.
    painter->drawRect(c.x() - s, c.y() - s, 2 * s, 2 * s);
    if (show_id) {
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->drawText(c.x() + s, c.y() + s, QString::number(m.id));
    }
    painter->restore();
}

bool VekFieldView::find_extremum(const double p[2], double q[2]) const {
    const int n = marker_size;
    float min = 1e10f, max = -1e10f;
    int min_at[2] = {0, 0}, max_at[2] = {0, 0};
    const vek::bitmap<float>& field = *image->get_field();
    const vek::bitmap<unsigned char>& bkgr = *image->get_bkgr();
    for (int a = -n; a <= n; ++a) {
        for (int b = -n; b <= n; ++b) {
            const int c = static_cast<int>(p[0] + b);
            const int r = static_cast<int>(p[1] + a);
            if (c < 0 || r < 0 || c >= field.get_width() || r >= field.get_height() || bkgr.get(c, r) != 0) continue;
            const float v = field.get(c, r);
            if (v < min) {
                min = v;
                min_at[0] = c;
                min_at[1] = r;
            }
            if (v > max) {
                max = v;
                max_at[0] = c;
                max_at[1] = r;
            }
        }
    }
    double c[2];
    if (min == 1e10f || max == -1e10f || min == max) {
        c[0] = static_cast<int>(p[0]);
        c[1] = static_cast<int>(p[1]);
    } else {
        const int* at = marker_pit ? min_at : max_at;
        c[0] = at[0];
        c[1] = at[1];
    }
    const int h = marker_size / 2;
    if (std::fabs(p[0] - c[0]) <= h && std::fabs(p[1] - c[1]) <= h) {
        q[0] = c[0];
        q[1] = c[1];
        const vek::arrayWithBkgr<float> pair(field, bkgr);
        if (!Precise_centroid(pair, q, marker_size)) {
            q[0] = c[0];
            q[1] = c[1];
        }
        return true;
    }
    q[0] = p[0];
    q[1] = p[1];
    return false;
}

void VekFieldView::markers_changed() {
    modified = true;
    emit modifiedChanged(true);
    refresh();
}

void VekFieldView::clear_markers() {
    if (!image || image->markers.count() == 0) return;
    const std::string name = image->has_field() ? image->get_field()->get_name() : image->get_name();
    const int answer =
        QMessageBox::question(this, QString::fromStdString(name), tr("Do you want to remove all markers?"),
                              QMessageBox::Yes, QMessageBox::No | QMessageBox::Default | QMessageBox::Escape);
    if (answer != QMessageBox::Yes) return;
    image->markers.clear();
    markers_changed();
}

void VekFieldView::revise_all_markers() {
    if (!paintable() || image->markers.count() == 0) return;
    marker_matcher matcher;
    prepare_matcher(matcher, marker_size, marker_pit);
    matcher.refine_markers(*image);
    markers_changed();
}

void VekFieldView::abjust_markers_options() {
    QVekMarkerOptions dialog(this, "Marker options", true);
    dialog.set_pit(marker_pit);
    dialog.set_size(marker_size);
    if (dialog.exec() != QDialog::Accepted) return;
    marker_pit = dialog.pit();
    marker_size = dialog.size();
    mode(marker_revise_index)->reset();
    modified = true;
    emit modifiedChanged(true);
}

void VekFieldView::load_markers() {
    if (!image) return;
    modified = true;
    emit modifiedChanged(true);
    std::string file = "*." + last_marker_extension();
    if (!choose_format_file(true, {"Markers", "Markers v.2.52", "Markers v.2.00"}, {"mrk", "mpt", "inm"}, file, ""))
        return;
    last_marker_extension() = get_extension(file);
    try {
        read_markers(file, image->markers, image->dim(1));
    } catch (const vek::FileError& e) {
        // The set keeps what the file could give before the failure.
        vek::message("Can't read markers from " + file + ": " + e.msg);
    }
    refresh();
}

void VekFieldView::save_markers() { save_markers_routine(false); }
void VekFieldView::save_markers_as() { save_markers_routine(true); }

void VekFieldView::save_markers_routine(bool as) {
    if (!image) {
        modified = false;
        emit modifiedChanged(false);
        return;
    }
    vek::markerSet& set = image->markers;
    for (const vek::marker& m : set.markers)
        if (m.f != 0) set.has_f = true;
    std::string file;
    if (!as && !set.get_name().empty()) {
        file = set.get_name();
    } else {
        dlgFile dialog(dlgFile::save_as);
        dialog.clear_formats();
        dialog.add_format("Markers", "mrk");
        dialog.add_format("Markers v.2.52", "mpt");
        if (!dialog.run(file)) return;
    }
    try {
        write_markers(file, set);
        modified = false;
    } catch (const vek::FileError& e) {
        QMessageBox::information(this, tr("Error writing Markers"), QString::fromUtf8(e.msg));
        modified = true;
    }
    emit modifiedChanged(modified);
}
