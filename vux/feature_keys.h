// The keys of the camera and paint feature records. The current file forms
// and the named data set store these records under the same keys, so one
// table serves the files and the data set.
#pragma once

#include <string>
#include <vector>

#include "vuxData.h"

namespace vek {

// One field of a record: exactly one of the three members is set.
template <class Record>
struct feature_key {
    const char* key;
    std::string Record::*text;
    double Record::*number;
    int Record::*count;

    // fn(field) on the record's field, whatever its type.
    template <class R, class Fn>
    void visit(R& record, Fn fn) const {
        if (text)
            fn(record.*text);
        else if (number)
            fn(record.*number);
        else
            fn(record.*count);
    }
};

// camera_ID, camera_name, default_length_unit, focus, dx, dy, ncx, ncy, nfx,
// nfy, cx, cy, a2, a4; flat_file, which reads with its own default, is not
// among them.
const std::vector<feature_key<cameraFeatures>>& camera_feature_keys();

// The paint's units and limits, in the order they are stored: pressure unit,
// normalizing, minimal, maximal and tolerance pressure, then the same for the
// temperature. A unit reads with its default ("Pa", "K"); the older file
// forms name the fields differently and carry no tolerances.
struct paint_key {
    const char* key;
    const char* old_key;  // null: not in the older forms
    std::string paintFeatures::*unit;
    const char* unit_default;
    double paintFeatures::*number;
};
const std::vector<paint_key>& paint_limit_keys();

// The names of the calibration test: list_file, sens_camera_file,
// refe_camera_file, dark_sens_file, dark_refe_file.
const std::vector<feature_key<paintFeatures>>& paint_test_name_keys();

// "gamma11" and the older "Gamma11" for gamma[i][j].
const char* gamma_key(int i, int j);
const char* old_gamma_key(int i, int j);

// fn(i, j) over the coefficients in storing order: gamma11, gamma21,
// gamma31, gamma12, ...
template <class Fn>
void for_each_gamma(Fn fn) {
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) fn(i, j);
}

}  // namespace vek
