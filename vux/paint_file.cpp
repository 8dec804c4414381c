#include "paint_file.h"

#include <map>
#include <mutex>
#include <vector>

#include "feature_ini.h"
#include "feature_keys.h"
#include "fork_hold.h"
#include "vek_errors.h"
#include "whole_file.h"

namespace {

const char* const unit = "paint_file";

std::string& version_last_read() {
    static std::string version;
    return version;
}

// The values of the fields that form 2.5 has no key for (the tolerances).
std::vector<double> beyond_form_2_5(const vek::paintFeatures& p) {
    std::vector<double> values;
    for (const vek::paint_key& k : vek::paint_limit_keys())
        if (!k.old_key && k.number) values.push_back(p.*k.number);
    return values;
}

// The files last read in form 2.5, by full name, with what their record held
// beyond that form after the read: each is written back in its own form,
// whatever files of other forms were read since, as long as the record still
// holds just that.
class files_of_form_2_5 {
public:
    void note(const std::string& full, const std::string& version, const vek::paintFeatures& p) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (version == vek::version_2_5)
            files_[full] = beyond_form_2_5(p);
        else
            files_.erase(full);
    }
    bool holds(const std::string& full, const vek::paintFeatures& p) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = files_.find(full);
        return found != files_.end() && found->second == beyond_form_2_5(p);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<double>> files_;
    vek::fork_hold<std::mutex> fork_hold_{mutex_};
};

files_of_form_2_5& read_in_form_2_5() {
    static files_of_form_2_5 files;
    return files;
}

// Made while the library loads: a fork while another thread was still making
// it would leave the child waiting for good on the half-made static.
[[maybe_unused]] const files_of_form_2_5& read_in_form_2_5_at_load = read_in_form_2_5();

const char* const test_section = "test";

// Keys of one form: the older forms name the fields differently, and carry
// no tolerances and no test description.
struct paint_form {
    const char* section;
    bool old;
    const char* gamma(int i, int j) const { return old ? vek::old_gamma_key(i, j) : vek::gamma_key(i, j); }
    const char* key(const vek::paint_key& k) const { return old ? k.old_key : k.key; }
};
const paint_form form_2_0{"Calibration", true};
const paint_form form_2_5{"Ravazi", true};
const paint_form form_2_51{"paint", false};

void read_form(vek::ini_reader& in, const paint_form& form, vek::paintFeatures& p) {
    vek::for_each_gamma([&](int i, int j) { in.read(form.section, form.gamma(i, j), p.gamma[i][j]); });
    for (const vek::paint_key& k : vek::paint_limit_keys()) {
        const char* key = form.key(k);
        if (!key) continue;
        if (k.unit)
            p.*k.unit = in.text(form.section, key, k.unit_default);
        else
            in.read(form.section, key, p.*k.number);
    }
    if (form.old) return;
    // The test section is read whether or not it is there.
    p.test_type = in.text(test_section, "type", "double") == "double";
    for (const auto& k : vek::paint_test_name_keys()) p.*k.text = in.text(test_section, k.key, "");
}

void write_form(vek::ini_writer& out, const paint_form& form, const vek::paintFeatures& p) {
    if (form.old)
        out.text("Head", "Version", vek::version_2_5);
    else
        out.text("head", "version", vek::version_2_51);
    vek::for_each_gamma([&](int i, int j) { out.number(form.section, form.gamma(i, j), p.gamma[i][j]); });
    for (const vek::paint_key& k : vek::paint_limit_keys()) {
        const char* key = form.key(k);
        if (!key) continue;
        if (k.unit)
            out.text(form.section, key, p.*k.unit);
        else
            out.number(form.section, key, p.*k.number);
    }
    if (form.old || p.list_file.empty()) return;
    out.text(test_section, "type", p.test_type ? "double" : "single");
    for (const auto& k : vek::paint_test_name_keys()) out.text(test_section, k.key, p.*k.text);
}

// The record in the form the file names; its version, or the empty text
// (and the record unchanged) for a version of no known form.
std::string read_any_form(vek::ini_reader& in, vek::paintFeatures& paint) {
    std::string version = in.text("Head", "Version", "");
    vek::paintFeatures read = paint;
    if (version.empty()) {
        version = vek::version_2_0;
        read_form(in, form_2_0, read);
    } else if (version == vek::version_2_5) {
        read_form(in, form_2_5, read);
    } else if (version == vek::version_2_51) {
        read_form(in, form_2_51, read);
    } else {
        return std::string();
    }
    paint = read;
    return version;
}

}  // namespace

void read_paint_file(const std::string& file, vek::paintFeatures& paint) {
    if (file.empty()) return;
    const std::string full = vek::full_name_against(file, std::string());
    vek::ini_reader in(full);
    const std::string version = read_any_form(in, paint);
    if (version.empty()) {
        vek::report_unknown_version();
        throw vek::FileError(unit, __LINE__, "Unknown file version");
    }
    version_last_read() = version;
    read_in_form_2_5().note(full, version, paint);
}

bool read_paint_record(vek::ini_reader& in, vek::paintFeatures& paint) { return !read_any_form(in, paint).empty(); }

void write_paint_file(const std::string& file, const vek::paintFeatures& paint) {
    std::string& version = version_last_read();
    if (version.empty()) version = vek::version_2_51;
    if (file.empty()) return;
    vek::ini_writer out(vek::full_name_against(file, std::string()));
    write_paint_file(out, paint);
    out.save();
}

void write_paint_file(vek::ini_writer& out, const vek::paintFeatures& paint) {
    // Form 2.5 only for a file read in that form that still is in it; a new
    // file, or one that another program has rewritten, takes the current
    // form. So does a record holding what the old form would drop: a
    // calibration list (only the current form's test section holds it) or
    // tolerances changed since the read.
    const bool old_form = paint.list_file.empty() &&
                          read_in_form_2_5().holds(vek::full_name_against(out.file(), std::string()), paint) &&
                          out.held("Head", "Version") == vek::version_2_5;
    write_form(out, old_form ? form_2_5 : form_2_51, paint);
}

namespace {

// A pipe or a device is never opened: reading it could block.
template <class T>
T read_ini_number(const std::string& file, const std::string& section, const std::string& key, T current) {
    if (!vek::is_regular_file(file)) return current;
    return vek::profile_number(get_profile_string(file, section, key, "no key"), current);
}

}  // namespace

double read_ini_double(const std::string& file, const std::string& section, const std::string& key, double current) {
    return read_ini_number(file, section, key, current);
}

int read_ini_int(const std::string& file, const std::string& section, const std::string& key, int current) {
    return read_ini_number(file, section, key, current);
}

const std::string& paint_version_last_read() { return version_last_read(); }

bool set_paint_version_last_read(const std::string& version) {
    if (!version.empty() && !vek::known_version(version)) return false;
    version_last_read() = version;
    return true;
}
