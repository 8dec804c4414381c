/*
 * Reads and writes meshes through a plug-in module picked by the file's extension. On a read the
 * module calls back host_columns, host_zone, host_nodes and host_elements through a shared
 * read_context. That context stages every zone and checks each call against the sizes announced
 * and the LUMETER_3DIO limits. Only a complete, error-free stage is handed to commit, which
 * rebuilds the field_mesh and scales and offsets its coordinates. A write flattens each zone into
 * node rows and a connectivity array, then has the module write them under the temporary name that
 * vek::replace_file passes in.
 */
#include "field_files.h"

#include <algorithm>
#include <new>
#include <utility>

#include "log_access.h"
#include "plugin3d_manager.h"
#include "plugin_manager.h"
#include "plugins/lumeter_3dio.h"
#include "whole_file.h"

namespace {

// What a read has delivered so far, checked against what the module announced.
struct staged_zone {
    std::string name;
    int32_t node_count = 0;
    int32_t ni = 0, nj = 0;
    int32_t element_count = 0;
    int32_t corners = 0;
    // Each node takes width() doubles: x, y, z, then one per column; with two columns node k
    // starts at k*5.
    std::vector<double> rows;  // node rows of x, y, z, values
    std::vector<int32_t> connectivity;
};

// Shared by every callback of one read through the module's void* context; once failed is set, it
// stays set.
struct read_context {
    read_context(const char* module_, const std::string* file_) : module(module_), file(file_) {}
    const char* module;
    const std::string* file;
    bool columns_given = false;
    bool failed = false;
    std::vector<std::string> columns;
    std::vector<staged_zone> zones;
    int64_t total_nodes = 0;
    int64_t total_elements = 0;

    // Returns false so a callback's lambda can end with return c->fail(...).
    bool fail(const std::string& why) {
        log_text(log_warning, std::string(module) + ": " + *file + ": " + why);
        failed = true;
        return false;
    }
    size_t width() const { return 3 + columns.size(); }
    // The most recent zone has received all of its announced rows and corners; with no zones yet
    // this counts as complete. It is checked before the next zone is announced and once more after
    // the read.
    bool zone_complete() const {
        if (zones.empty()) return true;
        const staged_zone& z = zones.back();
        return z.rows.size() == size_t(z.node_count) * width() &&
               z.connectivity.size() == size_t(z.element_count) * size_t(z.corners);
    }
};

// Nothing may unwind through a module: each callback catches everything.
template <class F>
int32_t guarded(read_context* c, F&& f) {
    // After the first failure every callback returns 0 and does nothing, so the module is told to
    // stop.
    if (c->failed) return 0;
    try {
        return f() ? 1 : 0;
    } catch (...) {
        // Any exception at all is logged as a shortage of memory.
        c->fail("no memory for the mesh");
        return 0;
    }
}

int32_t host_columns(void* context, int32_t count, const char* const* names) {
    auto* c = static_cast<read_context*>(context);
    return guarded(c, [&] {
        if (c->columns_given) return c->fail("columns announced twice");
        // Names may be null only when there are no columns.
        if (count < 0 || count > LUMETER_3DIO_MAX_COLUMNS || (count > 0 && !names))
            return c->fail("column count out of range");
        c->columns_given = true;
        for (int32_t i = 0; i < count; ++i) c->columns.emplace_back(names[i] ? names[i] : "");
        return true;
    });
}

int32_t host_zone(void* context, const char* name, int32_t node_count, int32_t ni, int32_t nj, int32_t element_count,
                  int32_t corners) {
    auto* c = static_cast<read_context*>(context);
    return guarded(c, [&] {
        // Columns must come first, and a new zone only after the previous one is full.
        if (!c->columns_given || !c->zone_complete()) return c->fail("zone announced out of order");
        if (c->zones.size() >= size_t(LUMETER_3DIO_MAX_ZONES)) return c->fail("too many zones");
        // ni > 0 makes a grid zone: nj must be positive, ni*nj (computed in 64 bits) must equal
        // node_count, e.g. 4 by 3 needs 12 nodes, and there are no elements. Any other zone holds
        // elements with 3 or 4 corners, if it has elements at all.
        const bool grid = ni > 0;
        if (grid ? (nj <= 0 || int64_t(ni) * nj != node_count || element_count != 0)
                 : (node_count < 0 || element_count < 0 || (element_count > 0 && corners != 3 && corners != 4)))
            return c->fail("zone sizes out of range");
        // Totals run across all zones; the value limit counts width() per node, so 1000 nodes with
        // two columns are 5000 values.
        c->total_nodes += node_count;
        c->total_elements += element_count;
        if (c->total_nodes > LUMETER_3DIO_MAX_NODES || c->total_elements > LUMETER_3DIO_MAX_ELEMENTS ||
            c->total_nodes * int64_t(c->width()) > LUMETER_3DIO_MAX_VALUES)
            return c->fail("the mesh is too large");
        staged_zone z;
        z.name = name ? name : "";
        z.node_count = node_count;
        // Grid sizes are zeroed for element zones because commit picks the zone kind by ni > 0.
        // Corners are zeroed when a zone has no elements, so zone_complete then expects an empty
        // connectivity.
        z.ni = grid ? ni : 0;
        z.nj = grid ? nj : 0;
        z.element_count = element_count;
        z.corners = element_count > 0 ? corners : 0;
        // Nothing is reserved from the announced sizes: memory grows with
        // what the file really holds, so a short file claiming a huge zone
        // costs nothing.
        c->zones.push_back(std::move(z));
        return true;
    });
}

int32_t host_nodes(void* context, const double* rows, int32_t count) {
    auto* c = static_cast<read_context*>(context);
    return guarded(c, [&] {
        if (c->zones.empty() || !rows || count <= 0) return c->fail("nodes handed over out of order");
        staged_zone& z = c->zones.back();
        const size_t have = z.rows.size() / c->width();
        // Nodes may come in several batches, but never after elements and never beyond the
        // announced count.
        if (!z.connectivity.empty() || int64_t(have) + count > z.node_count)
            return c->fail("nodes handed over out of order");
        z.rows.insert(z.rows.end(), rows, rows + size_t(count) * c->width());
        return true;
    });
}

int32_t host_elements(void* context, const int32_t* corners, int32_t count) {
    auto* c = static_cast<read_context*>(context);
    return guarded(c, [&] {
        if (c->zones.empty() || !corners || count <= 0) return c->fail("elements handed over out of order");
        staged_zone& z = c->zones.back();
        // Number of corner indices in this batch.
        const size_t n = size_t(count) * size_t(z.corners);
        // Elements are accepted only once every node of the zone has arrived. max(..., 1) avoids
        // dividing by zero in a zone without corners; its element_count of 0 then rejects any
        // batch.
        if (z.rows.size() != size_t(z.node_count) * c->width() ||
            int64_t(z.connectivity.size() / size_t(std::max(z.corners, 1))) + count > z.element_count)
            return c->fail("elements handed over out of order");
        // Every index is checked before anything is copied, so a bad batch adds nothing.
        for (size_t i = 0; i < n; ++i)
            if (corners[i] < 0 || corners[i] >= z.node_count) return c->fail("an element names a node out of its zone");
        z.connectivity.insert(z.connectivity.end(), corners, corners + n);
        return true;
    });
}

void host_report(void* context, int32_t level, const char* text) {
    auto* c = static_cast<read_context*>(context);
    // Nothing may unwind through a module: a record that cannot be made is lost.
    try {
        // Any level the module sends is clamped into the log's range.
        log_text(std::clamp(level, int32_t(log_critical), int32_t(log_debug)),
                 std::string(c->module) + ": " + *c->file + ": " + (text ? text : ""));
    } catch (...) {
    }
}

// Reads the file into a staged mesh; false (logged) when it cannot.
bool stage(const std::string& file, read_context& context) {
    const std::string ext = vek::file_extension(file);
    // false asks for a reader; write_field asks with true for a writer.
    const lumeter_3dio_module* table = vek::get_3dio().find(ext, false);
    if (!table) {
        log_text(log_warning, "mesh file " + file + ": no plug-in reads files of this type");
        return false;
    }
    // A pipe or a device would hold the reader forever; a folder is no mesh.
    if (!vek::is_regular_file(file)) {
        log_text(log_warning, "mesh file " + file + ": not a readable file");
        return false;
    }
    // Messages from here on name the plug-in; read_mesh starts the name empty.
    context.module = table->name;
    const lumeter_3dio_host host{&context, host_columns, host_zone, host_nodes, host_elements, host_report};
    const int32_t ok = vek::call_module(std::string(table->name) + ": " + file + ": ",
                                   [&] { return table->read(file.c_str(), ext.c_str(), &host); });
    // The module's own success is not enough: a rejected callback, missing columns or a short last
    // zone also reject the file.
    if (!ok || context.failed || !context.columns_given || !context.zone_complete()) {
        log_text(log_warning, std::string(table->name) + ": " + file + ": cannot read the mesh");
        return false;
    }
    return true;
}

// Moves the staged mesh into the container, replacing what it held.
void commit(const read_context& c, vek::field_mesh& mesh, const vek::mesh_features<double>& f) {
    // Columns and zones are cleared before the new zone count is set.
    mesh.delete_columns();
    mesh.set_zone_count(0);
    mesh.set_zone_count(int(c.zones.size()));
    std::vector<vek::value_column*> columns;
    for (const std::string& name : c.columns) {
        // The new columns are the last columns.size() entries of mesh.columns, which the index in
        // the loop below relies on.
        columns.push_back(vek::new_value_column(mesh));
        columns.back()->set_name(name);
    }
    const size_t width = c.width();
    for (size_t zi = 0; zi < c.zones.size(); ++zi) {
        const staged_zone& z = c.zones[zi];
        vek::field_block<vek::vec3d>& block = mesh.nodes[zi];
        block.name = z.name;
        // A zone with no nodes gets no array.
        if (z.node_count > 0) {
            block.data = new vek::vec3d[size_t(z.node_count)];
            block.count = z.node_count;
        }
        for (int32_t k = 0; k < z.node_count; ++k) {
            const double* row = &z.rows[size_t(k) * width];
            // Each axis is raw * scale + offset: with scale 2 and offset 1, x = 3 becomes 7.
            block.data[k] = vek::vec3d(row[0] * f.scale_x + f.offset_x, row[1] * f.scale_y + f.offset_y,
                                       row[2] * f.scale_z + f.offset_z);
        }
        if (z.ni > 0)
            mesh.zones[zi] = new vek::grid_zone(z.ni, z.nj);
        else
            mesh.zones[zi] = new vek::element_zone(z.corners, z.connectivity);
        for (size_t ci = 0; ci < columns.size(); ++ci) {
            // With five columns in the mesh, two of them new, ci = 0 addresses column 3; its
            // values come from offset 3 + ci of each row.
            mesh.fit_column(int(mesh.columns.size() - columns.size() + ci), int(zi));
            double* values = columns[ci]->blocks[zi].data;
            for (int32_t k = 0; k < z.node_count; ++k) values[k] = z.rows[size_t(k) * width + 3 + ci];
        }
    }
}

bool read_mesh(vek::field_mesh& mesh, const std::string& file, const vek::mesh_features<double>& features) {
    // An empty name fails without a log record.
    if (file.empty()) return false;
    read_context context{"", &file};
    if (!stage(file, context)) return false;
    try {
        commit(context, mesh, features);
    } catch (...) {
        mesh.delete_columns();
        mesh.set_zone_count(0);
        log_text(log_warning, "mesh file " + file + ": no memory for the mesh");
        return false;
    }
    return true;
}

// The value columns that a field file carries.
std::vector<const vek::value_column*> value_columns(const vek::field_mesh& mesh) {
    std::vector<const vek::value_column*> out;
    for (const vek::field_column* c : mesh.columns)
        if (c->name().compare(0, 2, "$_") != 0)
            if (const auto* v = dynamic_cast<const vek::value_column*>(c)) out.push_back(v);
    return out;
}

}  // namespace

bool read_field(vek::field_data<double>& field, const std::string& file) {
    // Reads with default-constructed features.
    return read_mesh(field.mesh, file, vek::mesh_features<double>());
}

bool read_field(vek::field_mesh& mesh, const std::string& file, const vek::mesh_features<double>& features) {
    return read_mesh(mesh, file, features);
}

bool write_field(const vek::field_data<double>& field, const std::string& file) {
    const std::string ext = vek::file_extension(file);
    const lumeter_3dio_module* table = vek::get_3dio().find(ext, true);
    if (!table) {
        log_text(log_warning, "mesh file " + file + ": no plug-in writes files of this type");
        return false;
    }
    const std::string prefix = std::string(table->name) + ": " + file + ": ";
    const vek::field_mesh& mesh = field.mesh;
    try {
        const std::vector<const vek::value_column*> columns = value_columns(mesh);
        std::vector<const char*> names;
        // These pointers refer to the columns' own names and are used while those columns are held
        // in columns.
        for (const auto* c : columns) names.push_back(c->name().c_str());
        const size_t width = 3 + columns.size();
        const int zone_count = mesh.zone_count();
        // The outer vectors are sized once, so the inner buffers stay in place while the module
        // reads them through the zone records.
        std::vector<std::vector<double>> rows(static_cast<size_t>(zone_count));
        std::vector<std::vector<int32_t>> connectivity(static_cast<size_t>(zone_count));
        std::vector<lumeter_3dio_zone> zones(static_cast<size_t>(zone_count));
        for (int zi = 0; zi < zone_count; ++zi) {
            const vek::field_block<vek::vec3d>& block = mesh.nodes[size_t(zi)];
            // A zone without data is written with zero nodes.
            const int32_t n = block.data ? block.count : 0;
            lumeter_3dio_zone& z = zones[size_t(zi)];
            z = lumeter_3dio_zone{block.name.c_str(), n, 0, 0, 0, 0, nullptr, nullptr};
            std::vector<double>& r = rows[size_t(zi)];
            // Zero-filled first: where a column lacks this zone or this node, its value stays 0.
            r.assign(size_t(n) * width, 0.0);
            for (int32_t k = 0; k < n; ++k) {
                r[size_t(k) * width] = block.data[k].x;
                r[size_t(k) * width + 1] = block.data[k].y;
                r[size_t(k) * width + 2] = block.data[k].z;
                for (size_t ci = 0; ci < columns.size(); ++ci)
                    if (columns[ci]->has_block(zi) && k < columns[ci]->blocks[size_t(zi)].count)
                        r[size_t(k) * width + 3 + ci] = columns[ci]->blocks[size_t(zi)].data[k];
            }
            z.rows = r.data();
            const vek::zone_object* object = size_t(zi) < mesh.zones.size() ? mesh.zones[size_t(zi)] : nullptr;
            int ni = 0, nj = 0, count = 0, corners = 0;
            if (object && object->grid()) {
                object->grid()->dimensions(ni, nj);
                // The grid shape is passed only if it matches the node count; otherwise the zone
                // goes out as bare nodes.
                if (ni > 0 && nj > 0 && int64_t(ni) * nj == n) {
                    z.ni = ni;
                    z.nj = nj;
                }
            } else if (object && object->elements()) {
                object->elements()->dimensions(count, corners);
                // Element zones with other than 3 or 4 corners are written without connectivity.
                if (count > 0 && (corners == 3 || corners == 4)) {
                    std::vector<int32_t>& c = connectivity[size_t(zi)];
                    for (int e = 0; e < count; ++e)
                        for (int k = 0; k < corners; ++k) {
                            const int node = object->elements()->node_index(e, k);
                            // A single bad index stops the whole write before any file is touched.
                            if (node < 0 || node >= n) {
                                log_text(log_warning, prefix + "an element names a node out of its zone");
                                return false;
                            }
                            c.push_back(node);
                        }
                    z.element_count = count;
                    z.corners = corners;
                    z.connectivity = c.data();
                }
            }
        }
        read_context context{table->name, &file};
        // Only host_report is set: a write delivers no mesh back through the callbacks.
        const lumeter_3dio_host host{&context, nullptr, nullptr, nullptr, nullptr, host_report};
        const bool ok = vek::replace_file(file, prefix, [&](const std::string& temp) {
            return vek::call_module(prefix, [&] {
                       return table->write(temp.c_str(), ext.c_str(), int32_t(columns.size()), names.data(), zone_count,
                                           zones.data(), &host);
                   }) != 0;
        });
        if (!ok) log_text(log_warning, prefix + "the mesh was not written");
        return ok;
    } catch (const std::bad_alloc&) {
        log_text(log_warning, prefix + "no memory to write the mesh");
        return false;
    }
}

bool mesh_is_present(const vek::field_data<double>& field) {
    for (int z = 0; z < field.mesh.zone_count(); ++z)
        if (field.mesh.node_count(z) > 0) return true;
    return false;
}

bool field_is_present(const vek::field_data<double>& field) {
    // Both a zone with nodes and at least one data column are required.
    return mesh_is_present(field) && field.mesh.count_data_columns() > 0;
}
