#include "vux_project_file.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "camera_file.h"
#include "data_set_xml.h"
#include "feature_ini.h"
#include "feature_keys.h"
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

// Reads one feature file named by the project; a failure is noted, and the
// record keeps its defaults, noted as such in `unread`.
template <class Record>
void read_feature_file(void (*reader)(const std::string&, Record&), const std::string& name, Record& record,
                       std::optional<Record>& unread, std::vector<std::string>& problems) {
    if (name.empty()) return;
    try {
        reader(name, record);
    } catch (const vek::GenericError& e) {
        problems.push_back(name + ": " + e.msg);
        unread = record;
    }
}

vek::vuxData read_text_project(const std::string& full) {
    check_text(full);
    vek::vuxData d = fresh_project();
    vek::ini_reader in(full);
    vek::read_vux_strings(in, full, d.str);
    read_flow_features(in, d.flow);

    std::vector<std::string> problems;
    read_feature_file(read_camera_file, d.str.refe.camera_file, d.refe_cam, d.unread.refe_cam, problems);
    read_feature_file(read_camera_file, d.str.sens.camera_file, d.sens_cam, d.unread.sens_cam, problems);
    read_feature_file(read_camera_file, d.str.T.camera_file, d.T_cam, d.unread.T_cam, problems);
    read_feature_file(read_paint_file, d.str.paint_file, d.paint, d.unread.paint, problems);
    read_feature_file(read_paint_file, d.str.T_paint_file, d.T_paint, d.unread.T_paint, problems);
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

// The folder that a feature file of a save needs; made only once every
// check has passed.
void make_folder_of(const std::string& file) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
    if (error) throw vek::FileError(unit, __LINE__, "Can't create the folder of a feature file!");
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Reading a probe must not move what the process last read.
struct last_read_kept {
    std::string flow = flow_version_last_read();
    vek::field_texts field = vek::vux_field_texts();
    ~last_read_kept() {
        set_flow_version_last_read(flow);
        vek::vux_field_texts() = field;
    }
};

// The project's own part of its file, as a fresh load reads it.
struct project_read {
    vek::vuxStr str;
    vek::flowFeatures flow;
    bool operator==(const project_read& o) const { return str == o.str && flow == o.flow; }
};

project_read read_project_part(vek::ini_reader& in, const std::string& target, const std::string& dir) {
    last_read_kept kept;
    project_read r;
    r.str.dir = dir;
    vek::read_vux_strings(in, target, r.str);
    read_flow_features(in, r.flow);
    return r;
}

// Each feature record as its file holds it. Paint files hold the test
// description only with a calibration list.
void write_record(vek::ini_writer& out, const vek::cameraFeatures& camera) { write_camera_file(out, camera); }
void write_record(vek::ini_writer& out, const vek::paintFeatures& paint) { write_paint_file(out, paint); }
bool read_record(vek::ini_reader& in, const std::string& file, vek::cameraFeatures& camera) {
    read_camera_file(in, file, camera);
    return true;
}
bool read_record(vek::ini_reader& in, const std::string&, vek::paintFeatures& paint) {
    return read_paint_record(in, paint);
}
bool same_record(const vek::cameraFeatures& a, const vek::cameraFeatures& b) { return a == b; }
bool same_record(const vek::paintFeatures& a, const vek::paintFeatures& b) {
    if (!a.list_file.empty() || !b.list_file.empty()) return a == b;
    vek::paintFeatures b_described = b;
    b_described.test_type = a.test_type;
    for (const auto& k : vek::paint_test_name_keys()) b_described.*k.text = a.*k.text;
    return a == b_described;
}

// One record of a save and the file it goes into.
struct saved_part {
    std::string what;  // for messages
    std::string file;  // full name
    std::function<void(vek::ini_writer&)> write;
    // Whether the record reads back alike from the file written with it
    // alone and from the file written with every part it shares.
    std::function<bool(vek::ini_reader& alone, vek::ini_reader& shared)> reads_back;
};

// A file holding several parts of the project (a paint file that is the
// project file itself, two cameras in one file) must give each part back as
// it would alone: otherwise one part's keys overwrite another's. The first
// file where they do; empty when none.
std::string clashing_file(const std::vector<saved_part>& parts, const std::function<bool(const std::string&)>& keep) {
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<const saved_part*> group;
        bool seen = false;
        for (size_t j = 0; j < parts.size(); ++j) {
            if (!same_file(parts[i].file, parts[j].file)) continue;
            if (j < i) seen = true;
            group.push_back(&parts[j]);
        }
        if (seen || group.size() < 2) continue;
        const std::string& file = parts[i].file;
        vek::ini_writer together(file, keep(file));
        for (const saved_part* p : group) p->write(together);
        vek::ini_reader shared(together);
        for (const saved_part* p : group) {
            vek::ini_writer own(file, keep(file));
            p->write(own);
            vek::ini_reader alone(own);
            if (!p->reads_back(alone, shared)) {
                std::string text = "The file " + file + " is named for";
                for (size_t k = 0; k < group.size(); ++k)
                    text += (k == 0 ? " " : k + 1 == group.size() ? " and " : ", ") + group[k]->what;
                return text + ", and their values would overwrite each other. Nothing was saved.";
            }
        }
    }
    return std::string();
}

// Whether a feature record reads back alike from its file written alone
// and shared; a record that cannot be read back at all fails both alike.
template <class Record>
std::function<bool(vek::ini_reader&, vek::ini_reader&)> record_reads_back(const Record& record,
                                                                          const std::string& file) {
    return [&record, file](vek::ini_reader& alone, vek::ini_reader& shared) {
        auto read = [&](vek::ini_reader& in, Record& r) {
            try {
                return read_record(in, file, r);
            } catch (const vek::GenericError&) {
                return false;
            }
        };
        Record a = record, b = record;
        const bool a_read = read(alone, a), b_read = read(shared, b);
        return a_read && b_read ? same_record(a, b) : a_read == b_read;
    };
}

void write_text_project(const std::string& target) {
    vek::vuxData& project = get_vux_data();
    const vek::vuxStr full = saved_names(project.str, target);

    vek::check_regular_file(target, false);
    // Saved as another file, the project replaces whatever that file held.
    const bool in_place =
        !project.str.file.empty() && vek::full_name_against(project.str.file, std::string()) == target;
    auto keep = [&](const std::string& file) { return !same_file(file, target) || in_place; };

    // The feature files in the order they are written. One that could not
    // be read when the project was opened, and whose record still holds
    // what the open left in it, is not written.
    std::vector<saved_part> parts;
    std::vector<std::string> left;
    std::vector<std::function<void()>> now_read;  // once the files are saved
    auto feature = [&](const char* what, const std::string& name, const auto& record, auto& unread) {
        if (name.empty()) return;
        if (unread && *unread == record) {
            // Parts sharing a file leave it once.
            if (std::none_of(left.begin(), left.end(), [&](const std::string& l) { return same_file(l, name); }))
                left.push_back(name);
            return;
        }
        vek::check_regular_file(name, false);
        parts.push_back({what, name, [&record](vek::ini_writer& out) { write_record(out, record); },
                         record_reads_back(record, name)});
        now_read.push_back([&unread] { unread.reset(); });
    };
    vek::unreadFeatures& unread = project.unread;
    feature("the sensitive camera features", full.sens.camera_file, project.sens_cam, unread.sens_cam);
    feature("the reference camera features", full.refe.camera_file, project.refe_cam, unread.refe_cam);
    feature("the temperature camera features", full.T.camera_file, project.T_cam, unread.T_cam);
    feature("the paint features", full.paint_file, project.paint, unread.paint);
    feature("the temperature paint features", full.T_paint_file, project.T_paint, unread.T_paint);
    // A file that another part of it writes is not left, whichever comes first.
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](const std::string& l) {
                                  return std::any_of(parts.begin(), parts.end(),
                                                     [&](const saved_part& p) { return same_file(l, p.file); });
                              }),
               left.end());
    // Feature folders are made only beside a project file that can be written.
    if (!std::filesystem::is_directory(std::filesystem::path(target).parent_path()))
        throw vek::FileError(unit, __LINE__, "Can't open file for writing!");

    // The project's own form, unless it cannot hold what the project holds
    // now or its file cannot hold the features it shares with it: then the
    // current form, which holds all. The flow sections follow the flow
    // version last read, unless that names another form than the project's:
    // the file must read back in one form.
    const std::string last_flow = flow_write_version();
    std::vector<std::string> versions{full.version};
    if (form_of(full.version) != 2) versions.push_back(vek::version_2_51);
    vek::vuxStr copy;
    std::string flow_version;
    std::string clash;
    for (const std::string& version : versions) {
        copy = full;
        copy.version = version;
        vek::alt_path(copy);
        flow_version = form_of(last_flow) == form_of(version) ? last_flow
                       : form_of(version) == 2                ? std::string(vek::version_2_51)
                                                              : version;
        saved_part own{"the project", target,
                       [&copy, &flow_version, &project](vek::ini_writer& out) {
                           vek::write_vux_strings(out, copy);
                           write_flow_features(out, project.flow, flow_version);
                       },
                       [&target, &full](vek::ini_reader& alone, vek::ini_reader& shared) {
                           return read_project_part(alone, target, full.dir) ==
                                  read_project_part(shared, target, full.dir);
                       }};
        if (form_of(version) != 2) {
            vek::ini_writer probe(target, in_place);
            own.write(probe);
            vek::ini_reader in(probe);
            vek::vuxStr held = full;
            held.version = version;
            if (read_project_part(in, target, full.dir).str != held) continue;
        }
        std::vector<saved_part> all{own};
        all.insert(all.end(), parts.begin(), parts.end());
        clash = clashing_file(all, keep);
        if (clash.empty()) {
            parts = all;
            break;
        }
    }
    if (!clash.empty()) throw vek::FileError(unit, __LINE__, vek::lasting_text(clash));

    // Every file takes its records before any is saved: a value that one of
    // them cannot hold leaves them all as they were. One file, one writer.
    std::vector<std::unique_ptr<vek::ini_writer>> writers;
    for (const saved_part& p : parts) {
        vek::ini_writer* out = nullptr;
        for (auto& w : writers)
            if (same_file(w->file(), p.file)) out = w.get();
        if (!out) {
            writers.push_back(std::make_unique<vek::ini_writer>(p.file, keep(p.file)));
            out = writers.back().get();
        }
        p.write(*out);
    }
    for (auto& w : writers) make_folder_of(w->file());
    // Each file is replaced in turn: one that cannot be (the user may not
    // write it or its folder, or it would keep lines it cannot read back)
    // must be found before the first is, or the files saved before it would
    // no longer agree with those after it.
    for (auto& w : writers) {
        w->check_readable();
        if (!vek::file_replacement(w->file()).created())
            throw vek::FileError(unit, __LINE__, vek::lasting_text("Can't open file for writing: " + w->file()));
    }
    for (auto& w : writers) w->save();

    // Written into the project's own files, a record is what its file holds
    // from now on; a copy saved elsewhere leaves the project's files unread.
    if (in_place)
        for (const auto& forget : now_read) forget();
    if (!left.empty()) {
        std::string text = "Project " + target +
                           ": these feature files could not be read when the project was opened and their values "
                           "were not edited since; they were left as they were:";
        for (const std::string& name : left) text += "\n" + name;
        vek::message(text);
    }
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
