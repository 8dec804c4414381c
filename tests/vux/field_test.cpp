/*
 * Checks the in-memory field structures: vec3d arithmetic, field_mesh with its per-zone nodes and
 * zones arrays and columns holding one block slot per zone, column copies and block appends,
 * element zones, and the defaults that field_data::clear and field_style::reset restore.
 * make_zones is the shared setup: it sizes the mesh, then fills each zone's node array and
 * grid_zone object, which the mesh deletes when it shrinks or is cleared.
 */
#include "field.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using vek::field_mesh;
using vek::vec3d;

// A container of n zones, each with a grid zone object and `nodes` nodes.
void make_zones(field_mesh& m, int n, int nodes = 4) {
    // set_zone_count sizes the arrays first, so each slot exists before node data and a zone
    // object are put into it.
    m.set_zone_count(n);
    for (int z = 0; z < n; ++z) {
        m.nodes[size_t(z)].data = new vec3d[size_t(nodes)];
        m.nodes[size_t(z)].count = nodes;
        m.zones[size_t(z)] = new vek::grid_zone(nodes, 1);
    }
}

TEST(xyzVec, Operations) {
    vec3d a(1, 2, 3), b(4, 5, 6);
    // (1,2,3)×(4,5,6) = (2·6−3·5, 3·4−1·6, 1·5−2·4) = (−3, 6, −3).
    vec3d c = vek::cross(a, b);
    EXPECT_EQ(c.x, -3);
    EXPECT_EQ(c.y, 6);
    EXPECT_EQ(c.z, -3);
    a += b;
    EXPECT_EQ(a.z, 9);
    vec3d d = b - vec3d(1, 1, 1);
    EXPECT_EQ(d.y, 4);
    EXPECT_EQ(vek::norm(vec3d(3, 0, 4)), 5);
    // A 3-0-4 vector has length 5, so its unit vector is (0.6, 0, 0.8); the zero vector normalizes
    // to zero rather than to the NaN of 0/0.
    vec3d n = vek::normalize(vec3d(3, 0, 4));
    EXPECT_DOUBLE_EQ(n.x, 0.6);
    EXPECT_DOUBLE_EQ(n.z, 0.8);
    vec3d zero = vek::normalize(vec3d());
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    EXPECT_EQ(zero.z, 0);
    d = d;
    d.clear();
    EXPECT_EQ(d.y, 0);
}

TEST(FieldMaster, ReserveZoneGrowsEveryColumn) {
    field_mesh m;
    make_zones(m, 2);
    auto* sel = vek::new_column(m);
    auto* normals = vek::new_column2(m);
    // fit_column gives column 0 (sel) a block for zone 1 only; normals gets none.
    m.fit_column(0, 1);
    EXPECT_TRUE(sel->has_block(1));
    EXPECT_FALSE(sel->has_block(0));
    // Reserving index 4 makes the count 5, not 4 more than 2; the three new slots get a null zone
    // and no block in every column.
    m.reserve_zone(4);
    EXPECT_EQ(m.zone_count(), 5);
    EXPECT_EQ(sel->blocks.size(), 5u);
    EXPECT_EQ(normals->blocks.size(), 5u);
    for (int z = 2; z < 5; ++z) {
        EXPECT_FALSE(sel->has_block(z));
        EXPECT_EQ(m.zones[size_t(z)], nullptr);
    }
    EXPECT_THROW(m.reserve_zone(-1), vek::IndexError);
}

TEST(FieldMaster, ShrinkDeletesZonesAndBlocks) {
    field_mesh m;
    make_zones(m, 3);
    auto* values = vek::new_value_column(m);
    for (int z = 0; z < 3; ++z) m.fit_column(0, z);
    // Shrinking from 3 zones to 1 drops zones 1 and 2 and their blocks in every column; zone 0's
    // block stays.
    m.set_zone_count(1);
    EXPECT_EQ(m.zone_count(), 1);
    EXPECT_EQ(m.zones.size(), 1u);
    EXPECT_EQ(values->blocks.size(), 1u);
    EXPECT_TRUE(values->has_block(0));
}

TEST(FieldMaster, CountFindAndGetZone) {
    field_mesh m;
    for (const char* name : {"$_N", "$_selection", "Cp"}) vek::new_column(m)->set_name(name);
    // Only "Cp" counts, and only once a zone exists; the two "$_" columns never count.
    EXPECT_EQ(m.count_data_columns(), 0);  // no zone
    make_zones(m, 1);
    EXPECT_EQ(m.count_data_columns(), 1);
    // The name lookup is exact in case: "$_n" does not find "$_N".
    EXPECT_EQ(m.find_column("$_n"), -1);
    EXPECT_EQ(m.find_column("$_N"), 0);
    EXPECT_EQ(m.find_column("Cp"), 2);
    EXPECT_NE(m.get_zone(0)->grid(), nullptr);
    EXPECT_EQ(m.get_zone(0)->elements(), nullptr);
    // A null zone slot makes get_zone throw StateError with its message, line and code fields set;
    // indices 1 and -1, outside the one zone, throw the same type.
    delete m.zones[0];
    m.zones[0] = nullptr;
    try {
        m.get_zone(0);
        FAIL();
    } catch (const vek::StateError& e) {
        EXPECT_STREQ(e.msg, "State error!");
        EXPECT_EQ(e.line, 870);
        EXPECT_EQ(e.code, 5);
    }
    EXPECT_THROW(m.get_zone(1), vek::StateError);
    EXPECT_THROW(m.get_zone(-1), vek::StateError);
}

TEST(FieldColumn, BlocksCopiesAndErase) {
    field_mesh m;
    make_zones(m, 3);
    auto* c = vek::new_column2(m);
    c->set_name("v");
    for (int z = 0; z < 3; ++z) {
        m.fit_column(0, z);
        c->blocks[size_t(z)].data[0] = vec3d(z, 0, 0);
    }
    // The clone has its own copies of all three blocks, so erasing from c later leaves it whole
    // and its data pointers differ from c's.
    std::unique_ptr<vek::field_column> copy(c->clone(&m));
    EXPECT_EQ(copy->name(), "v");
    // Erasing shifts the later blocks down: blocks[1] now holds zone 2's data with x=2.
    c->erase_block(1);
    ASSERT_EQ(c->blocks.size(), 2u);
    EXPECT_EQ(c->blocks[1].data[0].x, 2);
    auto* typed = static_cast<vek::vector_column*>(copy.get());
    ASSERT_EQ(typed->blocks.size(), 3u);
    EXPECT_EQ(typed->blocks[1].data[0].x, 1);
    EXPECT_NE(typed->blocks[2].data, c->blocks[1].data);

    // create_empty gives a column of the same type with no name and no blocks; appending c's block
    // 1 copies the x=2 data, and node 3, never set, reads as zero.
    std::unique_ptr<vek::field_column> empty(c->create_empty(&m));
    EXPECT_EQ(empty->name(), "");
    empty->append_block_from(*c, 1);
    EXPECT_EQ(static_cast<vek::vector_column*>(empty.get())->blocks[0].data[3].x, 0);
    EXPECT_EQ(static_cast<vek::vector_column*>(empty.get())->blocks[0].data[0].x, 2);
    vek::byte_column bytes(&m);
    // Appending from a column of another type throws BadCast; freeing a slot past the end throws
    // IndexError, while freeing slot 0 empties it but keeps it in the list.
    EXPECT_THROW(bytes.append_block_from(*c, 0), vek::BadCast);
    EXPECT_THROW(c->free_block(7), vek::IndexError);
    c->free_block(0);
    EXPECT_FALSE(c->has_block(0));
    c->append_block(2);
    EXPECT_TRUE(c->has_block(2));
}

// A zone's block duplicated within its own column: the copy is of the block
// as it was, even when the column's block list has to grow for it.
TEST(FieldColumn, AppendBlockFromItselfCopiesTheBlockAsItWas) {
    struct append_case {
        int zones;   // blocks before the append
        int source;  // the zone copied
    };
    // {1, 0} covers a column with a single block, and {8, 5} a source in the middle.
    const append_case cases[] = {{1, 0}, {3, 0}, {3, 2}, {8, 5}};
    for (const append_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zones << " zones, zone " << c.source);
        field_mesh m;
        make_zones(m, c.zones, 5);
        auto* values = vek::new_value_column(m);
        for (int z = 0; z < c.zones; ++z) {
            m.fit_column(0, z);
            // Values 10·z+i keep zones apart: zone 5 holds 50 to 54.
            for (int i = 0; i < 5; ++i) values->blocks[size_t(z)].data[i] = 10.0 * z + i;
            values->blocks[size_t(z)].name = "zone " + std::to_string(z);
        }
        // With capacity equal to size (which shrink_to_fit allows but does not require), the
        // append has to reallocate and move the source block while it is being copied; the checks
        // below then find both the copy and the source as they were.
        values->blocks.shrink_to_fit();  // the append must move the blocks
        values->append_block_from(*values, c.source);
        ASSERT_EQ(values->blocks.size(), size_t(c.zones) + 1);
        const auto& copy = values->blocks.back();
        const auto& source = values->blocks[size_t(c.source)];
        ASSERT_EQ(copy.count, 5);
        EXPECT_NE(copy.data, source.data);
        EXPECT_EQ(copy.name, "zone " + std::to_string(c.source));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(copy.data[i], 10.0 * c.source + i);
            EXPECT_EQ(source.data[i], 10.0 * c.source + i);
        }
    }
}

TEST(FieldMaster, ElementZone) {
    // Six indices at three corners each give two elements; element 1, corner 2 is the sixth index,
    // 3.
    vek::element_zone z(3, {0, 1, 2, 2, 1, 3});
    ASSERT_NE(z.elements(), nullptr);
    EXPECT_EQ(z.grid(), nullptr);
    int count = 0, corners = 0;
    z.elements()->dimensions(count, corners);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(corners, 3);
    EXPECT_EQ(z.elements()->node_index(1, 2), 3);
}

TEST(field_data, ClearResetsEverything) {
    vek::field_data<double> f;
    make_zones(f.mesh, 2);
    make_zones(f.base_mesh, 1);
    vek::new_column(f.mesh)->set_name("Cp");
    f.values.unit = "bar";
    f.features.length_unit = "mm";
    f.features.scale_y = 3;
    f.features.reserved = 7;
    f.geometry_markers = new vek::markerSet;
    f.image_markers = new vek::markerSet;
    f.base_geometry_markers = new vek::markerSet;
    f.extra = new vek::field_extra;
    f.extra_count = 3;
    f.view.matrix[1] = 5;
    f.view.near_plane = 2;
    f.style("x");
    f.file_name = "a.lmf";
    // clear resets units and scales to their defaults but keeps features.reserved at 7, deletes
    // and nulls the four owned pointers, and puts matrix[1] back to 0 and matrix[5] to 1.
    f.clear();
    EXPECT_EQ(f.mesh.zone_count(), 0);
    EXPECT_TRUE(f.mesh.columns.empty());
    EXPECT_EQ(f.base_mesh.zone_count(), 0);
    EXPECT_EQ(f.values.unit, "Pa");
    EXPECT_EQ(f.values.scale, 1.0);
    EXPECT_EQ(f.features.length_unit, "m");
    EXPECT_EQ(f.features.scale_y, 1.0);
    EXPECT_EQ(f.features.reserved, 7);
    EXPECT_EQ(f.geometry_markers, nullptr);
    EXPECT_EQ(f.image_markers, nullptr);
    EXPECT_EQ(f.base_geometry_markers, nullptr);
    EXPECT_EQ(f.extra, nullptr);
    EXPECT_EQ(f.extra_count, 0);
    EXPECT_EQ(f.view.matrix[1], 0);
    EXPECT_EQ(f.view.matrix[5], 1);
    EXPECT_EQ(f.view.near_plane, 0.1);
    EXPECT_EQ(f.view.angle, 30.0);
    EXPECT_TRUE(f.styles.empty());
    EXPECT_TRUE(f.file_name.empty());
    // The pointers are already null, so a second clear has nothing to free.
    f.clear();  // nothing left to delete
}

TEST(field_style, DefaultsAndLookUp) {
    vek::field_data<double> f;
    // The base style's defaults are checked here; a name with no style of its own, such as "Cp",
    // gets the base style back.
    vek::field_style& s = f.style(vek::base_field_name());
    EXPECT_EQ(s.name, "*Base*");
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(s.colour[0], 0.5);
    EXPECT_EQ(s.colour[3], 1.0);
    EXPECT_EQ(s.palette.name, "rainbow.lut");
    EXPECT_EQ(s.palette.colours.size(), 128u);
    EXPECT_EQ(f.style("Cp").name, "*Base*");
    s.palette.resize(3);
    s.flag = 0;
    // The copy takes the 3-colour palette; reset then brings back the 128 colours, flag 1 and
    // palette scale 0.
    vek::field_style copy(s);
    EXPECT_EQ(copy.palette.colours.size(), 3u);
    copy.reset();
    EXPECT_EQ(copy.flag, 1);
    EXPECT_EQ(copy.palette.colours.size(), 128u);
    EXPECT_EQ(copy.palette.scale, 0.0);
}

}  // namespace
