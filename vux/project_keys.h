// The keys under which a project's names are stored. The current text form
// keeps them in the sections "test" and "test_point"; the named data set
// under the same paths ("test/paint_file"), so one table serves both.
#pragma once

#include <string>
#include <vector>

#include "vuxData.h"

namespace vek {

// One name of vek::vuxStr beside the cameras' names.
struct project_name_key {
    const char* section;  // "test" or "test_point"
    const char* key;
    std::string vuxStr::*field;
};

// paint_file, T_paint_file, image_mark_file, mesh_file, mesh_mark_file,
// wind_on_mesh_file, wind_on_mesh_mark_file, field_3d_file, the six result
// images, their six marker files and wind_off_sens_reference_file, in this
// order.
const std::vector<project_name_key>& project_name_keys();

// The keys of one camera's names: its camera file and common dark in "test",
// the rest in "test_point".
struct camera_keys {
    std::string camera;    // "refe_camera_file"
    std::string dark;      // "dark_refe_file": both darks, when they are equal
    std::string off_dark;  // "wind_off_refe_dark_file"
    std::string on_dark;
    std::string off;  // "wind_off_refe_file"
    std::string on;
    std::string off_mark;  // "wind_off_refe_mark_file"
    std::string on_mark;
};

// The three cameras: their tag ("refe", "sens", "T") and record.
struct project_camera {
    const char* tag;
    cameraFiles vuxStr::*files;
};
extern const project_camera refe_camera;
extern const project_camera sens_camera;
extern const project_camera T_camera;

camera_keys keys_of(const project_camera& camera);

// Calls fn(name) on each of the 42 file names of the record (not dir, not
// file): the seven of each camera, then the table above.
template <class Fn>
void for_each_name(vuxStr& s, Fn fn) {
    for (cameraFiles* c : {&s.refe, &s.sens, &s.T})
        for (std::string* n : {&c->camera_file, &c->wind_off_file, &c->wind_on_file, &c->wind_off_dark_file,
                               &c->wind_on_dark_file, &c->wind_off_mark_file, &c->wind_on_mark_file})
            fn(*n);
    for (const project_name_key& k : project_name_keys()) fn(s.*k.field);
}

}  // namespace vek
