// The main window's view actions: calibration and dark images in the field
// viewer, whose region of interest the paint node keeps for the Calculate
// action.
#include <QTreeWidget>

#include "QLumeter.h"
#include "VekFieldViewer.h"
#include "data_set.h"
#include "images_list.h"
#include "load_images.h"
#include "vekDataTypes.h"
#include "vek_convert.h"
#include "vek_path.h"

namespace {

// The entry of the list's current row; -1 without one.
int current_row_entry(QTreeWidget* list) {
    // Only items of the calibration row type carry an entry index. Any other current item, or no
    // current item at all, yields -1.
    QTreeWidgetItem* item = list->currentItem();
    if (!item || item->type() != CalibrationListItem::item_type) return -1;
    return static_cast<CalibrationListItem*>(item)->entry;
}

}  // namespace

void QLumeter::view_Sensitive_ChannelAction_activated() {
    // current_entry is overwritten even with -1, so choosing a row without an entry also forgets
    // the entry shown before.
    current_entry = current_row_entry(_cal_list);
    if (current_entry >= 0) show_entry_image(current_entry, true);
}

void QLumeter::view_Reference_ChannelAction_activated() {
    current_entry = current_row_entry(_cal_list);
    if (current_entry >= 0) show_entry_image(current_entry, false);
}

namespace {

// Looks the dark image up by name in the global images list and does nothing if it is not loaded.
// The caption is the image's base name followed by the given suffix.
void show_dark_image(QLumeter& window, const char* name, const char* suffix) {
    vek::imagesList& images = vek::get_images();
    const int index = images.find(name);
    if (index < 0) return;
    vek::image* image = images.get(index);
    window.show_image(image, get_base_name(image->info.get_name()) + suffix);
}

}  // namespace

void QLumeter::view_Sensitive_BackgroundAction_activated() {
    show_dark_image(*this, dark_sens_name, " sensitive background");
}

void QLumeter::view_Reference_BackgroundAction_activated() {
    show_dark_image(*this, dark_refe_name, " reference background");
}

void QLumeter::show_entry_image(int entry, bool sensitive) {
    // An out-of-range entry returns quietly, so the vector index below always stays within
    // calibration.entries.
    if (entry < 0 || entry >= static_cast<int>(calibration.entries.size())) return;
    vek::image* image = find_calibration_image(vek::get_images(), calibration, entry, sensitive);
    // The entry's image may not be in the images list, in which case the viewer keeps what it
    // shows.
    if (!image) return;
    const vek::vek_cal_entry& e = calibration.entries[static_cast<std::size_t>(entry)];
    const std::string caption = (sensitive ? e.Isens + " sensitive" : e.Iref + " reference") + " P=" + to_text(e.P, 0) +
                                " T=" + to_text(e.T, 0);
    show_image(image, caption);
}

// With no viewer the node keeps its region. This runs before another image replaces the shown one,
// and before the Calculate dialog reads roi_* from the node.
void QLumeter::store_viewer_roi() {
    if (!viewer) return;
    vek::simpleNamedDataSet& node = paint_node();
    vek::set_entry(node, "roi_x1", viewer->roi_x1());
    vek::set_entry(node, "roi_y1", viewer->roi_y1());
    vek::set_entry(node, "roi_x2", viewer->roi_x2());
    vek::set_entry(node, "roi_y2", viewer->roi_y2());
}

void QLumeter::load_viewer_roi() {
    if (!viewer) return;
    vek::simpleNamedDataSet& node = paint_node();
    int roi[4] = {0, 0, 0, 0};
    const char* const keys[] = {"roi_x1", "roi_y1", "roi_x2", "roi_y2"};
    // The region is applied only when all four keys are present; a node holding only some of them
    // leaves the viewer unchanged.
    for (int i = 0; i < 4; ++i)
        if (!vek::get_if_held(node, keys[i], roi[i])) return;
    viewer->set_roi(true, roi[0], roi[1], roi[2], roi[3]);
}

void QLumeter::show_image(vek::image* image, const std::string& caption) {
    // Unsaved markers are those of the image shown: asked for before another
    // takes its place.
    if (viewer && viewer->get_image() && viewer->get_image() != image && !viewer->maybe_save_markers()) return;
    if (viewer) {
        // The old image's region is saved into the node before detaching it, because the lines
        // below read the new region back from that node.
        store_viewer_roi();
        viewer->set_image(nullptr, "");
    } else {
        viewer = new VekFieldViewer(this, "Field View", VekFieldViewer::image_tools | VekFieldViewer::marker_tools,
                                    VekFieldViewer::tool_bars, Qt::Window);
    }
    viewer->show();
    viewer->enable_markers(false);
    vek::simpleNamedDataSet& node = paint_node();
    const int w = image->dim(0);
    const int h = image->dim(1);
    // The default region is the middle third. For example, w=600 and h=300 give x1=200, y1=100,
    // x2=400, y2=200. get_or_init writes these into the node only where a key is absent, so later
    // images reuse the stored region.
    int x1 = w / 3, y1 = h / 3, x2 = 2 * w / 3, y2 = 2 * h / 3;
    x1 = vek::get_or_init(node, "roi_x1", x1);
    y1 = vek::get_or_init(node, "roi_y1", y1);
    x2 = vek::get_or_init(node, "roi_x2", x2);
    y2 = vek::get_or_init(node, "roi_y2", y2);
    // The region is set before the image is attached.
    viewer->set_roi(true, x1, y1, x2, y2);
    viewer->set_image(image, caption.c_str());
}
