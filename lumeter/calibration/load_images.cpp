// Loading a calibration's images on the worker thread.
#include "load_images.h"

#include "image_files.h"
#include "images_list.h"
#include "vek_errors.h"
#include "vek_path.h"

std::string resolve_calibration_file(const std::string& directory, const std::string& name) {
    const std::string file = to_backslashes(name);
    if (!file.empty() && file[0] == '/') return file;
    return directory + file;
}

int find_point_without_image(const vek::vek_calibration& calibration, bool& sensitive) {
    for (std::size_t i = 0; i < calibration.entries.size(); ++i) {
        const vek::vek_cal_entry& e = calibration.entries[i];
        if (e.Isens.empty() || (!calibration.single && e.Iref.empty())) {
            sensitive = e.Isens.empty();
            return static_cast<int>(i);
        }
    }
    return -1;
}

load_images_operation::load_images_operation(const std::string* directory_, const std::string* dark_refe_file_,
                                             const std::string* dark_sens_file_,
                                             const vek::vek_calibration* calibration_)
    : directory(directory_), dark_refe_file(dark_refe_file_), dark_sens_file(dark_sens_file_),
      calibration(calibration_) {}

load_images_operation::~load_images_operation() = default;

bool load_images_operation::aborted(message_channel& channel) {
    if (!channel.worker || !channel.worker->abort_event().wait(0)) return false;
    set_failed();
    return true;
}

vek::image* load_images_operation::read_one(message_channel& channel, const std::string& file, const char* name,
                                            const char* failure_format) {
    format_message(channel, "loading file:%s", file.c_str());
    vek::image* img = nullptr;
    try {
        img = read_image(vek::get_images(), resolve_calibration_file(*directory, file), "", name, vek::vekRect(),
                         true);
    } catch (const vek::FileError&) {
        format_message(channel, "failed loading file:%s", file.c_str());
        set_failed();
        return nullptr;
    }
    if (!img) {
        format_message(channel, failure_format, file.c_str());
        set_failed();
    }
    return img;
}

void load_images_operation::run(message_channel& channel) {
    bool sensitive = true;
    const int missing = find_point_without_image(*calibration, sensitive);
    if (missing >= 0) {
        format_message(channel, sensitive ? "<b>point %d names no sensitive image<b>"
                                          : "<b>point %d names no reference image<b>",
                       missing + 1);
        set_failed();
        return;
    }

    vek::get_images().clear();
    const struct {
        const std::string* file;
        const char* name;
    } darks[] = {{dark_refe_file, dark_refe_name}, {dark_sens_file, dark_sens_name}};
    for (const auto& dark : darks) {
        if (!dark.file->empty() && !read_one(channel, *dark.file, dark.name, "failed loading file:%s")) return;
        if (aborted(channel)) return;
    }

    const char* const failure = "<b>failed loading file:%s<b>";
    for (const vek::vek_cal_entry& e : calibration->entries) {
        vek::image* sens = read_one(channel, e.Isens, "", failure);
        if (!sens) return;
        if (e.Lsens != 1.0) *sens /= static_cast<float>(e.Lsens);
        if (aborted(channel)) return;
        if (calibration->single) continue;
        vek::image* refe = read_one(channel, e.Iref, "", failure);
        if (!refe) return;
        if (e.Lref != 1.0) *refe /= static_cast<float>(e.Lref);
        if (aborted(channel)) return;
    }
    set_done();
}

vek::image* find_calibration_image(const vek::imagesList& images, const vek::vek_calibration& calibration, int n,
                                   bool sensitive) {
    // A single-channel table has no reference images: counting on would
    // give the next point's sensitive image.
    if (n < 0 || (calibration.single && !sensitive)) return nullptr;
    const long k = calibration.single ? 1 : 2;
    const long wanted = n * k + (sensitive ? 0 : 1);
    long counter = -1;
    for (int i = 0; i < images.size(); ++i) {
        vek::image* img = images.get(i);
        const std::string name = img->get_field()->get_name();
        if (name == dark_refe_name || name == dark_sens_name) continue;
        if (++counter == wanted) return img;
    }
    return nullptr;
}
