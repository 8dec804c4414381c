#include "paint_file.h"

#include <filesystem>
#include <system_error>

#include "feature_ini.h"
#include "vek_errors.h"

namespace {

const char* const unit = "paint_file";

std::string& version_last_read() {
    static std::string version;
    return version;
}

// The keys of the older forms, in the order they are written.
const char* const old_gamma_keys[3][3] = {{"Gamma11", "Gamma12", "Gamma13"},
                                          {"Gamma21", "Gamma22", "Gamma23"},
                                          {"Gamma31", "Gamma32", "Gamma33"}};
const char* const gamma_keys[3][3] = {{"gamma11", "gamma12", "gamma13"},
                                      {"gamma21", "gamma22", "gamma23"},
                                      {"gamma31", "gamma32", "gamma33"}};

// The coefficients in file order: gamma11, gamma21, gamma31, gamma12, ...
template <class Fn>
void for_each_gamma(Fn fn) {
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) fn(i, j);
}

void read_old_form(vek::ini_reader& in, const char* section, vek::paintFeatures& p) {
    for_each_gamma([&](int i, int j) { p.gamma[i][j] = in.number(section, old_gamma_keys[i][j], p.gamma[i][j]); });
    p.default_pressure_unit = in.text(section, "Pressure Unit", "Pa");
    p.normalizing_pressure = in.number(section, "Normalizing Pressure", p.normalizing_pressure);
    p.minimal_pressure = in.number(section, "Minimal Pressure", p.minimal_pressure);
    p.maximal_pressure = in.number(section, "Maximal Pressure", p.maximal_pressure);
    p.default_temperature_unit = in.text(section, "Temperature Unit", "K");
    p.normalizing_temperature = in.number(section, "Normalizing Temperature", p.normalizing_temperature);
    p.minimal_temperature = in.number(section, "Minimal Temperature", p.minimal_temperature);
    p.maximal_temperature = in.number(section, "Maximal Temperature", p.maximal_temperature);
}

void read_current_form(vek::ini_reader& in, vek::paintFeatures& p) {
    const char* const s = "paint";
    for_each_gamma([&](int i, int j) { p.gamma[i][j] = in.number(s, gamma_keys[i][j], p.gamma[i][j]); });
    p.default_pressure_unit = in.text(s, "default_pressure_unit", "Pa");
    p.normalizing_pressure = in.number(s, "normalizing_pressure", p.normalizing_pressure);
    p.minimal_pressure = in.number(s, "minimal_pressure", p.minimal_pressure);
    p.maximal_pressure = in.number(s, "maximal_pressure", p.maximal_pressure);
    p.tolerance_pressure = in.number(s, "tolerance_pressure", p.tolerance_pressure);
    p.default_temperature_unit = in.text(s, "default_temperature_unit", "K");
    p.normalizing_temperature = in.number(s, "normalizing_temperature", p.normalizing_temperature);
    p.minimal_temperature = in.number(s, "minimal_temperature", p.minimal_temperature);
    p.maximal_temperature = in.number(s, "maximal_temperature", p.maximal_temperature);
    p.tolerance_temperature = in.number(s, "tolerance_temperature", p.tolerance_temperature);
    // The test section is read whether or not it is there.
    const char* const t = "test";
    p.test_type = in.text(t, "type", "double") == "double";
    p.list_file = in.text(t, "list_file", "");
    p.sens_camera_file = in.text(t, "sens_camera_file", "");
    p.refe_camera_file = in.text(t, "refe_camera_file", "");
    p.dark_sens_file = in.text(t, "dark_sens_file", "");
    p.dark_refe_file = in.text(t, "dark_refe_file", "");
}

void write_form_2_5(vek::ini_writer& out, const vek::paintFeatures& p) {
    const char* const s = "Ravazi";
    out.text("Head", "Version", vek::version_2_5);
    for_each_gamma([&](int i, int j) { out.number(s, old_gamma_keys[i][j], p.gamma[i][j]); });
    out.text(s, "Pressure Unit", p.default_pressure_unit);
    out.number(s, "Normalizing Pressure", p.normalizing_pressure);
    out.number(s, "Minimal Pressure", p.minimal_pressure);
    out.number(s, "Maximal Pressure", p.maximal_pressure);
    out.text(s, "Temperature Unit", p.default_temperature_unit);
    out.number(s, "Normalizing Temperature", p.normalizing_temperature);
    out.number(s, "Minimal Temperature", p.minimal_temperature);
    out.number(s, "Maximal Temperature", p.maximal_temperature);
}

void write_form_2_51(vek::ini_writer& out, const vek::paintFeatures& p) {
    const char* const s = "paint";
    out.text("head", "version", vek::version_2_51);
    for_each_gamma([&](int i, int j) { out.number(s, gamma_keys[i][j], p.gamma[i][j]); });
    out.text(s, "default_pressure_unit", p.default_pressure_unit);
    out.number(s, "normalizing_pressure", p.normalizing_pressure);
    out.number(s, "minimal_pressure", p.minimal_pressure);
    out.number(s, "maximal_pressure", p.maximal_pressure);
    out.number(s, "tolerance_pressure", p.tolerance_pressure);
    out.text(s, "default_temperature_unit", p.default_temperature_unit);
    out.number(s, "normalizing_temperature", p.normalizing_temperature);
    out.number(s, "minimal_temperature", p.minimal_temperature);
    out.number(s, "maximal_temperature", p.maximal_temperature);
    out.number(s, "tolerance_temperature", p.tolerance_temperature);
    if (p.list_file.empty()) return;
    const char* const t = "test";
    out.text(t, "type", p.test_type ? "double" : "single");
    out.text(t, "list_file", p.list_file);
    out.text(t, "sens_camera_file", p.sens_camera_file);
    out.text(t, "refe_camera_file", p.refe_camera_file);
    out.text(t, "dark_sens_file", p.dark_sens_file);
    out.text(t, "dark_refe_file", p.dark_refe_file);
}

}  // namespace

void read_paint_file(const std::string& file, vek::paintFeatures& paint) {
    if (file.empty()) return;
    vek::ini_reader in(vek::full_name_against(file, std::string()));
    std::string version = in.text("Head", "Version", "");
    vek::paintFeatures read = paint;
    if (version.empty()) {
        version = vek::version_2_0;
        read_old_form(in, "Calibration", read);
    } else if (version == vek::version_2_5) {
        read_old_form(in, "Ravazi", read);
    } else if (version == vek::version_2_51) {
        read_current_form(in, read);
    } else {
        vek::report_unknown_version();
        throw vek::FileError(unit, __LINE__, "Unknown file version");
    }
    paint = read;
    version_last_read() = version;
}

void write_paint_file(const std::string& file, const vek::paintFeatures& paint) {
    std::string& version = version_last_read();
    if (version.empty()) version = vek::version_2_51;
    if (file.empty()) return;
    vek::ini_writer out(vek::full_name_against(file, std::string()));
    if (version == vek::version_2_5)
        write_form_2_5(out, paint);
    else
        write_form_2_51(out, paint);
    out.save();
}

namespace {

// A pipe or a device is never opened: reading it could block.
template <class T>
T read_ini_number(const std::string& file, const std::string& section, const std::string& key, T current) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return current;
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
