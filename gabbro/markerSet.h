// Markers: reference points on an image or on a model's surface, and the
// named set of them that an image carries. The set's editing operations live
// here; reading and writing marker files is the marker-files unit's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_new.h"

namespace vek {

struct marker {
    double x = 0;        // first coordinate (image column for image markers)
    double y = 0;        // second coordinate (image row)
    double z = 0;        // third coordinate (geometry markers; 0 on images)
    double f = 0;        // function value at the marker
    bool active = false; // takes part in matching and computations
    int32_t id = 0;      // the marker's number, 1-based
};

class markerSet : public namedObject {
public:
    std::vector<marker> markers;  // in file order
    std::string f_name;           // name of the function stored in f
    std::string length_unit;      // unit of the coordinates; empty when none
    bool has_x = false;           // which coordinates the set carries
    bool has_y = false;
    bool has_z = false;
    bool has_f = false;

    markerSet() = default;
    // Copies are deep (a value record); `assign` copies all but the name.
    markerSet(const markerSet&) = default;
    markerSet& operator=(const markerSet&) = default;

    // No markers, no flags, no f name or unit; the name stays.
    void clear() {
        markers.clear();
        f_name.clear();
        length_unit.clear();
        has_x = has_y = has_z = has_f = false;
    }

    // Markers, flags, f name and unit of other; not the name.
    markerSet& assign(const markerSet& other) {
        if (this == &other) return *this;
        markers = other.markers;
        f_name = other.f_name;
        length_unit = other.length_unit;
        has_x = other.has_x;
        has_y = other.has_y;
        has_z = other.has_z;
        has_f = other.has_f;
        return *this;
    }

    // Appends m; an id of 0 becomes the largest id in the set plus one.
    // Returns the number of markers.
    int add(marker m) {
        if (m.id == 0) {
            int32_t largest = 0;
            for (const marker& k : markers) largest = std::max(largest, k.id);
            m.id = largest + 1;
        }
        markers.push_back(m);
        return count();
    }

    // A marker with all four coordinates: sets the four flags.
    int add(double x, double y, double z, double f, bool active, int id) {
        has_x = has_y = has_z = has_f = true;
        return add(marker{x, y, z, f, active, id});
    }

    // An image marker at (x, y): sets the x and y flags.
    int add(double x, double y, int active, int id) {
        has_x = has_y = true;
        return add(marker{x, y, 0, 0, active != 0, id});
    }

    // Erases the marker at index (nothing for an index outside the set);
    // the last marker gone, the set forgets its flags, f name and unit.
    int remove(int index) {
        if (index < 0 || index >= count()) return count();
        markers.erase(markers.begin() + index);
        if (markers.empty()) clear();
        return count();
    }

    // n markers at 0, not active, ids 1 to n.
    int resize(int n) {
        n = std::max(n, 0);
        markers.assign(static_cast<std::size_t>(n), marker{});
        for (int i = 0; i < n; ++i) markers[static_cast<std::size_t>(i)].id = i + 1;
        return n;
    }

    // No range test: callers keep index below count().
    marker& at(int index) { return markers[static_cast<std::size_t>(index)]; }
    const marker& at(int index) const { return markers[static_cast<std::size_t>(index)]; }
    int count() const { return static_cast<int>(markers.size()); }
};

}  // namespace vek
