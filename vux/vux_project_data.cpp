#include "vux_project_data.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "dlgFieldFile.h"
#include "dlgFile.h"
#include "feature_ini.h"
#include "field_files.h"
#include "image_files.h"
#include "markersImport.h"
#include "messages.h"
#include "plugin3d_manager.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "vuxData.h"
#include "vuxStr.h"

namespace {

const char* const unit = "vux_project_data";

// A project name made full; a name that exists but is not a regular file is
// refused (vek::FileError).
std::string project_file(const vek::vuxStr& str, const std::string& name) {
    const std::string full = vek::vux_full_name(str, name);
    if (!full.empty()) vek::check_regular_file(full, false);
    return full;
}

// The marker file of an image: the name given, or for markers that have none
// the file beside the image file (its folder + base name + ".mrk"). Without
// markers nothing is written, so no name is made up for them.
std::string marker_name(const vek::vuxStr& str, const vek::image& image, const std::string& image_file,
                        const std::string& marker_file) {
    if (!marker_file.empty() || image.markers.count() == 0) return marker_file;
    const std::string full = vek::vux_full_name(str, image_file);
    return get_abs_dir(full) + get_base_name(full) + ".mrk";
}

struct camera_images {
    const char* prefix;  // "refe", "sens", "T"
    vek::cameraFiles vek::vuxStr::*files;
    vek::cameraFeatures& (*features)();
};

const camera_images cameras[] = {
    {"refe", &vek::vuxStr::refe, get_refe_cam},
    {"sens", &vek::vuxStr::sens, get_sens_cam},
    {"T", &vek::vuxStr::T, get_T_cam},
};

struct result_image {
    const char* name;
    std::string vek::vuxStr::*file;
    std::string vek::vuxStr::*mark_file;
};

const result_image results[] = {
    {"Irefe_Isens", &vek::vuxStr::Irefe_Isens_file, &vek::vuxStr::Irefe_Isens_mark_file},
    {"Pressure", &vek::vuxStr::Pressure_file, &vek::vuxStr::Pressure_mark_file},
    {"P_Pstat", &vek::vuxStr::P_Pstat_file, &vek::vuxStr::P_Pstat_mark_file},
    {"Cp", &vek::vuxStr::Cp_file, &vek::vuxStr::Cp_mark_file},
    {"Irefe_IT", &vek::vuxStr::Irefe_IT_file, &vek::vuxStr::Irefe_IT_mark_file},
    {"T", &vek::vuxStr::T_file, &vek::vuxStr::T_mark_file},
};

// The full names of the project names a reading needs, all resolved before
// anything is read, so that a refused name changes nothing. A name that is no
// regular file is thrown, naming it; with skipped, it is noted there instead
// and given as the empty name, which reads nothing.
std::vector<std::string> readable_files(const vek::vuxStr& s, const std::vector<std::string>& names,
                                        std::vector<std::string>* skipped) {
    std::vector<std::string> full;
    for (const std::string& name : names) {
        try {
            full.push_back(project_file(s, name));
        } catch (const vek::GenericError& e) {
            const std::string why = "Can't read " + vek::vux_full_name(s, name) + ": " + e.msg;
            if (!skipped) throw vek::FileError(unit, __LINE__, vek::lasting_text(why));
            skipped->push_back(why);
            full.emplace_back();
        }
    }
    return full;
}

// An image of the project: its file, its marker file and its name in the list.
struct project_image {
    std::string file, marks, name;
};

// A marker set read from a project name; null (with the warning when asked)
// when it holds no marker.
vek::markerSet* read_marker_set(const std::string& name, bool warn, const char* warning) {
    const vek::vuxStr& s = get_vux();
    auto set = std::make_unique<vek::markerSet>();
    try {
        read_markers(project_file(s, name), *set, 0);
    } catch (const vek::GenericError&) {
        set->clear();  // absent or wrong: the warning below says so
    }
    if (!set->markers.empty()) return set.release();
    if (warn) vek::message(warning, false);
    return nullptr;
}

template <class T>
T* column_named(vek::field_mesh& mesh, const std::string& name, T* (*make)(vek::field_mesh&)) {
    const int index = mesh.find_column(name);
    if (index >= 0) return dynamic_cast<T*>(mesh.columns[size_t(index)]);
    T* column = make(mesh);
    column->set_name(name);
    return column;
}

// Makes sure the column has one element per node in the zone.
template <class T>
void fit_zone(vek::field_mesh& mesh, vek::typed_column<T>& column, int zone) {
    const int n = mesh.node_count(zone);
    if (column.has_block(zone) && column.blocks[size_t(zone)].count == n) return;
    mesh.reserve_zone(zone);
    column.resize_block_grow(zone, n);
}

}  // namespace

namespace {

void read_project_images(vek::imagesList& images, std::vector<std::string>* skipped) {
    const vek::vuxStr s = get_vux();
    std::vector<project_image> wanted;
    wanted.push_back({get_refe_cam().flat_file, "", "flat_refe"});
    for (const camera_images& c : cameras) {
        const vek::cameraFiles& f = s.*c.files;
        const std::string p = c.prefix;
        if (p != "refe") wanted.push_back({c.features().flat_file, "", "flat_" + p});
        wanted.push_back({f.wind_off_dark_file, "", "wind_off_dark_" + p});
        wanted.push_back({f.wind_on_dark_file, "", "wind_on_dark_" + p});
        wanted.push_back({f.wind_off_file, f.wind_off_mark_file, "wind_off_" + p});
        wanted.push_back({f.wind_on_file, f.wind_on_mark_file, "wind_on_" + p});
    }
    for (const result_image& r : results) wanted.push_back({s.*r.file, s.*r.mark_file, r.name});
    std::vector<std::string> names;
    for (const project_image& w : wanted) {
        names.push_back(w.file);
        names.push_back(w.marks);
    }
    const std::vector<std::string> full = readable_files(s, names, skipped);
    for (size_t i = 0; i < wanted.size(); ++i)
        read_image(images, full[2 * i], full[2 * i + 1], wanted[i].name, vek::vekRect(0, 0, 0, 0), true);
    if (images.size() > 0)
        images.set_current(images.size() - 1);
    else
        vek::message("Images are absent in project", false);
}

}  // namespace

void read_vux_images(vek::imagesList& images, bool) { read_project_images(images, nullptr); }

void read_vux_images(vek::imagesList& images, bool, std::vector<std::string>& skipped) {
    read_project_images(images, &skipped);
}

bool write_vux_markers(const vek::image* image, std::string& image_file, std::string& marker_file, bool ask) {
    if (!image || image_file.empty()) return true;
    const vek::vuxStr& s = get_vux();
    // A name made up here becomes the project's once the markers are written;
    // a name the user gave stays, also when nothing could be written under it.
    const std::string file = marker_name(s, *image, image_file, marker_file);
    if (file.empty()) return true;
    if (!write_markers(project_file(s, file), image->markers)) {
        if (ask) vek::message("Can't write markers file " + file);
        return false;
    }
    marker_file = file;
    return true;
}

bool write_all_vux_markers(const vek::imagesList& images, bool ask) {
    vek::vuxStr& s = get_vux();
    bool all = true;
    for (const camera_images& c : cameras) {
        vek::cameraFiles& f = s.*c.files;
        const std::string p = c.prefix;
        all = write_vux_markers(images.get_image("wind_off_" + p), f.wind_off_file, f.wind_off_mark_file, ask) && all;
        all = write_vux_markers(images.get_image("wind_on_" + p), f.wind_on_file, f.wind_on_mark_file, ask) && all;
    }
    return all;
}

bool write_vux_image(vek::image* image, std::string& image_file, std::string& marker_file, bool ask) {
    if (!image) return false;
    const vek::vuxStr& s = get_vux();
    // Names made up or chosen here become the project's (and the image's)
    // only once the image is written, so that the project never names a
    // file that is not there.
    std::string file = image_file;
    if (file.empty()) {
        file = s.dir + get_base_name(s.file) + "_" + image->get_field()->get_name();
        if (ask) {
            std::vector<std::string> names;
            if (!choose_image_files(dlgFile::save_as, names, vek::vux_full_name(s, file)) || names.empty()) {
                image_file.clear();
                marker_file.clear();
                return false;
            }
            file = names.front();
        }
    }
    const std::string marks = marker_name(s, *image, file, marker_file);
    if (!write_image(image, project_file(s, file), project_file(s, marks), ask)) return false;
    image->info.set_name(file);
    image_file = file;
    marker_file = marks;
    return true;
}

bool write_vux_images(const vek::imagesList& images, bool ask) {
    bool all = write_all_vux_markers(images, ask);
    vek::vuxStr& s = get_vux();
    for (const result_image& r : results)
        if (vek::image* img = images.get_image(r.name)) all = write_vux_image(img, s.*r.file, s.*r.mark_file, ask) && all;
    return all;
}

bool write_vux_field(vek::field_data<double>& field, bool ask) {
    if (field.mesh.zone_count() == 0 || field.mesh.count_data_columns() == 0) return false;
    vek::vuxStr& s = get_vux();
    // As for images: the project takes the name once the file is written.
    std::string file = s.field_3d_file;
    if (get_extension(file).empty()) {
        const std::string project = vek::vux_full_name(s, s.file);
        const std::string proposal = get_abs_dir(project) + get_base_name(project);
        if (ask) {
            std::vector<std::string> names;
            if (!choose_field_files(dlgFile::save_as, field.mesh, names, proposal, true) || names.empty()) return false;
            file = names.front();
        } else {
            // A name without extension has no plug-in to write it: take the
            // first format that holds field values.
            std::string extension;
            for (const vek::plg3dFormatInfo& f : vek::get_3dio().get_formats())
                if (f.write && f.values) {
                    extension = f.extension;
                    break;
                }
            file = extension.empty() ? proposal : proposal + "." + extension;
        }
    }
    if (!write_field(field, project_file(s, file))) {
        if (ask) vek::message("Can't write field file " + file);
        return false;
    }
    s.field_3d_file = file;
    return true;
}

namespace {

void read_project_field(vek::field_data<double>& field, bool warn, std::vector<std::string>* skipped) {
    const vek::vuxStr s = get_vux();
    const std::vector<std::string> full =
        readable_files(s, {s.field_3d_file, s.mesh_file, s.wind_on_mesh_file}, skipped);
    // The marker sets read what they can, and say so with warn; a skipping
    // reading also names what is no file.
    if (skipped) readable_files(s, {s.wind_on_mesh_mark_file, s.mesh_mark_file, s.image_mark_file}, skipped);
    field.clear();
    if (!full[0].empty() && read_field(field, full[0])) {
        field.file_name = s.field_3d_file;
    } else if (!full[1].empty()) {
        read_field(field, full[1]);
        field.file_name = s.mesh_file;
    }
    if (field.mesh.zone_count() == 0) {
        vek::message("Mesh is absent in project", false);
        return;
    }
    add_node_normals(field.mesh);
    if (auto* selection = column_named<vek::byte_column>(field.mesh, "$_selection", vek::new_column)) {
        for (int z = 0; z < field.mesh.zone_count(); ++z) {
            if (selection->has_block(z) && selection->blocks[size_t(z)].count == field.mesh.node_count(z)) continue;
            fit_zone(field.mesh, *selection, z);
            vek::field_block<uint8_t>& b = selection->blocks[size_t(z)];
            std::fill(b.data, b.data + b.count, uint8_t(0));
        }
    }
    if (!full[2].empty()) read_field(field.base_mesh, full[2], field.features);
    field.base_geometry_markers = read_base_geometry_markers(warn);
    field.geometry_markers = read_geometry_markers(warn);
    field.image_markers = read_image_markers(warn);
    field.style(vek::base_field_name()).flag = 1;
}

}  // namespace

void read_vux_field(vek::field_data<double>& field, bool warn) { read_project_field(field, warn, nullptr); }

void read_vux_field(vek::field_data<double>& field, bool warn, std::vector<std::string>& skipped) {
    read_project_field(field, warn, &skipped);
}

vek::markerSet* read_geometry_markers(bool warn) {
    return read_marker_set(get_vux().mesh_mark_file, warn, "Geometry markers are absent or wrong!!");
}

vek::markerSet* read_base_geometry_markers(bool warn) {
    return read_marker_set(get_vux().wind_on_mesh_mark_file, warn, "Base geometry markers are absent or wrong");
}

vek::markerSet* read_image_markers(bool warn) {
    return read_marker_set(get_vux().image_mark_file, warn,
                           "Standard Image markers are absent or wrong.\nCurrent markers will be used");
}

void node_normal(const vek::field_mesh& mesh, int zone, int node, vek::vec3d& normal) {
    normal.clear();
    const vek::zone_grid* grid = mesh.get_zone(zone)->grid();
    if (!grid) return;
    int ni = 0, nj = 0;
    grid->dimensions(ni, nj);
    const vek::field_block<vek::vec3d>& nodes = mesh.nodes[size_t(zone)];
    if (ni <= 0 || nj <= 0 || int64_t(ni) * nj > nodes.count) return;
    const int i = node % ni, j = node / ni;
    const int i0 = std::max(i - 1, 0), i1 = std::min(i + 1, ni - 1);
    const int j0 = std::max(j - 1, 0), j1 = std::min(j + 1, nj - 1);
    auto P = [&](int a, int b) { return nodes.data[grid->node_index(a, b)]; };
    normal = vek::normalize(vek::cross(P(i0, j0) - P(i1, j1), P(i1, j0) - P(i0, j1)));
}

void add_node_normals(vek::field_mesh& mesh) {
    auto* normals = column_named<vek::vector_column>(mesh, "$_N", vek::new_column2);
    if (!normals) return;  // a column of that name of another kind
    for (int z = 0; z < mesh.zone_count(); ++z) {
        if (size_t(z) >= mesh.zones.size() || !mesh.zones[size_t(z)]) continue;
        const vek::zone_object* zone = mesh.get_zone(z);
        const vek::field_block<vek::vec3d>& nodes = mesh.nodes[size_t(z)];
        if (zone->grid()) {
            fit_zone(mesh, *normals, z);
            vek::vec3d* out = normals->blocks[size_t(z)].data;
            for (int k = 0; k < nodes.count; ++k) node_normal(mesh, z, k, out[k]);
        } else if (const vek::zone_elements* elements = zone->elements()) {
            fit_zone(mesh, *normals, z);
            vek::vec3d* out = normals->blocks[size_t(z)].data;
            for (int k = 0; k < nodes.count; ++k) out[k].clear();
            int count = 0, corners = 0;
            elements->dimensions(count, corners);
            if (corners != 3 && corners != 4) continue;
            for (int e = 0; e < count; ++e) {
                int n[4] = {0, 0, 0, 0};
                bool inside = true;
                for (int c = 0; c < corners; ++c) {
                    n[c] = elements->node_index(e, c);
                    inside = inside && n[c] >= 0 && n[c] < nodes.count;
                }
                if (!inside) continue;
                const vek::vec3d* p = nodes.data;
                const vek::vec3d face = corners == 3 ? vek::cross(p[n[1]] - p[n[0]], p[n[2]] - p[n[1]])
                                                     : vek::cross(p[n[2]] - p[n[0]], p[n[3]] - p[n[1]]);
                for (int c = 0; c < corners; ++c) out[n[c]] += face;
            }
            for (int k = 0; k < nodes.count; ++k) out[k] = vek::normalize(out[k]);
        }
    }
}
