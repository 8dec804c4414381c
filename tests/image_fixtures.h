// Small images built in code for the image tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "image.h"

namespace lumeter_test {

// A w x h image with the given values (row after row); every pixel valid and
// inside the region unless mask or region say otherwise (empty = default).
inline vek::image* new_image(int w, int h, const std::vector<float>& values,
                             const std::vector<unsigned char>& mask = {},
                             const std::vector<unsigned char>& region = {}) {
    auto* img = new vek::image();
    img->resize(w, h);
    std::copy(values.begin(), values.end(), img->get_field()->get_data());
    std::copy(mask.begin(), mask.end(), img->get_bkgr()->get_data());
    std::copy(region.begin(), region.end(), img->get_roi()->get_data());
    return img;
}

// The same, named (the field bitmap's name is the name in the images list).
inline vek::image* new_named_image(const std::string& name, float value = 1.0f) {
    vek::image* img = new_image(2, 1, {value, value});
    img->get_field()->set_name(name);
    return img;
}

template <class T>
std::vector<T> elements(const vek::bitmap<T>& b) {
    return std::vector<T>(b.get_data(), b.get_data() + b.get_count());
}

}  // namespace lumeter_test
