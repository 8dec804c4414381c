/*
 * Checks which mesh and field formats the chooser functions offer. A hook set in SetUp replaces
 * the file dialog, records each request's filter and mode, and answers with two fixed names unless
 * accept is false. The formats come from the 3D I/O plug-ins loaded once for the suite, and
 * offered looks for a format's own entry in the latest filter.
 */
#include "dlgFieldFile.h"

#include <gtest/gtest.h>

#include "dlgFile.h"
#include "plugin3d_manager.h"
#include "test_support.h"

namespace {

using strings = std::vector<std::string>;

class FieldChooserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The shipped module first, then the probe with one kind of zone per format.
        vek::get_3dio();
        vek::get_3dio().load("*.3dio", std::string(LUMETER_TEST_PLUGIN_DIR) + "/../test-plugins");
    }
    void SetUp() override {
        // The previous hook is saved so TearDown can restore it for other suites.
        previous_ = set_file_chooser_hook([this](const file_dialog_request& request, strings& chosen) {
            filters.push_back(request.filter);
            modes.push_back(request.mode);
            if (!accept) return false;
            chosen = {"/data/one.lmf", "/data/two.lmf"};
            return true;
        });
    }
    void TearDown() override { set_file_chooser_hook(previous_); }

    // Searches for |*.ext| so only a format's own entry counts: in a combined entry the pattern is
    // followed by ; and |*.lmf;*.lmm| does not match |*.lmf|.
    bool offered(const std::string& extension) const {
        return filters.back().find("|*." + extension + "|") != std::string::npos;
    }

    strings filters;
    std::vector<int> modes;
    bool accept = true;
    file_chooser_hook previous_;
};

TEST_F(FieldChooserTest, MeshFormats) {
    strings names{"kept"};
    // The last argument narrows the list: with false lmf, lmm, grd, tri and rdo are offered; with
    // true lmm and tri drop out.
    ASSERT_TRUE(choose_mesh_files(dlgFile::open, names, "old.lmf", false));
    EXPECT_EQ(names, (strings{"/data/one.lmf", "/data/two.lmf"}));
    EXPECT_EQ(modes.back(), dlgFile::open);
    for (const char* ext : {"lmf", "lmm", "grd", "tri", "rdo"}) EXPECT_TRUE(offered(ext)) << ext;
    choose_mesh_files(dlgFile::open, names, "", true);
    for (const char* ext : {"lmf", "grd", "rdo"}) EXPECT_TRUE(offered(ext)) << ext;
    for (const char* ext : {"lmm", "tri"}) EXPECT_FALSE(offered(ext)) << ext;
}

// Both choosers return false on cancel and leave the caller's list as it was.
TEST_F(FieldChooserTest, CancelKeepsTheList) {
    accept = false;
    strings names{"kept"};
    EXPECT_FALSE(choose_mesh_files(dlgFile::open, names, "", false));
    vek::field_mesh mesh;
    EXPECT_FALSE(choose_field_files(dlgFile::save_as, mesh, names, "", false));
    EXPECT_EQ(names, strings{"kept"});
}

TEST_F(FieldChooserTest, FieldFormatsSuitTheMesh) {
    strings names;
    vek::field_mesh grid;
    grid.reserve_zone(1);  // zone 0 stays without topology
    grid.zones[1] = new vek::grid_zone(2, 2);
    // A mesh with a grid zone gets grd but neither tri nor rdo; one with an element zone gets tri
    // but not grd, and with the flag set only lmf of those remains.
    ASSERT_TRUE(choose_field_files(dlgFile::save_as, grid, names, "", false));
    for (const char* ext : {"lmf", "lmm", "grd"}) EXPECT_TRUE(offered(ext)) << ext;
    for (const char* ext : {"tri", "rdo"}) EXPECT_FALSE(offered(ext)) << ext;

    vek::field_mesh elements;
    elements.reserve_zone(0);
    elements.zones[0] = new vek::element_zone(3, {0, 1, 2});
    choose_field_files(dlgFile::save_as, elements, names, "", false);
    for (const char* ext : {"lmf", "lmm", "tri"}) EXPECT_TRUE(offered(ext)) << ext;
    EXPECT_FALSE(offered("grd"));
    choose_field_files(dlgFile::save_as, elements, names, "", true);
    EXPECT_TRUE(offered("lmf"));
    EXPECT_FALSE(offered("lmm"));
    EXPECT_FALSE(offered("tri"));
}

}  // namespace
