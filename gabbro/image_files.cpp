// Image files through the plug-ins, into and out of the images list.
#include "image_files.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <memory>
#include <mutex>
#include <utility>

#include "fork_hold.h"
#include "log_access.h"
#include "messages.h"
#include "plugin_manager.h"

namespace vek {

namespace {

struct marker_functions {
    std::mutex lock;
    markers_reader reader;
    markers_writer writer;
    fork_hold<std::mutex> fork_hold_{lock};
};

marker_functions& markers_io() {
    static marker_functions functions;
    return functions;
}

// Made while the library loads: a fork while another thread was still making
// them would leave the child waiting for good on the half-made static.
[[maybe_unused]] const marker_functions& markers_io_at_load = markers_io();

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

namespace vek {
namespace {

// Rows of a file going straight into an image's own buffers: each row lands
// turned over, with its background and region bytes and the divisor applied,
// in one pass while it is still in the cache.
class image_rows : public Plug2DIO::row_target {
public:
    image_rows(image& img, const vekRect& region, float divisor) : img_(img), region_(region), divisor_(divisor) {}

    bool begin(int width, int height, sample_format format) override {
        img_.init(width, height, true, true, true);
        w_ = width;
        h_ = height;
        // Integer samples are always finite: no value of theirs is background.
        all_finite_ = format != sample_format::f32;
        if (!region_.is_zero()) {
            c0_ = std::max(region_.x1, 0);
            c1_ = std::max(c0_, std::min(region_.x2, width));
            r0_ = std::max(region_.y1, 0);
            r1_ = std::max(r0_, std::min(region_.y2, height));
        } else {
            c0_ = 0;
            c1_ = width;
            r0_ = 0;
            r1_ = height;
        }
        return true;
    }

    void append(const float* values, size_t count) override {
        for (size_t done = 0; done < count; done += size_t(w_), values += w_, ++file_row_) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(h_ - 1 - file_row_) * w_;
            put_row(values, img_.get_field()->get_data() + at, img_.get_bkgr()->get_data() + at,
                    img_.get_roi()->get_data() + at, h_ - 1 - file_row_);
        }
    }

private:
    void put_row(const float* in, float* out, unsigned char* mask, unsigned char* inside, int row) {
        const bool row_inside = row >= r0_ && row < r1_;
        const int c0 = row_inside ? c0_ : 0;
        const int c1 = row_inside ? c1_ : 0;
        std::fill(inside, inside + c0, static_cast<unsigned char>(0));
        std::fill(inside + c0, inside + c1, static_cast<unsigned char>(1));
        std::fill(inside + c1, inside + w_, static_cast<unsigned char>(0));
        if (all_finite_) {
            std::fill(mask, mask + w_, static_cast<unsigned char>(0));
        } else {
            for (int c = 0; c < w_; ++c) mask[c] = std::isfinite(in[c]) ? 0 : 1;
        }
        std::copy(in, in + w_, out);
        if (divisor_ == 0.0f) {
            // As image /= 0: valid pixels inside the region keep their
            // values and become background.
            for (int c = c0; c < c1; ++c) mask[c] = 1;
            return;
        }
        if (divisor_ != 1.0f) {
            // As image /= divisor: valid pixels inside the region are divided.
            const float s = divisor_;
            if (all_finite_) {
                for (int c = c0; c < c1; ++c) out[c] = in[c] / s;
            } else {
                for (int c = c0; c < c1; ++c) out[c] = mask[c] ? in[c] : in[c] / s;
            }
        }
        // The value range of the pixels that count (valid, inside), as
        // vek::get_min_max finds it.
        float lo = lo_, hi = hi_;
        if (all_finite_) {
            int c = c0;
#ifdef __SSE2__
            // Lane by lane the same choice as below (minps takes its first
            // operand only when it is the smaller one).
            __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
            for (; c + 4 <= c1; c += 4) {
                const __m128 v = _mm_loadu_ps(out + c);
                vlo = _mm_min_ps(v, vlo);
                vhi = _mm_max_ps(v, vhi);
            }
            float l[4], h[4];
            _mm_storeu_ps(l, vlo);
            _mm_storeu_ps(h, vhi);
            for (int k = 0; k < 4; ++k) {
                lo = l[k] < lo ? l[k] : lo;
                hi = h[k] > hi ? h[k] : hi;
            }
#endif
            for (; c < c1; ++c) {
                lo = out[c] < lo ? out[c] : lo;
                hi = out[c] > hi ? out[c] : hi;
            }
        } else {
            for (int c = c0; c < c1; ++c) {
                if (mask[c]) continue;
                lo = out[c] < lo ? out[c] : lo;
                hi = out[c] > hi ? out[c] : hi;
            }
        }
        lo_ = lo;
        hi_ = hi;
    }

public:
    // The range of the values that count; the no-value sentinels when none does.
    valueRange range() const {
        const float inf = std::numeric_limits<float>::infinity();
        return valueRange(lo_ == inf ? no_value_min : lo_, hi_ == -inf ? no_value_max : hi_);
    }

private:
    image& img_;
    const vekRect region_;
    const float divisor_;
    int w_ = 0;
    int h_ = 0;
    int file_row_ = 0;
    bool all_finite_ = false;
    int c0_ = 0, c1_ = 0, r0_ = 0, r1_ = 0;
    float lo_ = std::numeric_limits<float>::infinity();
    float hi_ = -std::numeric_limits<float>::infinity();
};

}  // namespace
}  // namespace vek

std::unique_ptr<vek::image> read_image_file(const std::string& file, const std::string& name,
                                            const vek::vekRect& region, float divisor, vek::valueRange* range) {
    if (file.empty()) return nullptr;
    auto img = std::make_unique<vek::image>();
    vek::image_rows target(*img, region, divisor);
    if (!vek::get_2dio().read_rows(file, target) || !img->has_field()) return nullptr;
    img->get_field()->set_name(name.empty() ? vek::file_component(file) : name);
    img->info.set_name(file);
    if (range) *range = target.range();
    return img;
}

vek::image* put_image(vek::imagesList& list, std::unique_ptr<vek::image> img, const std::string& name, bool replace,
                      const vek::valueRange* range) {
    vek::image* result = img.get();
    const bool in_place = replace && !name.empty() && list.find(name) >= 0;
    if (range && in_place) {
        list.replace(img.release(), range->min, range->max, false);
    } else if (range) {
        list.add(img.release(), range->min, range->max, false);
    } else if (in_place) {
        list.replace(img.release(), false);
    } else {
        list.add(img.release(), false);
    }
    return result;
}

vek::image* read_image(vek::imagesList& list, const std::string& file, const std::string& markers_file,
                       const std::string& name, const vek::vekRect& region, bool replace) {
    vek::valueRange range;
    std::unique_ptr<vek::image> img = read_image_file(file, name, region, 1.0f, &range);
    if (!img) return nullptr;
    if (!markers_file.empty()) {
        const vek::markers_reader reader = vek::current_reader();
        if (!reader) {
            ::log_text(log_warning, "markers file " + markers_file + ": no reader of marker files is installed");
        } else if (!reader(markers_file, *img)) {
            ::log_text(log_warning, "markers file " + markers_file + ": cannot be read");
        }
    }
    return put_image(list, std::move(img), name, replace, &range);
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
        ::log_text(log_warning, "image file " + file + ": the image has no values to write");
    }
    if (written && !markers_file.empty()) {
        const vek::markers_writer writer = vek::current_writer();
        if (!writer) {
            ::log_text(log_warning, "markers file " + markers_file + ": no writer of marker files is installed");
            written = false;
        } else if (!writer(markers_file, *image)) {
            ::log_text(log_warning, "markers file " + markers_file + ": cannot be written");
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
