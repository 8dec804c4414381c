/*
 * Checks vek::markerSet's numbering, coordinate flags and bookkeeping through its public calls.
 * Each case builds a fresh set, adds markers with add, and reads back count, at and the has_x,
 * has_y, has_z and has_f flags. Adding with id 0 takes the largest existing id plus one. add,
 * remove and resize return the new count. Removing the final marker clears the flags, f_name and
 * length_unit, while the name survives remove, clear and assign.
 */
#include "markerSet.h"

#include <gtest/gtest.h>

namespace {

TEST(MarkerSet, NewSetIsEmpty) {
    vek::markerSet s;
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.get_name(), "");
    EXPECT_FALSE(s.has_x || s.has_y || s.has_z || s.has_f);
}

TEST(MarkerSet, IdZeroBecomesLargestPlusOne) {
    struct row {
        std::vector<int> ids;
        int expected;
    };
    // Each row gives the ids added first and the id the later id-0 marker must get; {9, 4} also
    // gives 10, so numbering follows the largest id, not the last one added.
    const row rows[] = {{{}, 1}, {{4, 9}, 10}, {{1, 2, 5}, 6}, {{9, 4}, 10}};
    for (const row& t : rows) {
        vek::markerSet s;
        for (int id : t.ids) s.add(vek::marker{0, 0, 0, 0, true, id});
        // The four-argument add returns the new count, here one more than the markers already
        // present.
        EXPECT_EQ(s.add(1.0, 2.0, 1, 0), static_cast<int>(t.ids.size()) + 1);
        EXPECT_EQ(s.at(s.count() - 1).id, t.expected);
    }
}

TEST(MarkerSet, ImageMarkerSetsXAndYOnly) {
    vek::markerSet s;
    // The third argument lands in active and the fourth in id, as the checks below read back; z
    // stays 0 and only the x and y flags are raised.
    s.add(10.5, 20.0, 0, 3);
    EXPECT_TRUE(s.has_x && s.has_y);
    EXPECT_FALSE(s.has_z || s.has_f);
    const vek::marker& m = s.at(0);
    EXPECT_EQ(m.x, 10.5);
    EXPECT_EQ(m.y, 20.0);
    EXPECT_EQ(m.z, 0.0);
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.id, 3);
}

TEST(MarkerSet, FullMarkerSetsAllFlags) {
    vek::markerSet s;
    EXPECT_EQ(s.add(1, 2, 3, 4, true, 0), 1);
    EXPECT_TRUE(s.has_x && s.has_y && s.has_z && s.has_f);
    EXPECT_EQ(s.at(0).f, 4.0);
    EXPECT_EQ(s.at(0).id, 1);
}

TEST(MarkerSet, RemovingTheLastMarkerForgetsFlagsAndTexts) {
    vek::markerSet s;
    s.set_name("a.mrk");
    s.add(1, 2, 3, 4, true, 0);
    s.add(5, 6, 7, 8, true, 0);
    s.f_name = "cp";
    s.length_unit = "m";
    EXPECT_EQ(s.remove(0), 1);
    EXPECT_EQ(s.at(0).x, 5.0);
    EXPECT_TRUE(s.has_x);
    EXPECT_EQ(s.remove(7), 1);  // outside: nothing
    // A negative index, like 7 above, leaves the set unchanged and still reports a count of 1.
    EXPECT_EQ(s.remove(-1), 1);
    EXPECT_EQ(s.remove(0), 0);
    EXPECT_FALSE(s.has_x || s.has_y || s.has_z || s.has_f);
    EXPECT_EQ(s.f_name, "");
    EXPECT_EQ(s.length_unit, "");
    EXPECT_EQ(s.get_name(), "a.mrk");
}

TEST(MarkerSet, AssignCopiesAllButTheName) {
    vek::markerSet a;
    a.set_name("a");
    a.add(1, 2, 1, 0);
    a.length_unit = "mm";
    a.f_name = "f";
    vek::markerSet b;
    b.set_name("b");
    b.assign(a);
    EXPECT_EQ(b.get_name(), "b");
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(b.length_unit, "mm");
    EXPECT_EQ(b.f_name, "f");
    EXPECT_TRUE(b.has_x && b.has_y);
}

TEST(MarkerSet, ClearKeepsTheName) {
    vek::markerSet s;
    s.set_name("n");
    s.add(1, 2, 3, 4, true, 0);
    s.clear();
    EXPECT_EQ(s.count(), 0);
    EXPECT_FALSE(s.has_x || s.has_f);
    EXPECT_EQ(s.get_name(), "n");
}

TEST(MarkerSet, ResizeNumbersInactiveMarkers) {
    vek::markerSet s;
    s.add(7, 7, 1, 0);
    // Resize renumbers and zeroes every marker, including the one already present at index 0,
    // which had x of 7.
    EXPECT_EQ(s.resize(3), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.at(i).id, i + 1);
        EXPECT_FALSE(s.at(i).active);
        EXPECT_EQ(s.at(i).x, 0.0);
    }
    // A negative size empties the set and returns 0.
    EXPECT_EQ(s.resize(-2), 0);
    EXPECT_EQ(s.count(), 0);
}

}  // namespace
