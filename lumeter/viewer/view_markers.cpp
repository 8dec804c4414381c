// The field view's markers: drawing, the add mode's spot search and the
// marker slots (clear, refine all, options, load and save).
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Image_wgt.h"
#include "QVekMarkerOptions.h"
#include "dlgFile.h"
#include "image.h"
#include "marker_matcher.h"
#include "markersImport.h"
#include "markers_io.h"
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

namespace {

// Markers closer than this in x and in y stand on one spot.
constexpr double same_spot = 0.00001;

bool same_place(const vek::marker& a, const vek::marker& b) {
    return std::fabs(a.x - b.x) < same_spot && std::fabs(a.y - b.y) < same_spot;
}

// For each marker the number of markers on its spot, itself included (0 for
// a position that is not finite, which equals nothing, not even itself).
// Sorted by x, the markers near one in x form a run around it, so only that
// run is compared.
std::vector<int> markers_on_each_spot(const std::vector<vek::marker>& markers) {
    std::vector<int> same(markers.size(), 0);
    std::vector<std::size_t> order;
    order.reserve(markers.size());
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (std::isfinite(markers[i].x) && std::isfinite(markers[i].y)) order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return markers[a].x < markers[b].x; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const vek::marker& m = markers[order[k]];
        int n = 0;
        for (std::size_t j = k; j < order.size() && std::fabs(markers[order[j]].x - m.x) < same_spot; ++j) {
            if (same_place(markers[order[j]], m)) ++n;
        }
        for (std::size_t j = k; j-- > 0 && std::fabs(markers[order[j]].x - m.x) < same_spot;) {
            if (same_place(markers[order[j]], m)) ++n;
        }
        same[order[k]] = n;
    }
    return same;
}

}  // namespace

const std::vector<int>& VekFieldView::marker_spots() {
    const std::vector<vek::marker>& markers = image->markers.markers;
    // Compared bit for bit, so that a position that is not a number is seen
    // as unchanged.
    bool changed = markers.size() != spots_of.size();
    for (std::size_t i = 0; !changed && i < markers.size(); ++i) {
        const double at[2] = {markers[i].x, markers[i].y};
        changed = std::memcmp(at, spots_of[i].data(), sizeof at) != 0;
    }
    if (changed || spots_image != image) {
        spots = markers_on_each_spot(markers);
        spots_of.resize(markers.size());
        for (std::size_t i = 0; i < markers.size(); ++i) spots_of[i] = {markers[i].x, markers[i].y};
        spots_image = image;
    }
    return spots;
}

void VekFieldView::draw_markers(QPainter* painter, int x, int y, int w, int h, bool show_ids, float zoom) {
    if (!image) return;
    const std::vector<vek::marker>& markers = image->markers.markers;
    if (markers.empty()) return;
    const std::vector<int>& same = marker_spots();
    if (zoom == 0) zoom = current_zoom();
    // A marker is drawn when its square or its number may reach the area:
    // the number, at most 11 digits and a sign, starts at the square's
    // lower right corner.
    const QFontMetrics metrics = painter->fontMetrics();
    const int text_width = show_ids ? 12 * metrics.maxWidth() : 0;
    const int text_height = show_ids ? metrics.height() : 0;
    // In 64 bits: a marker far outside the image lies near the ends of int.
    const long long left = x, top = y, right = static_cast<long long>(x) + w, bottom = static_cast<long long>(y) + h;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const vek::marker& m = markers[i];
        // A position that is not a number has no place on the screen (and
        // no int to convert to).
        if (!std::isfinite(m.x) || !std::isfinite(m.y)) continue;
        const int s = 2 * same[i];
        const QPoint c = point_to_view(m.x, m.y, zoom);
        const long long cx = c.x(), cy = c.y();
        if (cx + s + 2 + text_width < left || cx - s - 2 >= right || cy + s + 2 + text_height < top ||
            cy - s - 2 - text_height >= bottom) {
            continue;
        }
        draw_marker(painter, m, show_ids, static_cast<int>(i) == picked_marker, zoom, s);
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
    const QPoint c = point_to_view(m.x, m.y, zoom);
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
    // The window lies around the pixel p lies in.
    const QPoint at = pixel_at(p[0], p[1]);
    for (int a = -n; a <= n; ++a) {
        for (int b = -n; b <= n; ++b) {
            const int c = at.x() + b;
            const int r = at.y() + a;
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
        c[0] = at.x();
        c[1] = at.y();
    } else {
        const int* spot = marker_pit ? min_at : max_at;
        c[0] = spot[0];
        c[1] = spot[1];
    }
    // Measured from the pixel under the pointer, so that a click anywhere on
    // that pixel finds the same spot.
    const int h = marker_size / 2;
    if (std::fabs(at.x() - c[0]) <= h && std::fabs(at.y() - c[1]) <= h) {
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
    set_modified(true);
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
    const std::vector<vek::marker> before = image->markers.markers;
    const int left = matcher.refine_markers(*image);
    const std::vector<vek::marker>& after = image->markers.markers;
    bool moved = false;
    int active = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        moved = moved || after[i].x != before[i].x || after[i].y != before[i].y;
        active += after[i].active != 0;
    }
    // Markers that stayed where they were are no change to save.
    if (moved)
        markers_changed();
    else
        refresh();
    if (left > 0)
        vek::message(std::to_string(left) + " of " + std::to_string(active) +
                     " active markers were not revised and stay where they were: no spot of their own was found "
                     "near them (none, or another spot about as near).");
}

void VekFieldView::abjust_markers_options() {
    QVekMarkerOptions dialog(this, "Marker options", true);
    dialog.set_pit(marker_pit);
    dialog.set_size(marker_size);
    if (dialog.exec() != QDialog::Accepted) return;
    marker_pit = dialog.pit();
    marker_size = dialog.size();
    mode(marker_revise_index)->reset();
    set_modified(true);
}

void VekFieldView::load_markers() {
    if (!image) return;
    std::string file = "*." + last_marker_extension();
    // Cancelling leaves the markers as they were, saved or not.
    // Every form read_markers reads, the geometry markers' apm included.
    if (!choose_format_file(true, {"Markers", "Markers v.2.52", "Markers v.2.00", "Geometry Markers"},
                            {"mrk", "mpt", "inm", "apm"}, file, ""))
        return;
    last_marker_extension() = get_extension(file);
    // Read into a copy: a file that fails half-way leaves the markers, their
    // name (where Save Markers writes) and their saved state untouched.
    vek::markerSet loaded = image->markers;
    try {
        read_markers(file, loaded, image->dim(1));
    } catch (const vek::FileError& e) {
        vek::message("Can't read markers from " + file + ": " + e.msg);
        return;
    }
    // Saving goes back to the file last loaded, whatever its format.
    loaded.set_name(marker_file_name(file));
    image->markers = loaded;
    markers_changed();
}

namespace {

// Whether a marker file of this name's format keeps everything the set
// carries: the XML file does; the 2.52 text file keeps positions and active
// flags only, its ids being the line numbers; other formats are not written.
bool format_holds(const std::string& file, const vek::markerSet& set) {
    const std::string extension = to_lower(get_extension(file));
    if (extension == "mrk") return true;
    if (extension != "mpt") return false;
    if (set.has_z || set.has_f || !set.f_name.empty() || !set.length_unit.empty()) return false;
    for (std::size_t i = 0; i < set.markers.size(); ++i)
        if (set.markers[i].id != static_cast<int>(i) + 1) return false;
    return true;
}

bool writable_format(const std::string& file) {
    const std::string extension = to_lower(get_extension(file));
    return extension == "mrk" || extension == "mpt";
}

}  // namespace

void VekFieldView::save_markers() { save_markers_routine(false); }
void VekFieldView::save_markers_as() { save_markers_routine(true); }

void VekFieldView::save_markers_routine(bool as) {
    if (!image) {
        set_modified(false);
        return;
    }
    vek::markerSet& set = image->markers;
    for (const vek::marker& m : set.markers)
        if (m.f != 0) set.has_f = true;
    // The file last loaded or saved, unless its format would lose part of
    // the markers: then the user names another.
    std::string file;
    if (!as && !set.get_name().empty() && format_holds(set.get_name(), set)) {
        file = set.get_name();
    } else {
        dlgFile dialog(dlgFile::save_as);
        dialog.clear_formats();
        dialog.add_format("Markers", "mrk");
        dialog.add_format("Markers v.2.52", "mpt");
        dialog.set_default_extension("mrk");
        if (!dialog.run(file)) return;
    }
    // Markers are written as mrk or mpt only: under any other name nothing
    // would be written, and the markers must not then count as saved.
    if (!writable_format(file)) {
        QMessageBox::information(this, tr("Error writing Markers"),
                                 QString::fromStdString("Markers are written as .mrk or .mpt files, not as " + file));
        set_modified(true);
        return;
    }
    // The writer refuses such a set too, but only this text tells the user why.
    const std::string refused = unwritable_markers_text(set, to_lower(get_extension(file)) == "mpt");
    if (!refused.empty()) {
        QMessageBox::information(this, tr("Error writing Markers"), QString::fromStdString(refused));
        set_modified(true);
        return;
    }
    try {
        write_markers(file, set);
        set.set_name(marker_file_name(file));
        set_modified(false);
    } catch (const vek::FileError& e) {
        QMessageBox::information(this, tr("Error writing Markers"), QString::fromUtf8(e.msg));
        set_modified(true);
    }
}
