// The data-services layer's side of the field header: the containers'
// constructors and virtual members, and the zone objects its readers make.
#include "field.h"

#include <utility>

namespace vek {

// The base answers null to both views; grid_zone and element_zone each return themselves for their
// own kind, so a caller tells the kinds apart by which pointer is non-null.
zone_object::~zone_object() = default;
const zone_grid* zone_object::grid() const { return nullptr; }
const zone_elements* zone_object::elements() const { return nullptr; }

grid_zone::grid_zone(int ni, int nj) : ni_(ni), nj_(nj) {}
const zone_grid* grid_zone::grid() const { return this; }
void grid_zone::dimensions(int& ni, int& nj) const {
    ni = ni_;
    nj = nj_;
}
// Nodes are numbered row by row with i running fastest: in a grid of ni=4, node (1,2) is 1 + 2*4 =
// 9.
int grid_zone::node_index(int i, int j) const { return i + j * ni_; }

element_zone::element_zone(int corners, std::vector<int32_t> connectivity)
    : corners_(corners), connectivity_(std::move(connectivity)) {}
const zone_elements* element_zone::elements() const { return this; }
void element_zone::dimensions(int& element_count, int& corners) const {
    // Whole elements only, and no division when corners is zero: 10 entries with 4 corners give 2
    // elements.
    element_count = corners_ > 0 ? int(connectivity_.size() / size_t(corners_)) : 0;
    corners = corners_;
}
int element_zone::node_index(int element, int corner) const {
    // at() throws std::out_of_range for an index past the connectivity instead of reading beyond
    // it.
    return connectivity_.at(size_t(element) * size_t(corners_) + size_t(corner));
}

template <class V>
FieldMaster<V>::FieldMaster() = default;

template <class V>
FieldMaster<V>::~FieldMaster() {
    delete_columns();
    set_zone_count(0);
}

template <class V>
int FieldMaster<V>::zone_count() const {
    return int(nodes.size());
}

template <class V>
int FieldMaster<V>::node_count(int zone) const {
    // A zone outside the range counts as having no nodes rather than failing.
    if (zone < 0 || size_t(zone) >= nodes.size()) return 0;
    return nodes[size_t(zone)].count;
}

// Explicit instantiation, so code elsewhere can link against these members for vec3d.
template class FieldMaster<vec3d>;

}  // namespace vek
