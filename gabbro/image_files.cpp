// Image files through the plug-ins, into and out of the images list.
#include "image_files.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

#include "log_access.h"
#include "messages.h"
#include "plugin_manager.h"

namespace vek {

namespace {

struct marker_functions {
    std::mutex lock;
    markers_reader reader;
    markers_writer writer;
};

marker_functions& markers_io() {
    static marker_functions functions;
    return functions;
}

markers_reader current_reader() {
    marker_functions& f = markers_io();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.reader;
}

markers_writer current_writer() {
    marker_functions& f = markers_io();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.writer;
}

void log_text(int level, const std::string& text) {
    log_access log = get_log();
    log.set_level(level);
    log.put(text.c_str());
}

// The last component of a file name ("\\" counts as a separator as well).
std::string file_component(const std::string& file) {
    const std::size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Row r of the image becomes row h - 1 - r.
template <class T>
void turn_over(T* data, int width, int height) {
    const std::ptrdiff_t w = width;
    for (int r = 0, s = height - 1; r < s; ++r, --s) {
        std::swap_ranges(data + r * w, data + (r + 1) * w, data + s * w);
    }
}

}  // namespace

void set_marker_file_functions(markers_reader reader, markers_writer writer) {
    marker_functions& f = markers_io();
    std::lock_guard<std::mutex> guard(f.lock);
    f.reader = std::move(reader);
    f.writer = std::move(writer);
}

}  // namespace vek

vek::image* read_image(vek::imagesList& list, const std::string& file, const std::string& markers_file,
                       const std::string& name, const vek::vekRect& region, bool replace) {
    if (file.empty()) return nullptr;
    auto img = std::make_unique<vek::image>();
    const bool read = vek::get_2dio().read_into(file, [&img](int w, int h, vek::sample_format) {
        img->init(w, h, true, true, true);
        return img->get_field()->get_data();
    });
    if (!read || !img->has_field()) return nullptr;

    const int w = img->size().width;
    const int h = img->size().height;
    float* values = img->get_field()->get_data();
    unsigned char* mask = img->get_bkgr()->get_data();
    unsigned char* inside = img->get_roi()->get_data();
    vek::turn_over(values, w, h);
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(w) * h;
    for (std::ptrdiff_t i = 0; i < count; ++i) mask[i] = std::isfinite(values[i]) ? 0 : 1;
    if (region.is_zero()) {
        std::fill(inside, inside + count, static_cast<unsigned char>(1));
    } else {
        std::fill(inside, inside + count, static_cast<unsigned char>(0));
        const int c0 = std::max(region.x1, 0), c1 = std::min(region.x2, w);
        const int r0 = std::max(region.y1, 0), r1 = std::min(region.y2, h);
        for (int r = r0; r < r1; ++r) {
            std::fill(inside + static_cast<std::ptrdiff_t>(r) * w + c0, inside + static_cast<std::ptrdiff_t>(r) * w + c1,
                      static_cast<unsigned char>(1));
        }
    }

    img->get_field()->set_name(name.empty() ? vek::file_component(file) : name);
    img->info.set_name(file);
    if (!markers_file.empty()) {
        const vek::markers_reader reader = vek::current_reader();
        if (!reader) {
            vek::log_text(log_warning, "markers file " + markers_file + ": no reader of marker files is installed");
        } else if (!reader(markers_file, *img)) {
            vek::log_text(log_warning, "markers file " + markers_file + ": cannot be read");
        }
    }

    vek::image* result = img.get();
    if (replace && !name.empty() && list.find(name) >= 0) {
        list.replace(img.release(), false);
    } else {
        list.add(img.release(), false);
    }
    return result;
}

bool write_image(const vek::image* image, const std::string& file, const std::string& markers_file, bool ask) {
    if (!image || file.empty()) return false;
    bool written = false;
    if (image->has_field()) {
        vek::raw_image raw;
        raw.width = image->size().width;
        raw.height = image->size().height;
        const float* values = image->get_field()->get_data();
        raw.values.assign(values, values + static_cast<std::ptrdiff_t>(raw.width) * raw.height);
        vek::turn_over(raw.values.data(), raw.width, raw.height);
        raw.file = file;
        written = vek::get_2dio().write_raw(file, raw);
    } else {
        vek::log_text(log_warning, "image file " + file + ": the image has no values to write");
    }
    if (written && !markers_file.empty()) {
        const vek::markers_writer writer = vek::current_writer();
        if (!writer) {
            vek::log_text(log_warning, "markers file " + markers_file + ": no writer of marker files is installed");
            written = false;
        } else if (!writer(markers_file, *image)) {
            vek::log_text(log_warning, "markers file " + markers_file + ": cannot be written");
            written = false;
        }
    }
    if (!written && ask) vek::message("Can't write image file " + file);
    return written;
}

bool image_is_present(const vek::imagesList& list) {
    for (int i = 0; i < list.size(); ++i) {
        const vek::image* img = list.get(i);
        if (img && img->has_field()) return true;
    }
    return false;
}
