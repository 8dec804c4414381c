// Synthetic calibrations for the calibration tests: a table of points whose
// images are loaded into the process's images list in the order the program
// loads them, with intensities that follow a known paint law.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "calibration_operation.h"
#include "data_set.h"
#include "image.h"
#include "images_list.h"
#include "vekDataTypes.h"
#include "vek_calibration.h"

namespace lumeter_test {

// P = sum of gamma[I-1][J-1] x^(I-1) T^(J-1), x = Inorm/I.
using paint_law = std::array<std::array<double, 3>, 3>;

inline double law_pressure(const paint_law& g, double x, double T) {
    double p = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p += g[i][j] * std::pow(x, i) * std::pow(T, j);
    return p;
}

// One point as the images show it.
struct synthetic_point {
    double P;
    double T;
    float sens;         // every pixel of the sensitive image
    float ref = 1.0f;   // every pixel of the reference image (two channels)
};

inline vek::image* constant_image(int w, int h, float v, const std::string& name = std::string()) {
    auto* img = new vek::image();
    img->resize(w, h);
    img->get_field()->fill(v);
    if (!name.empty()) img->get_field()->set_name(name);
    return img;
}

// The images list and the node "project/sens_paint/" as the program leaves
// them after opening a calibration: dark images first (when given), then per
// point the sensitive and (two channels) the reference image.
class synthetic_calibration {
public:
    vek::vek_calibration table;
    int width = 16;
    int height = 12;

    synthetic_calibration() { reset(); }
    ~synthetic_calibration() { reset(); }

    static void reset() {
        vek::get_images().clear();
        vek::vek_db().clear();
    }

    static vek::dataSetInterface& node() { return vek::vek_db().node("project/sens_paint/"); }

    template <class T>
    static void set(const std::string& key, const T& value) {
        vek::set_entry(node(), key, value);
    }
    template <class T>
    static T get(const std::string& key) {
        return vek::get_value<T>(node().value(key));
    }

    void load(const std::vector<synthetic_point>& points, bool single, float dark_sens = 0, float dark_ref = 0) {
        table.clear();
        table.single = single;
        table.p_unit = "Pa";
        table.t_unit = "C";
        vek::imagesList& images = vek::get_images();
        images.clear();
        if (dark_ref != 0) images.add(constant_image(width, height, dark_ref, "wind_off_dark_refe"), false);
        if (dark_sens != 0) images.add(constant_image(width, height, dark_sens, "wind_off_dark_sens"), false);
        for (const synthetic_point& p : points) {
            table.entries.emplace_back(p.P, p.T, "s.tif", 1.0, single ? "" : "r.tif", 1.0);
            const float dark_r = dark_ref != 0 ? dark_ref : dark_sens;
            images.add(constant_image(width, height, p.sens + dark_sens), false);
            if (!single) images.add(constant_image(width, height, p.ref + dark_r), false);
        }
    }

    // Points on a grid of ratios and temperatures whose pressures follow the
    // law. Intensities are whole numbers (exact in float); the point at
    // (norm_intensity, first temperature) has Inorm/I = 1 when it is chosen
    // as the normalising point.
    static std::vector<synthetic_point> law_points(const paint_law& law, const std::vector<double>& temperatures,
                                                   const std::vector<float>& intensities, float norm_intensity,
                                                   float ref = 4.0f) {
        std::vector<synthetic_point> points;
        for (double T : temperatures) {
            for (float I : intensities) {
                const double x = double(norm_intensity) / double(I);
                points.push_back({law_pressure(law, x, T), T, I * ref, ref});
            }
        }
        return points;
    }
};

}  // namespace lumeter_test
