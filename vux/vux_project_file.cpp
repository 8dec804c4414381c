#include "vux_project_file.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <vector>

#include "camera_file.h"
#include "data_set_xml.h"
#include "feature_ini.h"
#include "messages.h"
#include "paint_file.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "vuxData.h"
#include "vuxStr.h"
#include "vux_gabbro.h"
#include "whole_file.h"

namespace {

const char* const unit = "vux_project_file";
const char* const project_node = "project/";

bool xml_route(const std::string& file) { return get_extension(file) == "xml"; }

// The project a load starts from: nothing of the previous one but the
// directory and the editing flag.
vek::vuxData fresh_project() {
    vek::vuxData project;
    project.str.dir = get_vux_data().str.dir;
    project.active = get_vux_data().active;
    return project;
}

// A project file is text: absent keys read as their defaults, but a file
// with nothing in it, or with NUL bytes, is no project.
void check_text(const std::string& file) {
    vek::check_regular_file(file, true);
    std::string text;
    if (vek::read_whole_file(file, text) != vek::read_result::ok)
        throw vek::FileError(unit, __LINE__, "Can't open file for reading!");
    if (text.find('\0') != std::string::npos) throw vek::FileError(unit, __LINE__, "Project file is damaged!");
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        throw vek::FileError(unit, __LINE__, "Project file is empty!");
}

// Reads one feature file named by the project; a failure is noted and the
// record keeps its defaults.
template <class Record>
void read_feature_file(void (*reader)(const std::string&, Record&), const std::string& name, Record& record,
                       std::vector<std::string>& problems) {
    if (name.empty()) return;
    try {
        reader(name, record);
    } catch (const vek::GenericError& e) {
        problems.push_back(name + ": " + e.msg);
    }
}

vek::vuxData read_text_project(const std::string& full) {
    check_text(full);
    vek::vuxData d = fresh_project();
    vek::ini_reader in(full);
    vek::read_vux_strings(in, full, d.str);
    read_flow_features(in, d.flow);

    std::vector<std::string> problems;
    read_feature_file(read_camera_file, d.str.refe.camera_file, d.refe_cam, problems);
    read_feature_file(read_camera_file, d.str.sens.camera_file, d.sens_cam, problems);
    read_feature_file(read_camera_file, d.str.T.camera_file, d.T_cam, problems);
    read_feature_file(read_paint_file, d.str.paint_file, d.paint, problems);
    read_feature_file(read_paint_file, d.str.T_paint_file, d.T_paint, problems);
    if (!problems.empty()) {
        std::string text = "Project " + full + ": these feature files could not be read; defaults are used:";
        for (const std::string& p : problems) text += "\n" + p;
        vek::message(text);
    }
    vek::alt_path(d.str);
    return d;
}

vek::vuxData read_xml_project(const std::string& full, vek::simpleNamedDataSet& node) {
    vek::check_regular_file(full, true);
    vek::load_xml(node, full);
    vek::set_entry(node, "head/file", full);
    vek::vuxData d = fresh_project();
    gabbro2vux(node, d);
    if (!d.str.version.empty() && !vek::known_version(d.str.version))
        throw vek::FileError(unit, __LINE__, "Unknown file version");
    return d;
}

// A copy of the project's names written relative to another file; `file`
// itself is kept.
vek::vuxStr names_relative_to(const vek::vuxStr& s, const std::string& target) {
    vek::vuxStr moved = s;
    vek::full_path(moved);
    moved.file = target;
    vek::alt_path(moved);
    moved.file = s.file;
    moved.dir = s.dir;
    return moved;
}

void write_xml_project(const std::string& target) {
    vek::check_regular_file(target, false);
    const vek::vuxData& project = get_vux_data();
    vek::simpleNamedDataSet& node = vek::vek_db().node(project_node, true);
    vux2gabbro(node, project);
    vek::simpleNamedDataSet saved;
    saved.copy_from(node);
    vek::vuxData moved = project;
    moved.str = names_relative_to(project.str, target);
    vux2gabbro(saved, moved);
    vek::save_xml(saved, target);
}

// The form of a version text, as the writers choose it.
int form_of(const std::string& version) {
    if (version == vek::version_2_0) return 0;
    if (version == vek::version_2_5) return 1;
    return 2;
}

// Folders that the feature files of a save need; made only once every
// check has passed.
void make_folders_for(std::initializer_list<const std::string*> names) {
    for (const std::string* name : names) {
        if (name->empty()) continue;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(*name).parent_path(), error);
        if (error) throw vek::FileError(unit, __LINE__, "Can't create the folder of a feature file!");
    }
}

void write_text_project(const std::string& target) {
    const vek::vuxData& project = get_vux_data();
    vek::vuxStr copy = saved_names(project.str, target);
    const std::string sens_cam = copy.sens.camera_file;
    const std::string refe_cam = copy.refe.camera_file;
    const std::string T_cam = copy.T.camera_file;
    const std::string paint = copy.paint_file;
    const std::string T_paint = copy.T_paint_file;
    vek::alt_path(copy);

    vek::check_regular_file(target, false);
    for (const std::string* name : {&sens_cam, &refe_cam, &T_cam, &paint, &T_paint})
        if (!name->empty()) vek::check_regular_file(*name, false);
    // Feature folders are made only beside a project file that can be written.
    if (!std::filesystem::is_directory(std::filesystem::path(target).parent_path()))
        throw vek::FileError(unit, __LINE__, "Can't open file for writing!");

    // Saved as another file, the project replaces whatever that file held.
    const bool in_place =
        !project.str.file.empty() && vek::full_name_against(project.str.file, std::string()) == target;
    vek::ini_writer out(target, in_place);
    vek::write_vux_strings(out, copy);
    // The flow sections follow the flow version last read, unless that names
    // another form than the project's: the file must read back in one form.
    std::string flow_version = flow_write_version();
    if (form_of(flow_version) != form_of(copy.version))
        flow_version = form_of(copy.version) == 2 ? std::string(vek::version_2_51) : copy.version;
    write_flow_features(out, project.flow, flow_version);

    // Every file takes its record before any is saved: a value that one of
    // them cannot hold leaves them all as they were. A file named twice gets
    // both records in turn, as writing one after the other would.
    std::vector<std::unique_ptr<vek::ini_writer>> features;
    auto writer_of = [&features](const std::string& name) -> vek::ini_writer& {
        for (auto& w : features)
            if (w->file() == name) return *w;
        features.push_back(std::make_unique<vek::ini_writer>(name));
        return *features.back();
    };
    for (auto [name, camera] : {std::pair{&sens_cam, &project.sens_cam}, std::pair{&refe_cam, &project.refe_cam},
                                std::pair{&T_cam, &project.T_cam}})
        if (!name->empty()) write_camera_file(writer_of(*name), *camera);
    for (auto [name, paint_record] : {std::pair{&paint, &project.paint}, std::pair{&T_paint, &project.T_paint}})
        if (!name->empty()) write_paint_file(writer_of(*name), *paint_record);

    make_folders_for({&sens_cam, &refe_cam, &T_cam, &paint, &T_paint});
    out.save();
    for (auto& w : features) w->save();
}

}  // namespace

vek::vuxStr saved_names(const vek::vuxStr& str, const std::string& file) {
    const std::string target = vek::full_name_against(file, std::string());
    // The camera and paint files belong to the project: their names, as the
    // project file holds them, are taken against the folder of the file
    // saved, so a project saved elsewhere takes its features along and never
    // rewrites those of the original. Every other name keeps its file.
    vek::vuxStr held = str;
    vek::alt_path(held);
    vek::vuxStr moved = str;
    vek::full_path(moved);
    for (auto name : {&vek::vuxStr::paint_file, &vek::vuxStr::T_paint_file})
        moved.*name = vek::full_name_against(held.*name, target);
    for (auto camera : {&vek::vuxStr::refe, &vek::vuxStr::sens, &vek::vuxStr::T})
        (moved.*camera).camera_file = vek::full_name_against((held.*camera).camera_file, target);
    moved.file = target;
    return moved;
}

bool read_vux_data(const std::string& file, bool) {
    const std::string flow_version = flow_version_last_read();
    const std::string paint_version = paint_version_last_read();
    const vek::field_texts field = vek::vux_field_texts();
    try {
        if (file.empty()) throw vek::FileError(unit, __LINE__, "File Name is empty!");
        const std::string full = vek::full_name_against(file, std::string());
        vek::simpleNamedDataSet node;
        vek::vuxData project;
        if (xml_route(file)) {
            project = read_xml_project(full, node);
        } else {
            project = read_text_project(full);
            vux2gabbro(node, project);
        }
        // Nothing below throws: the previous project goes only now.
        vek::vek_db().node(project_node, true).copy_from(node);
        get_vux_data() = project;
        return true;
    } catch (const vek::GenericError& e) {
        set_flow_version_last_read(flow_version);
        set_paint_version_last_read(paint_version);
        vek::vux_field_texts() = field;
        vek::message("Can't open project " + file + ": " + e.msg);
        return false;
    }
}

void write_vux_data(const std::string& file) {
    if (file.empty()) throw vek::FileError(unit, __LINE__, "File Name is empty!");
    const std::string target = vek::full_name_against(file, std::string());
    if (xml_route(file))
        write_xml_project(target);
    else
        write_text_project(target);
}
