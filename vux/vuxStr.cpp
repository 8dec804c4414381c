/*
 * Reads and writes the names part of a project file in three forms: the form with no version key,
 * the version_2_5 form and the version_2_51 form. The older forms are driven by old_key tables
 * that map one ini key onto one or more vuxStr names; the current form walks the three project
 * cameras and then project_name_keys. Reading fills a copy of the record plus a field_texts
 * record, places the field image into a result name, and makes every name absolute before anything
 * is assigned to the caller's record and to the shared field texts. So a throw on the way leaves
 * both unchanged. Writing picks its form from str.version, and set_vux_file re-bases every name on
 * a new project file.
 */
#include "vuxStr.h"

#include <vector>

#include "feature_ini.h"
#include "project_keys.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"

namespace {

// Source name passed with __LINE__ into FileError.
const char* const unit = "vuxStr";

const char* const test = "test";
const char* const test_point = "test_point";

// One key of the older forms and the names it stands for: the first is
// written, all of them take the value when read.
using name_of = std::string& (*)(vek::vuxStr&);
struct old_key {
    const char* section;
    const char* key;
    std::vector<name_of> names;
};

// The unary plus turns the capture-less lambda into a plain function pointer of type name_of.
#define VUX_NAME(expr) +[](vek::vuxStr& s) -> std::string& { return s.expr; }

// In writing order: the keys the older programs updated on every save come
// first, then the rest of each form, so a project moved to another folder
// keeps all its names.
const std::vector<old_key>& keys_2_5() {
    // Built once on first use and shared by reading and writing.
    static const std::vector<old_key> keys = {
        {"Image", "Wind Off Sensitive", {VUX_NAME(sens.wind_off_file)}},
        {"Image", "Wind Off Sensitive Markers", {VUX_NAME(sens.wind_off_mark_file)}},
        {"Image", "Wind Off Reference", {VUX_NAME(refe.wind_off_file)}},
        {"Image", "Wind Off Reference Markers", {VUX_NAME(refe.wind_off_mark_file)}},
        {"Image", "Wind On Sensitive", {VUX_NAME(sens.wind_on_file)}},
        {"Image", "Wind On Sensitive Markers", {VUX_NAME(sens.wind_on_mark_file)}},
        {"Image", "Wind On Reference", {VUX_NAME(refe.wind_on_file)}},
        {"Image", "Wind On Reference Markers", {VUX_NAME(refe.wind_on_mark_file)}},
        {"Ravazi", "Ravazi", {VUX_NAME(paint_file)}},
        {"Camera", "Camera", {VUX_NAME(sens.camera_file), VUX_NAME(refe.camera_file)}},
        {"Image", "Dark Sensitive", {VUX_NAME(sens.wind_off_dark_file), VUX_NAME(sens.wind_on_dark_file)}},
        {"Image", "Dark Reference", {VUX_NAME(refe.wind_off_dark_file), VUX_NAME(refe.wind_on_dark_file)}},
        {"3D Image", "Geometry", {VUX_NAME(mesh_file), VUX_NAME(wind_on_mesh_file)}},
        {"3D Image", "Geometry Markers", {VUX_NAME(mesh_mark_file), VUX_NAME(wind_on_mesh_mark_file)}},
    };
    return keys;
}

const std::vector<old_key>& keys_2_0() {
    // This form has no reference-camera keys, so the reference names keep whatever the copied
    // record held.
    static const std::vector<old_key> keys = {
        {"Image", "Reference", {VUX_NAME(sens.wind_off_file)}},
        {"Image", "Reference Markers", {VUX_NAME(sens.wind_off_mark_file)}},
        {"Image", "Intensity", {VUX_NAME(sens.wind_on_file)}},
        {"Image", "Intensity Markers", {VUX_NAME(sens.wind_on_mark_file)}},
        {"Calibration", "Clb", {VUX_NAME(paint_file)}},
        {"Camera", "Cam", {VUX_NAME(sens.camera_file)}},
        {"Image", "Dark", {VUX_NAME(sens.wind_off_dark_file), VUX_NAME(sens.wind_on_dark_file)}},
        {"Geometry", "Apt", {VUX_NAME(mesh_file), VUX_NAME(wind_on_mesh_file)}},
        {"Geometry", "Markers", {VUX_NAME(mesh_mark_file), VUX_NAME(wind_on_mesh_mark_file)}},
    };
    return keys;
}

#undef VUX_NAME

void read_old_form(vek::ini_reader& in, const std::vector<old_key>& keys, vek::vuxStr& s, vek::field_texts& f) {
    for (const old_key& k : keys) {
        // An absent key reads as empty and overwrites each listed name; names in no entry keep the
        // values of the caller's record.
        const std::string value = in.text(k.section, k.key, "");
        for (name_of name : k.names) name(s) = value;
    }
    // The field image and its markers go into f and are placed into a result name later by
    // place_field.
    f.file = in.text("Image", "Field", "");
    f.mark_file = in.text("Image", "Field Markers", "");
}

void write_old_form(vek::ini_writer& out, const std::vector<old_key>& keys, const vek::vuxStr& str) {
    // A copy is needed because name_of takes a non-const vuxStr&; the copy is only read.
    vek::vuxStr s = str;
    for (const old_key& k : keys) out.name(k.section, k.key, k.names.front()(s));
    // The field is written from Cp_file, which matches the "Cp" that place_field falls back on.
    out.name("Image", "Field", s.Cp_file);
    out.name("Image", "Field Markers", s.Cp_mark_file);
}

// The value a name of the current form takes when its key is absent.
std::string default_of(const vek::project_name_key& k, vek::ini_reader& in, const vek::vuxStr& s) {
    if (k.field == &vek::vuxStr::mesh_file) return in.text(test, "geometry_file", "");
    if (k.field == &vek::vuxStr::mesh_mark_file) return in.text(test, "geometry_mark_file", "");
    // s.mesh_file is whatever it holds when this key is reached, so the value just read for it is
    // used only if mesh_file comes earlier in project_name_keys().
    if (k.field == &vek::vuxStr::wind_on_mesh_file) return s.mesh_file;
    if (k.field == &vek::vuxStr::wind_on_mesh_mark_file) return s.mesh_mark_file;
    return std::string();
}

void read_form_2_51(vek::ini_reader& in, vek::vuxStr& s, vek::field_texts& f) {
    s.test_id = in.text(test, "test_id", "");
    s.model_id = in.text(test, "model_id", "");
    // Any type other than "single", "double" included, makes a two-channel test; an absent key
    // means single.
    s.single = in.text(test, "type", "single") == "single";
    s.test_point_id = in.text(test_point, "test_point_id", "");
    for (const vek::project_camera* camera : {&vek::refe_camera, &vek::sens_camera, &vek::T_camera}) {
        // The pointer to member selects this camera's cameraFiles inside s.
        vek::cameraFiles& c = s.*camera->files;
        const vek::camera_keys k = vek::keys_of(*camera);
        c.camera_file = in.text(test, k.camera, "");
        // The common dark key is the fallback for both specific keys: with only dark = "d.tif"
        // present, both the wind-off and wind-on dark names become "d.tif".
        const std::string dark = in.text(test, k.dark, "");
        c.wind_off_dark_file = in.text(test_point, k.off_dark, dark);
        c.wind_on_dark_file = in.text(test_point, k.on_dark, dark);
        c.wind_off_file = in.text(test_point, k.off, "");
        c.wind_on_file = in.text(test_point, k.on, "");
        c.wind_off_mark_file = in.text(test_point, k.off_mark, "");
        c.wind_on_mark_file = in.text(test_point, k.on_mark, "");
    }
    for (const vek::project_name_key& k : vek::project_name_keys())
        s.*k.field = in.text(k.section, k.key, default_of(k, in, s));
    f.function = in.text(test_point, "field_function", "");
    f.file = in.text(test_point, "field_file", "");
    f.mark_file = in.text(test_point, "field_mark_file", "");
}

void write_form_2_51(vek::ini_writer& out, const vek::vuxStr& s) {
    // An unknown version is never written back into a file.
    out.name("head", "version", s.version.empty() || vek::known_version(s.version) ? s.version : vek::version_2_51);
    // The local date as MM/DD/YY, written on every save.
    out.name("head", "last_modification", get_date_text());
    out.name(test, "test_id", s.test_id);
    out.name(test_point, "test_point_id", s.test_point_id);
    out.name(test, "model_id", s.model_id);
    out.name(test, "type", s.single ? "single" : "double");
    for (const vek::project_camera* camera : {&vek::refe_camera, &vek::sens_camera, &vek::T_camera}) {
        const vek::cameraFiles& c = s.*camera->files;
        const vek::camera_keys k = vek::keys_of(*camera);
        out.name(test, k.camera, c.camera_file);
        // The reader prefers the separate keys and falls back on the common
        // one, so the key of the other layout is blanked when it is there.
        if (c.wind_off_dark_file == c.wind_on_dark_file) {
            out.name(test, k.dark, c.wind_off_dark_file);
            out.name(test_point, k.off_dark, "");
            out.name(test_point, k.on_dark, "");
        } else {
            out.name(test_point, k.off_dark, c.wind_off_dark_file);
            out.name(test_point, k.on_dark, c.wind_on_dark_file);
            out.name(test, k.dark, "");
        }
        out.name(test_point, k.off, c.wind_off_file);
        out.name(test_point, k.on, c.wind_on_file);
        out.name(test_point, k.off_mark, c.wind_off_mark_file);
        out.name(test_point, k.on_mark, c.wind_on_mark_file);
    }
    for (const vek::project_name_key& k : vek::project_name_keys()) out.name(k.section, k.key, s.*k.field);
    // Older names of the meshes would stand in for an emptied one.
    out.name(test, "geometry_file", "");
    out.name(test, "geometry_mark_file", "");
}

// Puts the field file into the result image of the field function, when
// that image has no name yet.
void place_field(vek::vuxStr& s, const vek::field_texts& f) {
    // With no field file there is nothing to place.
    if (f.file.empty()) return;
    struct result {
        const char* function;
        std::string vek::vuxStr::*file;
        std::string vek::vuxStr::*mark_file;
    };
    static const result results[] = {
        {"Irefe_Isens", &vek::vuxStr::Irefe_Isens_file, &vek::vuxStr::Irefe_Isens_mark_file},
        {"Pressure", &vek::vuxStr::Pressure_file, &vek::vuxStr::Pressure_mark_file},
        {"P_Pstat", &vek::vuxStr::P_Pstat_file, &vek::vuxStr::P_Pstat_mark_file},
        {"Cp", &vek::vuxStr::Cp_file, &vek::vuxStr::Cp_mark_file},
        {"T", &vek::vuxStr::T_file, &vek::vuxStr::T_mark_file},
    };
    // The older forms write their field from Cp_file; with no function
    // known the field goes back there.
    const std::string function = f.function.empty() ? "Cp" : f.function;
    for (const result& r : results) {
        // Only an empty target is filled: for function "T" with T_file empty, T_file and
        // T_mark_file take f's texts. If the target already has a name, or the function matches no
        // entry, the field is not placed.
        if (function == r.function && (s.*r.file).empty()) {
            s.*r.file = f.file;
            s.*r.mark_file = f.mark_file;
            return;
        }
    }
}

// The file names are relative to: the project file, or its folder.
std::string base_of(const vek::vuxStr& s) {
    // With a project file, the base is the file's own full name; otherwise it is the directory,
    // with a trailing '/' so that names resolve inside it.
    if (!s.file.empty()) return vek::full_name_against(s.file, std::string());
    if (s.dir.empty()) return std::string();
    std::string dir = vek::full_name_against(s.dir, std::string());
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

namespace vek {

field_texts& vux_field_texts() {
    // Kept between reads; an older form overwrites only file and mark_file, so function keeps the
    // value from the previous read.
    static field_texts texts;
    return texts;
}

void read_vux_strings(ini_reader& in, const std::string& full_file, vuxStr& str) {
    vuxStr s = str;
    field_texts f = vux_field_texts();
    s.file = full_file;
    s.version = in.text("head", "version", "");
    if (s.version.empty()) {
        // An absent version means the oldest form, recorded as version_2_0 so that a save writes
        // that form back.
        s.version = version_2_0;
        read_old_form(in, keys_2_0(), s, f);
    } else if (s.version == version_2_5) {
        read_old_form(in, keys_2_5(), s, f);
    } else if (s.version == version_2_51) {
        read_form_2_51(in, s, f);
    } else {
        // Any other version is refused before the caller's record or the field texts change.
        throw FileError(unit, __LINE__, "Unknown file version");
    }
    place_field(s, f);
    // Runs after s.file is set, so names are resolved against the file just read.
    full_path(s);
    str = s;
    vux_field_texts() = f;
}

void read_vux_strings(const std::string& file, vuxStr& str) {
    const std::string full = full_name_against(file, std::string());
    ini_reader in(full);
    read_vux_strings(in, full, str);
}

void write_vux_strings(ini_writer& out, const vuxStr& str) {
    // An empty or unknown version falls to the 2.51 form, which keeps an empty version and
    // replaces an unknown one with version_2_51.
    if (str.version == version_2_0) {
        // The older forms spell their head section and key this way, unlike the 2.51 "head".
        out.name("Head", "Last Modification", get_date_text());
        write_old_form(out, keys_2_0(), str);
    } else if (str.version == version_2_5) {
        out.name("Head", "Last Modification", get_date_text());
        out.name("Head", "version", version_2_5);
        write_old_form(out, keys_2_5(), str);
    } else {
        write_form_2_51(out, str);
    }
}

void write_vux_strings(const std::string& file, const vuxStr& str) {
    ini_writer out(full_name_against(file, std::string()));
    write_vux_strings(out, str);
    // Nothing is stored until save runs, after all keys are set.
    out.save();
}

void full_path(vuxStr& str) {
    const std::string base = base_of(str);
    for_each_name(str, [&](std::string& name) { name = full_name_against(name, base); });
}

void alt_path(vuxStr& str) {
    const std::string base = base_of(str);
    // dir is taken from the base before the names are made relative to it.
    str.dir = get_drive_dir(base);
    for_each_name(str, [&](std::string& name) { name = relative_name(full_name_against(name, base), base); });
}

std::string vux_full_name(const vuxStr& str, const std::string& name) {
    return full_name_against(name, base_of(str));
}

void set_vux_file(vuxStr& str, const std::string& file) {
    // Names are made absolute against the old file first, then made relative to the new one, so
    // each still points at the same file after the move.
    full_path(str);
    str.file = full_name_against(file, std::string());
    alt_path(str);
}

}  // namespace vek

void write_vux_key(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) {
    // Opens the file under its full name, sets the one key and saves it.
    vek::ini_writer out(vek::full_name_against(file, std::string()));
    out.name(section, key, value);
    out.save();
}
