/*
 * Checks the project records from vuxData.h: their defaults, what each clear or reset keeps, the
 * empty checks, and the global project reached through getter functions. The global tests share
 * one vuxData object. Tests that change it restore what they set, so that later tests see it as it
 * was at load. Pointer-to-member arrays let one loop set each file name alone and check that it
 * alone changes the result.
 */
#include "vuxData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs first in its program: nothing has touched the global project yet.
TEST(VuxDataLoad, ProjectIsInactiveAndClosedAtLoad) {
    // At load the project is not active, is empty, is single and neither paint record has its test
    // type set.
    EXPECT_FALSE(active_vux());
    EXPECT_TRUE(empty_vux());
    EXPECT_TRUE(get_vux().single);
    EXPECT_FALSE(get_paint().test_type);
    EXPECT_FALSE(get_T_paint().test_type);
}

TEST(VuxData, CameraFeaturesDefaults) {
    vek::cameraFeatures c;
    EXPECT_EQ(c.default_length_unit, "m");
    // EXPECT_EQ compares doubles exactly, so these defaults must be stored as exactly these
    // literals.
    EXPECT_EQ(c.focus, 0.02);
    EXPECT_EQ(c.dx, 1.9e-5);
    EXPECT_EQ(c.dy, 1.9e-5);
    for (int n : {c.ncx, c.ncy, c.nfx, c.nfy}) EXPECT_EQ(n, 512);
    EXPECT_EQ(c.cx, 255.5);
    EXPECT_EQ(c.cy, 255.5);
    EXPECT_EQ(c.a2, 0);
    EXPECT_EQ(c.a4, 0);
    EXPECT_TRUE(c.camera_ID.empty() && c.camera_name.empty() && c.flat_file.empty());

    c.focus = 7;
    c.flat_file = "flat.tif";
    // reset returns every field, strings included, to a default-constructed record, which
    // operator== checks in one comparison.
    c.reset();
    EXPECT_EQ(c, vek::cameraFeatures());
}

TEST(VuxData, PaintClearKeepsTheTestDescription) {
    vek::paintFeatures p;
    for (auto& row : p.gamma)
        for (double& g : row) g = 5;
    p.default_pressure_unit = "bar";
    p.tolerance_pressure = 3;
    p.tolerance_temperature = 9;
    p.list_file = "cal.cls";
    p.sens_camera_file = "s.cam";
    p.refe_camera_file = "r.cam";
    p.dark_sens_file = "ds.tif";
    p.dark_refe_file = "dr.tif";
    p.test_type = true;
    // clear resets gamma and the pressure and temperature ranges but keeps the file names and
    // test_type, as checked below.
    p.clear();

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(p.gamma[i][j], i == 1 && j == 0 ? 1.0 : 0.0) << i << j;
    EXPECT_EQ(p.default_pressure_unit, "Pa");
    EXPECT_EQ(p.normalizing_pressure, 100000);
    EXPECT_EQ(p.minimal_pressure, 100000);
    EXPECT_EQ(p.maximal_pressure, 100000);
    EXPECT_EQ(p.tolerance_pressure, 0);
    EXPECT_EQ(p.default_temperature_unit, "K");
    // The temperature defaults are 293.16 K, with the tolerance back to 1 after it was set to 9.
    EXPECT_EQ(p.normalizing_temperature, 293.16);
    EXPECT_EQ(p.minimal_temperature, 293.16);
    EXPECT_EQ(p.maximal_temperature, 293.16);
    EXPECT_EQ(p.tolerance_temperature, 1.0);
    EXPECT_EQ(p.list_file, "cal.cls");
    EXPECT_EQ(p.sens_camera_file, "s.cam");
    EXPECT_EQ(p.refe_camera_file, "r.cam");
    EXPECT_EQ(p.dark_sens_file, "ds.tif");
    EXPECT_EQ(p.dark_refe_file, "dr.tif");
    EXPECT_TRUE(p.test_type);
}

TEST(VuxData, FlowClear) {
    vek::flowFeatures f;
    f.mach = 0.8;
    f.p_unit = "bar";
    f.t_unit = "C";
    f.wind_on_t = 300;
    f.clear();
    // flowFeatures::clear gives the same record as default construction, with units back to Pa and
    // K.
    EXPECT_EQ(f, vek::flowFeatures());
    EXPECT_EQ(f.p_unit, "Pa");
    EXPECT_EQ(f.t_unit, "K");
    EXPECT_EQ(f.mach, 0);
    EXPECT_EQ(f.wind_on_t, 0);
}

// Each of the seven names alone makes the record non-empty.
TEST(VuxData, CameraFilesEmptyLooksAtAllSevenNames) {
    // The array holds the seven name members so that the loop below can set each one by itself.
    std::string vek::cameraFiles::*names[] = {
        &vek::cameraFiles::camera_file,        &vek::cameraFiles::wind_off_file,
        &vek::cameraFiles::wind_on_file,       &vek::cameraFiles::wind_off_dark_file,
        &vek::cameraFiles::wind_on_dark_file,  &vek::cameraFiles::wind_off_mark_file,
        &vek::cameraFiles::wind_on_mark_file};
    vek::cameraFiles files;
    EXPECT_TRUE(empty(files));
    for (auto name : names) {
        // A fresh record for each name makes sure only that one name is set when empty is checked.
        vek::cameraFiles f;
        f.*name = "x";
        EXPECT_FALSE(empty(f));
        f.clear();
        EXPECT_TRUE(empty(f));
    }
}

TEST(VuxData, GettersReachTheGlobalProject) {
    vek::vuxData& d = get_vux_data();
    // Each getter returns a reference into the one object from get_vux_data, compared here by
    // address.
    EXPECT_EQ(&get_vux(), &d.str);
    EXPECT_EQ(&get_sens_cam(), &d.sens_cam);
    EXPECT_EQ(&get_refe_cam(), &d.refe_cam);
    EXPECT_EQ(&get_T_cam(), &d.T_cam);
    EXPECT_EQ(&get_paint(), &d.paint);
    EXPECT_EQ(&get_T_paint(), &d.T_paint);
    EXPECT_EQ(&get_flow(), &d.flow);
}

// Fields are set in every part of the project, so the checks after clear_vux show what each part
// keeps.
TEST(VuxData, ClearVuxKeepsDirActiveAndTheTestDescriptions) {
    vek::vuxData& d = get_vux_data();
    d.str.dir = "/p/";
    d.str.file = "/p/a.vux";
    d.str.version = "2.51";
    d.str.single = false;
    d.str.sens.wind_on_file = "on.tif";
    d.str.T.camera_file = "t.cam";
    d.str.Cp_file = "cp.tif";
    d.str.T_mark_file = "t.mrk";
    d.str.field_3d_file = "f.plt";
    d.sens_cam.ncx = 1024;
    d.paint.gamma[0][0] = 3;
    d.paint.list_file = "cal.cls";
    d.T_paint.test_type = true;
    d.flow.mach = 0.7;
    d.active = true;
    EXPECT_FALSE(empty_vux());
    // Cp_file alone makes the resultant images non-empty before clearing.
    EXPECT_FALSE(empty_resultant_images());

    clear_vux();

    // clear_vux keeps the project folder, the active flag, the paint list file and the temperature
    // paint test type. It resets the rest of str, the cameras, the paint values and the flow.
    EXPECT_EQ(d.str.dir, "/p/");
    EXPECT_TRUE(d.active);
    EXPECT_TRUE(active_vux());
    EXPECT_TRUE(empty_vux());
    EXPECT_TRUE(empty_resultant_images());
    EXPECT_TRUE(d.str.single);
    vek::vuxStr expected;
    expected.dir = "/p/";
    // Apart from dir, str equals a default vuxStr, so file, version and every camera and result
    // name are gone.
    EXPECT_EQ(d.str, expected);
    EXPECT_EQ(d.sens_cam.ncx, 512);
    EXPECT_EQ(d.paint.gamma[0][0], 0);
    EXPECT_EQ(d.paint.list_file, "cal.cls");
    EXPECT_TRUE(d.T_paint.test_type);
    EXPECT_EQ(d.flow.mach, 0);

    // These four fields outlive clear_vux in the shared global, so they are restored by hand for
    // the tests that follow.
    d.active = false;
    d.paint.list_file.clear();
    d.T_paint.test_type = false;
    d.str.dir.clear();
}

TEST(VuxData, EmptyResultantImagesLooksAtEachResult) {
    // The six result image names of vuxStr, each of which alone makes the results non-empty.
    std::string vek::vuxStr::*results[] = {&vek::vuxStr::Irefe_Isens_file, &vek::vuxStr::Pressure_file,
                                           &vek::vuxStr::P_Pstat_file,     &vek::vuxStr::Cp_file,
                                           &vek::vuxStr::Irefe_IT_file,    &vek::vuxStr::T_file};
    for (auto r : results) {
        get_vux().*r = "r.tif";
        EXPECT_FALSE(empty_resultant_images());
        // Each name is emptied again before the next, so only one result is set at a time.
        get_vux().*r = "";
    }
    // Marker files of the results are not images.
    get_vux().Cp_mark_file = "cp.mrk";
    // Setting Cp_mark_file still leaves the result images empty.
    EXPECT_TRUE(empty_resultant_images());
    get_vux().Cp_mark_file.clear();
}

TEST(VuxData, VuxStrClearKeepsOnlyDir) {
    vek::vuxStr s;
    EXPECT_TRUE(s.single);
    s.dir = "/d/";
    s.file = "/d/x.vux";
    s.single = false;
    s.wind_on_mesh_mark_file = "m.mrk";
    s.refe.wind_off_mark_file = "r.mrk";
    // After clear, s equals a default record holding only the old dir, so single is true again.
    s.clear();
    vek::vuxStr expected;
    expected.dir = "/d/";
    EXPECT_EQ(s, expected);
}

}  // namespace
