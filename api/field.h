// Meshes and fields on a model's surface: the three-component vector, the
// multi-zone container with the node coordinates of every zone, the zones'
// topology objects and named per-node columns, and the field record that the
// project functions fill and the mesh and field file plug-ins read and write.
//
// Vocabulary: a zone is one block of the mesh (a structured grid or a set of
// elements); a node is one point of a zone; a column holds one value per node
// of every zone, stored zone by zone. Columns whose name begins with "$_" are
// the system's own ("$_N" node normals, "$_selection" one byte per node); all
// others hold field values.
//
// The inline members are the project library's; the containers' constructors,
// their remaining virtual members and the zone objects are the data-services
// layer's (gabbro/field.cpp). Index faults throw vek::IndexError, an absent
// zone object vek::StateError; both log their warning record.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lutPalette.h"
#include "markerSet.h"
#include "vek_errors.h"

namespace vek {

// Throw sites of this header.
constexpr const char* field_unit = "field";
constexpr int field_line_reserve_zone = 643;
constexpr int field_line_get_zone = 870;
constexpr int field_line_column = 655;  // a zone index out of a column's blocks, or columns of different kinds

template <class T>
class xyzVec {
public:
    T x = 0;
    T y = 0;
    T z = 0;

    xyzVec() = default;
    xyzVec(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    xyzVec(const xyzVec&) = default;
    xyzVec& operator=(const xyzVec& other) {
        if (this != &other) {
            x = other.x;
            y = other.y;
            z = other.z;
        }
        return *this;
    }
    virtual ~xyzVec() = default;

    void clear() { x = y = z = 0; }
    xyzVec& operator+=(const xyzVec& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    friend xyzVec operator-(const xyzVec& a, const xyzVec& b) { return xyzVec(a.x - b.x, a.y - b.y, a.z - b.z); }
};

template <class T>
xyzVec<T> cross(const xyzVec<T>& a, const xyzVec<T>& b) {
    return xyzVec<T>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

template <class T>
T norm(const xyzVec<T>& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// v divided by its length; a zero vector (inverse length not finite) is
// returned unchanged.
template <class T>
xyzVec<T> normalize(const xyzVec<T>& v) {
    const T d = T(1) / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!std::isfinite(d)) return v;
    return xyzVec<T>(v.x * d, v.y * d, v.z * d);
}

using vec3d = xyzVec<double>;

// One zone's array. The record does not own data: the column or container
// that holds it frees the array.
template <class T>
struct field_block {
    T* data = nullptr;
    int32_t count = 0;
    std::string name;
};

template <class V>
class FieldMaster;
using field_mesh = FieldMaster<vec3d>;

// A named per-node column, one block per zone, owned by a container.
class field_column {
public:
    field_column(field_mesh* owner_) : owner(owner_) {}
    field_column(const field_column&) = delete;
    field_column& operator=(const field_column&) = delete;
    virtual ~field_column() = default;

    // Frees the zone's array and makes a new one of n elements.
    virtual void resize_block(int zone, int n) = 0;
    // Keeps n blocks: the arrays of removed blocks freed, empty ones appended.
    virtual void set_block_count(int n) = 0;
    virtual const std::string& name() const { return name_; }
    virtual void set_name(const std::string& text) { name_ = text; }
    // A new column of this kind with this name and full copies of every
    // block, not registered in any container.
    virtual field_column* clone(field_mesh* container) const = 0;
    // A new column of this kind without name or blocks, not registered.
    virtual field_column* create_empty(field_mesh* container) const = 0;
    // Appends a full copy of the other column's block of that zone (the
    // column must be of the same kind).
    virtual void append_block_from(const field_column& column, int zone) = 0;
    virtual void append_block(int n) = 0;
    // The zone index is in range and its block has an array.
    virtual bool has_block(int zone) const = 0;
    // resize_block, first growing the block count when the zone lies beyond.
    virtual void resize_block_grow(int zone, int n) = 0;
    virtual void free_block(int zone) = 0;
    // Frees the zone's array and removes the block; later blocks move down.
    virtual void erase_block(int zone) = 0;

    field_mesh* owner;

private:
    std::string name_;
};

template <class T>
class typed_column : public field_column {
public:
    std::vector<field_block<T>> blocks;

    explicit typed_column(field_mesh* owner_) : field_column(owner_) {}
    ~typed_column() override {
        for (field_block<T>& b : blocks) release(b);
    }

    void resize_block(int zone, int n) override {
        field_block<T>& b = block(zone);
        release(b);
        if (n > 0) {
            b.data = new T[size_t(n)]();
            b.count = n;
        }
    }
    void set_block_count(int n) override {
        if (n < 0) n = 0;
        while (blocks.size() > size_t(n)) {
            release(blocks.back());
            blocks.pop_back();
        }
        blocks.resize(size_t(n));
    }
    field_column* clone(field_mesh* container) const override {
        auto* c = new typed_column(container);
        c->set_name(name());
        c->blocks.resize(blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) copy_block(c->blocks[i], blocks[i]);
        return c;
    }
    field_column* create_empty(field_mesh* container) const override { return new typed_column(container); }
    void append_block_from(const field_column& column, int zone) override {
        const auto* other = dynamic_cast<const typed_column*>(&column);
        if (!other) throw BadCast(field_unit, field_line_column, "Bad cast!");
        // The copy is made before the vector grows: the source may be one
        // of this column's own blocks.
        field_block<T> copy;
        copy_block(copy, other->block(zone));
        try {
            blocks.push_back(std::move(copy));
        } catch (...) {
            release(copy);
            throw;
        }
    }
    void append_block(int n) override {
        blocks.emplace_back();
        resize_block(int(blocks.size()) - 1, n);
    }
    bool has_block(int zone) const override {
        return zone >= 0 && size_t(zone) < blocks.size() && blocks[size_t(zone)].data != nullptr;
    }
    void resize_block_grow(int zone, int n) override {
        if (zone >= 0 && size_t(zone) >= blocks.size()) set_block_count(zone + 1);
        resize_block(zone, n);
    }
    void free_block(int zone) override { release(block(zone)); }
    void erase_block(int zone) override {
        release(block(zone));
        blocks.erase(blocks.begin() + zone);
    }

    field_block<T>& block(int zone) {
        if (zone < 0 || size_t(zone) >= blocks.size()) throw IndexError(field_unit, field_line_column, "Index error!");
        return blocks[size_t(zone)];
    }
    const field_block<T>& block(int zone) const { return const_cast<typed_column*>(this)->block(zone); }

private:
    static void release(field_block<T>& b) {
        delete[] b.data;
        b.data = nullptr;
        b.count = 0;
    }
    static void copy_block(field_block<T>& target, const field_block<T>& source) {
        release(target);
        if (source.data && source.count > 0) {
            target.data = new T[size_t(source.count)];
            for (int32_t i = 0; i < source.count; ++i) target.data[i] = source.data[i];
            target.count = source.count;
        }
        target.name = source.name;
    }
};

using byte_column = typed_column<uint8_t>;
using vector_column = typed_column<vec3d>;
using value_column = typed_column<double>;

// A structured zone's grid part: ni x nj nodes, node (i, j) at i + j * ni.
class zone_grid {
public:
    virtual ~zone_grid() = default;
    virtual void dimensions(int& ni, int& nj) const = 0;
    virtual int node_index(int i, int j) const = 0;
};

// An element zone's element part: elements of the same number of corners,
// each corner a node index of the zone.
class zone_elements {
public:
    virtual ~zone_elements() = default;
    virtual void dimensions(int& element_count, int& corners) const = 0;
    virtual int node_index(int element, int corner) const = 0;
};

// The topology of one zone.
class zone_object {
public:
    virtual ~zone_object();
    virtual const zone_grid* grid() const;          // null when not a structured grid
    virtual const zone_elements* elements() const;  // null when the zone has no elements
};

class grid_zone : public zone_object, public zone_grid {
public:
    grid_zone(int ni, int nj);
    const zone_grid* grid() const override;
    void dimensions(int& ni, int& nj) const override;
    int node_index(int i, int j) const override;

private:
    int ni_;
    int nj_;
};

class element_zone : public zone_object, public zone_elements {
public:
    // corners per element; connectivity: element_count * corners node indices.
    element_zone(int corners, std::vector<int32_t> connectivity);
    const zone_elements* elements() const override;
    void dimensions(int& element_count, int& corners) const override;
    int node_index(int element, int corner) const override;

private:
    int corners_;
    std::vector<int32_t> connectivity_;
};

template <class V>
class FieldMaster {
public:
    std::vector<field_block<V>> nodes;  // node coordinates, one block per zone
    std::vector<field_column*> columns;  // owned
    std::vector<zone_object*> zones;     // owned, one per zone; entries may be null

    FieldMaster();
    FieldMaster(const FieldMaster&) = delete;
    FieldMaster& operator=(const FieldMaster&) = delete;
    virtual ~FieldMaster();

    virtual int zone_count() const;
    virtual int node_count(int zone) const;

    int count_data_columns() const {
        if (zone_count() == 0) return 0;
        int n = 0;
        for (const field_column* c : columns)
            if (c->name().compare(0, 2, "$_") != 0) ++n;
        return n;
    }
    int find_column(const std::string& name) const {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i]->name() == name) return int(i);
        return -1;
    }
    zone_object* get_zone(int zone) const {
        if (zone < 0 || size_t(zone) >= zones.size() || !zones[size_t(zone)])
            throw StateError(field_unit, field_line_get_zone, "State error!", 5);
        return zones[size_t(zone)];
    }
    void set_zone_count(int n) {
        if (n < 0) n = 0;
        while (nodes.size() > size_t(n)) {
            delete[] nodes.back().data;
            nodes.pop_back();
        }
        nodes.resize(size_t(n));
        for (size_t i = size_t(n); i < zones.size(); ++i) delete zones[i];
        zones.resize(size_t(n), nullptr);
        for (field_column* c : columns) c->set_block_count(n);
    }
    void reserve_zone(int zone) {
        if (zone < 0) throw IndexError(field_unit, field_line_reserve_zone, "Index error!", 1);
        if (zone >= zone_count()) set_zone_count(zone + 1);
    }
    void add_column(field_column* column) {
        columns.push_back(column);
        column->set_block_count(zone_count());
    }
    void fit_column(int column, int zone) {
        reserve_zone(zone);
        columns.at(size_t(column))->resize_block_grow(zone, nodes[size_t(zone)].count);
    }
    void delete_columns() {
        for (field_column* c : columns) delete c;
        columns.clear();
    }
};

extern template class FieldMaster<vec3d>;

inline byte_column* new_column(field_mesh& container) {
    auto* c = new byte_column(&container);
    container.add_column(c);
    return c;
}
inline vector_column* new_column2(field_mesh& container) {
    auto* c = new vector_column(&container);
    container.add_column(c);
    return c;
}
// Field values: one double per node.
inline value_column* new_value_column(field_mesh& container) {
    auto* c = new value_column(&container);
    container.add_column(c);
    return c;
}

// Units and scale of the field values.
struct value_features {
    std::string unit = "Pa";
    double scale = 1.0;
    double reserved[3] = {0, 0, 0};
};

// Units and placement of the geometry: a read mesh's coordinates are scaled,
// then offset (x' = x * scale_x + offset_x).
template <class T>
struct mesh_features {
    std::string length_unit = "m";
    T scale_x = 1, scale_y = 1, scale_z = 1;
    int64_t reserved = 0;
    T offset_x = 0, offset_y = 0, offset_z = 0;
};

struct view_settings {
    double position[4] = {0, 0, 0, 0};
    double near_plane = 0.1;
    double far_plane = 10.0;
    double angle = 30.0;
    double rotation[3] = {0, 0, 0};
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    void reset() {
        *this = view_settings();
    }
};

// The name of the default display style.
inline std::string base_field_name() { return "*Base*"; }

class field_style {
public:
    std::string name;
    int32_t flag = 1;
    double colour[4] = {1, 1, 1, 1};
    int32_t mode[2] = {0, 0};
    std::string text;
    double limits[2] = {0, 0};
    lutPalette palette;

    field_style() { reset(); }
    field_style(const field_style&) = default;
    field_style& operator=(const field_style&) = default;
    virtual ~field_style() = default;

    void reset() {
        name = base_field_name();
        colour[0] = colour[1] = colour[2] = 0.5;
        colour[3] = 1.0;
        flag = 1;
        mode[0] = mode[1] = 0;
        text.clear();
        limits[0] = limits[1] = 0;
        palette = lutPalette();
    }
};

// A further object of the host that a field record owns.
class field_extra {
public:
    virtual ~field_extra() = default;
};

template <class T>
class field_data {
public:
    std::string file_name;  // the mesh or field file last read into it
    FieldMaster<xyzVec<T>> mesh;
    value_features values;
    mesh_features<T> features;
    std::string second_name;
    view_settings view;
    std::map<std::string, field_style> styles;
    markerSet* geometry_markers = nullptr;  // owned
    field_extra* extra = nullptr;           // owned
    int32_t extra_count = 0;
    markerSet* image_markers = nullptr;  // owned
    FieldMaster<xyzVec<T>> base_mesh;    // wind-on geometry
    markerSet* base_geometry_markers = nullptr;  // owned
    bool active = false;  // the host works on this field

    field_data() { clear(); }
    field_data(const field_data&) = delete;
    field_data& operator=(const field_data&) = delete;
    ~field_data() { clear(); }

    void clear() {
        mesh.set_zone_count(0);
        mesh.delete_columns();
        base_mesh.set_zone_count(0);
        base_mesh.delete_columns();
        file_name.clear();
        second_name.clear();
        values.unit = "Pa";
        values.scale = 1.0;
        values.reserved[0] = values.reserved[1] = values.reserved[2] = 0;
        features.length_unit = "m";
        features.scale_x = features.scale_y = features.scale_z = 1;
        features.offset_x = features.offset_y = features.offset_z = 0;
        view.reset();
        delete geometry_markers;
        geometry_markers = nullptr;
        delete extra;
        extra = nullptr;
        extra_count = 0;
        delete image_markers;
        image_markers = nullptr;
        delete base_geometry_markers;
        base_geometry_markers = nullptr;
        styles.clear();
    }

    // The style of that name, created when absent.
    field_style& style(const std::string& name) { return styles[name]; }
};

}  // namespace vek
