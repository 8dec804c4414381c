/*
 * Reads and writes camera-feature records and the flow-feature sections of a project as INI text
 * through vek::ini_reader and vek::ini_writer. The camera keys come from
 * vek::camera_feature_keys() and are visited into a copy, and that copy replaces the caller's
 * record only after every key has been read and checked. The flow_keys table maps each
 * flowFeatures member to its key in three file forms; the version text selects the form and the
 * section. A function-local static holds the flow version last read, and it is shared by the
 * reader, flow_write_version and the setter.
 */
#include "camera_file.h"

#include "feature_ini.h"
#include "feature_keys.h"
#include "vek_errors.h"

namespace {

// Passed together with __LINE__ into every vek::FileError thrown in this file.
const char* const unit = "camera_file";

// The version every camera-features file is written with.
const std::string camera_version = "2.51";

// A local static is initialised on the first call, so use from other static initialisers is
// ordered correctly; empty means no flow version has been read.
std::string& flow_version() {
    static std::string version;
    return version;
}

const char* const camera_section = "camera";

// One flow field and its key in each form; a unit when text is set.
struct flow_key {
    // Indexed by form_index: 0 for 2.0, 1 for 2.5, 2 for 2.51.
    const char* key[3];  // forms 2.0, 2.5, 2.51
    // In each table entry exactly one of number and text is non-null, and default_text is set only
    // together with text.
    double vek::flowFeatures::*number;
    std::string vek::flowFeatures::*text;
    const char* default_text;
};

// Reading and writing both walk this table in order; the wind_on_t entry gets special handling
// while reading.
const flow_key flow_keys[] = {
    {{"Mach", "Mach", "mach"}, &vek::flowFeatures::mach, nullptr, nullptr},
    {{"Alpha", "Alpha", "alpha"}, &vek::flowFeatures::alpha, nullptr, nullptr},
    {{"Beta", "Beta", "beta"}, &vek::flowFeatures::beta, nullptr, nullptr},
    {{"Pressure Unit", "Pressure Unit", "default_pressure_unit"}, nullptr, &vek::flowFeatures::p_unit, "Pa"},
    {{"Reference Pressure", "Wind off Pressure", "wind_off_pressure"}, &vek::flowFeatures::wind_off_p, nullptr,
     nullptr},
    {{"Static Pressure", "Static Pressure", "static_pressure"}, &vek::flowFeatures::static_p, nullptr, nullptr},
    {{"Dynamic Pressure", "Dynamic Pressure", "dynamic_pressure"}, &vek::flowFeatures::dynamic_p, nullptr, nullptr},
    {{"Temperature Unit", "Temperature Unit", "default_temperature_unit"}, nullptr, &vek::flowFeatures::t_unit, "K"},
    {{"Reference Temperature", "Wind off Temperature", "wind_off_temperature"}, &vek::flowFeatures::wind_off_t,
     nullptr, nullptr},
    {{"Static Temperature", "Model Temperature", "wind_on_temperature"}, &vek::flowFeatures::wind_on_t, nullptr,
     nullptr},
};

// Index of a form in flow_key::key, and the section of its keys.
int form_index(const std::string& version) {
    // Any other text gives form 2, including unknown versions; the reader refuses those earlier,
    // but a writer given "3.0" uses the 2.51 keys and writes 2.51 as its version.
    if (version == vek::version_2_0) return 0;
    if (version == vek::version_2_5) return 1;
    return 2;
}
// Forms 0 and 1 share one section name and differ only in some key names.
const char* flow_section(int form) { return form == 2 ? "test_point" : "Flow Features"; }

}  // namespace

void read_camera_file(const std::string& file, vek::cameraFeatures& camera) {
    // An empty name does nothing and leaves the record unchanged.
    if (file.empty()) return;
    // The full name is passed on so that the overload below can place a relative flat file beside
    // it.
    const std::string full = vek::full_name_against(file, std::string());
    vek::ini_reader in(full);
    read_camera_file(in, full, camera);
}

void read_camera_file(vek::ini_reader& in, const std::string& full, vek::cameraFeatures& camera) {
    // The work is done on a copy; camera is assigned only at the end, so the negative-size throw
    // leaves the caller's record untouched.
    vek::cameraFeatures c = camera;
    for (const auto& k : vek::camera_feature_keys()) {
        k.visit(c, [&](auto& field) { in.read(camera_section, k.key, field); });
        // The record's counts are image sizes in pixels.
        if (k.count && c.*k.count < 0)
            throw vek::FileError(unit, __LINE__,
                                 vek::lasting_text(std::string("Wrong camera value of ") + k.key +
                                                   ": an image size cannot be negative!"));
    }
    // The flat field lies beside the camera file when named relatively.
    c.flat_file = vek::full_name_against(in.text(camera_section, "flat_file", ""), full);
    camera = c;
}

void write_camera_file(const std::string& file, const vek::cameraFeatures& camera) {
    if (file.empty()) return;
    vek::ini_writer out(vek::full_name_against(file, std::string()));
    write_camera_file(out, camera);
    out.save();
}

void write_camera_file(vek::ini_writer& out, const vek::cameraFeatures& camera) {
    // The head version is always written as 2.51, whatever version was read.
    out.text("head", "version", camera_version);
    for (const auto& k : vek::camera_feature_keys())
        k.visit(camera, [&](const auto& field) { out.write(camera_section, k.key, field); });
    out.text(camera_section, "flat_file", camera.flat_file);
}

void read_flow_features(const std::string& file, vek::flowFeatures& flow) {
    vek::ini_reader in(vek::full_name_against(file, std::string()));
    read_flow_features(in, flow);
}

void read_flow_features(vek::ini_reader& in, vek::flowFeatures& flow) {
    // When the version is missing the file is taken as form 2.0; this matches the writer, which
    // writes no version for 2.0.
    std::string version = in.text("Head", "Version", "");
    if (version.empty()) version = vek::version_2_0;
    if (!vek::known_version(version)) {
        // Refused before anything is touched, so both the record and the stored version stay as
        // they were.
        vek::report_unknown_version();
        throw vek::FileError(unit, __LINE__, "Unknown file version");
    }
    const int form = form_index(version);
    const char* const section = flow_section(form);
    // Number keys default to the copied values, so absent keys keep them; text keys default to
    // "Pa" or "K" instead.
    vek::flowFeatures f = flow;
    for (const flow_key& k : flow_keys) {
        if (k.text) {
            f.*k.text = in.text(section, k.key[form], k.default_text);
        } else if (k.number == &vek::flowFeatures::wind_on_t && form == 2) {
            // The older key of this form serves when the newer is absent.
            f.wind_on_t = in.number(section, "model_temperature", f.wind_on_t);
            // This reads the newer key with the older key's result as its default, so the newer
            // key wins when both are present, and the value stays unchanged when neither is.
            f.wind_on_t = in.number(section, k.key[form], f.wind_on_t);
        } else {
            f.*k.number = in.number(section, k.key[form], f.*k.number);
        }
    }
    flow = f;
    // Stored only after a complete read; a failed read keeps the previous version.
    flow_version() = version;
}

std::string flow_write_version() {
    // A first write with nothing read fixes 2.51 as the version last read, so later writes and
    // flow_version_last_read see it too.
    if (flow_version().empty()) flow_version() = vek::version_2_51;
    return flow_version();
}

void write_flow_features(vek::ini_writer& out, const vek::flowFeatures& flow, const std::string& version) {
    const int form = form_index(version);
    const char* const section = flow_section(form);
    if (form == 1) out.text("Head", "Version", vek::version_2_5);
    // This form uses a lower-case head; an unknown version text is written as 2.51 so a later read
    // accepts it.
    if (form == 2) out.text("head", "version", vek::known_version(version) ? version : vek::version_2_51);
    for (const flow_key& k : flow_keys) {
        if (k.text)
            out.text(section, k.key[form], flow.*k.text);
        else
            out.number(section, k.key[form], flow.*k.number);
    }
}

void write_flow_features(const std::string& file, const vek::flowFeatures& flow) {
    // The version is fixed before the file is opened and is the same for every key written.
    const std::string version = flow_write_version();
    vek::ini_writer out(vek::full_name_against(file, std::string()));
    write_flow_features(out, flow, version);
    out.save();
}

// The reference points to the shared static, so a later read or set changes what the caller sees.
const std::string& flow_version_last_read() { return flow_version(); }

bool set_flow_version_last_read(const std::string& version) {
    // The empty text is accepted and means nothing has been read, so the next write falls back to
    // 2.51.
    if (!version.empty() && !vek::known_version(version)) return false;
    flow_version() = version;
    return true;
}
