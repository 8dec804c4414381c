#include "vux_project_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "atomic_file.h"
#include "camera_file.h"
#include "data_set_xml.h"
#include "feature_ini.h"
#include "feature_keys.h"
#include "messages.h"
#include "paint_file.h"
#include "vek_atomic_file.h"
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
// with nothing in it, or with NUL bytes, is no project. text and encoding
// receive what was read, for the reader of its keys.
void check_text(const std::string& file, std::string& text, vek::text_encoding& encoding) {
    vek::check_regular_file(file, true);
    if (vek::read_text_file(file, text, encoding) != vek::read_result::ok)
        throw vek::FileError(unit, __LINE__, "Can't open file for reading!");
    // Its NUL bytes would call such a text damaged, which it is not.
    if (!vek::readable_encoding(encoding))
        throw vek::FileError(unit, __LINE__, vek::lasting_text(vek::unreadable_encoding_text(file, encoding)));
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
        // A file shared by several parts is named once.
        const std::string named = name + ": ";
        if (std::none_of(problems.begin(), problems.end(),
                         [&](const std::string& p) { return p.compare(0, named.size(), named) == 0; }))
            problems.push_back(named + e.msg);
        unread = record;
    }
}

vek::vuxData read_text_project(const std::string& full) {
    std::string text;
    vek::text_encoding encoding;
    check_text(full, text, encoding);
    vek::vuxData d = fresh_project();
    // From the text just checked: a file of many MB is read once.
    vek::ini_reader in(full, text, encoding);
    std::string().swap(text);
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

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Adds name to the list unless the list names that file already.
void note_once(std::vector<std::string>& list, const std::string& name) {
    if (std::none_of(list.begin(), list.end(), [&](const std::string& n) { return same_file(n, name); }))
        list.push_back(name);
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

// What a save changes in the project it saved, once every file is written:
// the form its file now has, and the records now read from their files.
struct saved_project {
    std::string version;
    std::vector<std::function<void()>> now_read;
    void apply_to(vek::vuxData& project) const {
        project.str.version = version;
        for (const auto& forget : now_read) forget();
    }
};

template <class Record>
bool holds_what_the_open_left(const Record& record, const std::optional<Record>& unread) {
    return unread && *unread == record;
}

// The names (full) of the feature files whose records hold only what stood
// in for them, each once.
std::vector<std::string> held_back_files(const vek::vuxData& project) {
    vek::vuxStr full = project.str;
    vek::full_path(full);
    const vek::unreadFeatures& u = project.unread;
    std::vector<std::string> names;
    auto add = [&](const std::string& name, bool held) {
        if (held && !name.empty()) note_once(names, name);
    };
    add(full.sens.camera_file, holds_what_the_open_left(project.sens_cam, u.sens_cam));
    add(full.refe.camera_file, holds_what_the_open_left(project.refe_cam, u.refe_cam));
    add(full.T.camera_file, holds_what_the_open_left(project.T_cam, u.T_cam));
    add(full.paint_file, holds_what_the_open_left(project.paint, u.paint));
    add(full.T_paint_file, holds_what_the_open_left(project.T_paint, u.T_paint));
    return names;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "\n" + name;
    return text;
}

saved_project write_xml_project(const std::string& target) {
    vek::check_regular_file(target, false);
    const vek::vuxData& project = get_vux_data();
    // The XML file holds values, not feature files: defaults that stood in
    // for a file that could not be read would become the project's values,
    // and opening the XML file would no longer warn.
    const std::vector<std::string> held = held_back_files(project);
    if (!held.empty()) {
        const std::string text =
            "Project " + target +
            ": these feature files could not be read when the project was opened, and their values were not "
            "edited since:" +
            listed(held) + "\n\nThe XML file would hold the defaults that stand in for them as the project's values.";
        if (!vek::message(text + "\n\nWould you save them as the project's values?", true))
            throw vek::FileError(unit, __LINE__, vek::lasting_text(text + "\nNothing was saved."));
    }
    vek::simpleNamedDataSet& node = vek::vek_db().node(project_node, true);
    vux2gabbro(node, project);
    vek::simpleNamedDataSet saved;
    saved.copy_from(node);
    vek::vuxData moved = project;
    moved.str = names_relative_to(project.str, target);
    vux2gabbro(saved, moved);
    vek::save_xml(saved, target);
    // The XML file holds every record now.
    saved_project done;
    done.version = project.str.version;
    done.now_read.push_back([] { get_vux_data().unread = vek::unreadFeatures(); });
    return done;
}

// The form of a version text, as the writers choose it.
int form_of(const std::string& version) {
    if (version == vek::version_2_0) return 0;
    if (version == vek::version_2_5) return 1;
    return 2;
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
// A writer for one file of a save, started from the lines the file is to keep.
using writer_opener = std::function<std::unique_ptr<vek::ini_writer>(const std::string&)>;

std::string clashing_file(const std::vector<saved_part>& parts, const writer_opener& open_writer) {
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
        const std::unique_ptr<vek::ini_writer> together = open_writer(file);
        for (const saved_part* p : group) p->write(*together);
        vek::ini_reader shared(*together);
        for (const saved_part* p : group) {
            const std::unique_ptr<vek::ini_writer> own = open_writer(file);
            p->write(*own);
            vek::ini_reader alone(*own);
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

std::string why(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

bool regular_file(const std::string& name) {
    std::error_code error;
    return !name.empty() && std::filesystem::is_regular_file(name, error);
}

bool exists(const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(name, error));
}

// What step returns; a vek::FileError it raises names file, so that a
// message tells which of the files of a save failed.
template <class Step>
auto naming(const std::string& file, Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const vek::FileError& e) {
        throw vek::FileError(unit, __LINE__, vek::lasting_text(file + ": " + e.msg));
    }
}

// The folders a save makes for its files. Those it made go again when the
// save fails, so that a failed save leaves the disk as it found it.
class made_folders {
public:
    made_folders() = default;
    made_folders(const made_folders&) = delete;
    made_folders& operator=(const made_folders&) = delete;
    ~made_folders() {
        if (kept_) return;
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
            std::error_code error;
            std::filesystem::remove(*folder, error);
        }
    }
    void make_for(const std::string& file) {
        const std::filesystem::path folder = std::filesystem::path(file).parent_path();
        std::vector<std::filesystem::path> absent;
        std::error_code error;
        for (std::filesystem::path f = folder; !f.empty() && !std::filesystem::exists(f, error); f = f.parent_path()) {
            absent.push_back(f);
            if (f == f.parent_path()) break;
        }
        std::filesystem::create_directories(folder, error);
        made_.insert(made_.end(), absent.rbegin(), absent.rend());
        if (error)
            throw vek::FileError(unit, __LINE__,
                                 vek::lasting_text("Can't create the folder " + folder.string() + " for the file " +
                                                   file + why(error.value()) + ". No file was changed."));
    }
    void keep() { kept_ = true; }

private:
    std::vector<std::filesystem::path> made_;  // outer folders first
    bool kept_ = false;
};

// One file of a save with the bytes it is to hold.
struct new_file {
    std::string file;
    std::string bytes;
};

// Replaces the files together: every new file is written in full beside its
// target before any target is replaced, so that a disk that fills or a file
// the user may not write stops the save with no file changed; a target that
// still cannot be replaced puts back those replaced before it. The error
// names the file that could not be written and what became of the others.
void replace_together(const std::vector<new_file>& files) {
    std::vector<std::unique_ptr<vek::file_replacement>> replacements;
    for (const new_file& f : files) {
        replacements.push_back(std::make_unique<vek::file_replacement>(f.file));
        vek::file_replacement& r = *replacements.back();
        if (!r.created())
            throw vek::FileError(unit, __LINE__,
                                 vek::lasting_text("Can't open file for writing: " + f.file + why(r.error()) +
                                                   ". No file was changed."));
        if (!r.write(f.bytes))
            throw vek::FileError(
                unit, __LINE__,
                vek::lasting_text("Can't write file " + f.file + why(r.error()) + ". No file was changed."));
    }
    struct held {
        bool existed = false, read = false;
        std::string bytes;
    };
    std::vector<held> before(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        before[i].existed = exists(files[i].file);
        before[i].read =
            before[i].existed && vek::read_whole_file(files[i].file, before[i].bytes) == vek::read_result::ok;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (replacements[i]->commit()) continue;
        const std::string failed = "Can't write file " + files[i].file + why(replacements[i]->error()) + ".";
        std::vector<std::string> written;  // and not put back
        for (size_t j = i; j-- > 0;) {
            const held& b = before[j];
            const bool back = b.existed ? b.read && write_file_atomically(files[j].file, b.bytes) == write_result::ok
                                        : std::remove(files[j].file.c_str()) == 0;
            if (!back) written.push_back(files[j].file);
        }
        throw vek::FileError(
            unit, __LINE__,
            vek::lasting_text(
                failed + (written.empty() ? " No file was changed: the files written before it "
                                            "were put back as they were."
                                          : " These files were written and could not be put back:" + listed(written))));
    }
}

// One feature part of a project in a save: the file it names now and the
// file the saved project names for it.
struct feature_role {
    const char* what;
    std::string saved;  // full
    std::string now;    // full
    bool held;          // holds only what stood in for a file that could not be read
};

// Parts that name different files now and that the saved project would name
// one file for (a Save As takes a name against the new folder, while a full
// name keeps its file), or a part saved into the file another part leaves. A part whose file could not be read cannot
// be carried there: its file would be lost and the part would read the other's values, so such a save is refused. Parts
// read from their files are listed, one line for each pair, for the question that lets them share the file.
std::vector<std::string> merged_parts(const std::string& target, const std::vector<feature_role>& roles) {
    std::vector<std::string> merged;
    // A Save As leaves the project's files as they are: a part is never
    // saved into the file another part names now and leaves for a new one.
    for (const feature_role& a : roles)
        for (const feature_role& b : roles) {
            if (a.saved.empty() || b.now.empty() || !same_file(a.saved, b.now) || same_file(a.now, b.now) ||
                same_file(b.saved, b.now))
                continue;
            throw vek::FileError(unit, __LINE__,
                                 vek::lasting_text("Project " + target + ": " + a.what + " (now in " + a.now +
                                                   ") would be saved in " + a.saved + ", the file of " + b.what +
                                                   " of the project as it is, which the saved project names " +
                                                   b.saved + " instead. Nothing was saved."));
        }
    for (size_t i = 0; i < roles.size(); ++i)
        for (size_t j = i + 1; j < roles.size(); ++j) {
            const feature_role& a = roles[i];
            const feature_role& b = roles[j];
            if (a.saved.empty() || b.saved.empty() || !same_file(a.saved, b.saved) || same_file(a.now, b.now)) continue;
            if (a.held || b.held) {
                const feature_role& lost = a.held ? a : b;
                const feature_role& other = a.held ? b : a;
                throw vek::FileError(
                    unit, __LINE__,
                    vek::lasting_text("Project " + target + ": the file " + lost.now + " of " + lost.what +
                                      " could not be read when the project was opened and cannot be carried to " +
                                      lost.saved + ", which the saved project would also name for " + other.what +
                                      " (now " + other.now + "); " + lost.what +
                                      " would take the values of that file. Nothing was saved."));
            }
            merged.push_back(a.saved + ": " + a.what + " (now " + a.now + ") and " + b.what + " (now " + b.now + ")");
        }
    return merged;
}

saved_project write_text_project(const std::string& target) {
    vek::vuxData& project = get_vux_data();
    const vek::vuxStr full = saved_names(project.str, target);
    // The files the project names now, where a Save As takes its features from.
    vek::vuxStr current = project.str;
    vek::full_path(current);
    const std::string own_file = vek::full_name_against(project.str.file, std::string());

    vek::check_regular_file(target, false);
    // Saved as another file, the project replaces whatever that file held.
    const bool in_place = !project.str.file.empty() && own_file == target;

    const vek::unreadFeatures& unread_now = project.unread;
    const std::vector<feature_role> roles{
        {"the sensitive camera features", full.sens.camera_file, current.sens.camera_file,
         holds_what_the_open_left(project.sens_cam, unread_now.sens_cam)},
        {"the reference camera features", full.refe.camera_file, current.refe.camera_file,
         holds_what_the_open_left(project.refe_cam, unread_now.refe_cam)},
        {"the temperature camera features", full.T.camera_file, current.T.camera_file,
         holds_what_the_open_left(project.T_cam, unread_now.T_cam)},
        {"the paint features", full.paint_file, current.paint_file,
         holds_what_the_open_left(project.paint, unread_now.paint)},
        {"the temperature paint features", full.T_paint_file, current.T_paint_file,
         holds_what_the_open_left(project.T_paint, unread_now.T_paint)}};
    const std::vector<std::string> merged = merged_parts(target, roles);
    // A feature file that a part names now and that the saved project names
    // for it again: the project's own file, which keeps its lines even where
    // another part is carried into it.
    auto kept_in_place = [&](const std::string& file) {
        return std::any_of(roles.begin(), roles.end(), [&](const feature_role& r) {
            return !r.now.empty() && same_file(r.now, file) && same_file(r.saved, file);
        });
    };

    // Each feature file that a Save As puts in another place, with the file
    // it comes from.
    std::vector<std::pair<std::string, std::string>> carried;
    std::vector<std::pair<std::string, std::string>> copies, uncopied;  // target, source
    // A writer starts from the lines its file is to keep: the project file
    // its own when saved in place, a carried feature file those of the file
    // it comes from (but never the lines of the project file itself), any
    // other its own.
    const writer_opener open_writer = [&](const std::string& file) {
        return naming(file, [&] {
            if (same_file(file, target)) {
                // A feature file that could not be read and that the saved
                // project names as itself: the project file starts from its
                // lines, so that the part no one could read goes along as it
                // was instead of being lost or copied over the project.
                for (const auto& c : copies)
                    if (same_file(c.first, file)) return std::make_unique<vek::ini_writer>(file, c.second);
                return std::make_unique<vek::ini_writer>(file, in_place);
            }
            if (kept_in_place(file)) return std::make_unique<vek::ini_writer>(file, true);
            for (const auto& c : carried) {
                if (!same_file(c.first, file)) continue;
                if (regular_file(c.second) && !same_file(c.second, own_file))
                    return std::make_unique<vek::ini_writer>(file, c.second);
                return std::make_unique<vek::ini_writer>(file, false);
            }
            return std::make_unique<vek::ini_writer>(file, true);
        });
    };

    // The feature files in the order they are written. One that could not
    // be read when the project was opened, and whose record still holds
    // what the open left in it, is not written: saved in place it is left
    // as it is; saved elsewhere it is copied there byte for byte, so that it
    // stays what it was and the next open still warns.
    std::vector<saved_part> parts;
    std::vector<std::string> left, missing, there_already, taken;
    std::vector<std::function<void()>> now_read;  // once the files are saved
    auto feature = [&](const char* what, const std::string& name, const std::string& source, const auto& record,
                       auto& unread) {
        if (name.empty()) return;
        const bool moved = !same_file(source, name);
        if (moved) carried.emplace_back(name, source);
        if (holds_what_the_open_left(record, unread)) {
            if (!moved)
                note_once(exists(name) ? left : missing, name);
            else if (regular_file(source) && ::access(source.c_str(), R_OK) == 0)
                copies.emplace_back(name, source);
            else if (exists(name) || same_file(name, target))
                note_once(taken, name);
            else if (exists(source))
                uncopied.emplace_back(name, source);
            else
                note_once(missing, name);
            return;
        }
        naming(name, [&] { vek::check_regular_file(name, false); });
        parts.push_back({what, name, [&record](vek::ini_writer& out) { write_record(out, record); },
                         record_reads_back(record, name)});
        now_read.push_back([&unread] { unread.reset(); });
    };
    vek::unreadFeatures& unread = project.unread;
    feature("the sensitive camera features", full.sens.camera_file, current.sens.camera_file, project.sens_cam,
            unread.sens_cam);
    feature("the reference camera features", full.refe.camera_file, current.refe.camera_file, project.refe_cam,
            unread.refe_cam);
    feature("the temperature camera features", full.T.camera_file, current.T.camera_file, project.T_cam, unread.T_cam);
    feature("the paint features", full.paint_file, current.paint_file, project.paint, unread.paint);
    feature("the temperature paint features", full.T_paint_file, current.T_paint_file, project.T_paint, unread.T_paint);
    // A file that another part of it writes is neither left nor copied,
    // whichever part comes first; a file is copied once.
    auto written = [&](const std::string& name) {
        return std::any_of(parts.begin(), parts.end(), [&](const saved_part& p) { return same_file(name, p.file); });
    };
    for (std::vector<std::string>* list : {&left, &missing, &taken})
        list->erase(std::remove_if(list->begin(), list->end(), written), list->end());
    auto once_unwritten = [&](const std::vector<std::pair<std::string, std::string>>& from) {
        std::vector<std::pair<std::string, std::string>> to;
        for (const auto& c : from)
            if (!written(c.first) &&
                std::none_of(to.begin(), to.end(), [&](const auto& d) { return same_file(d.first, c.first); }))
                to.push_back(c);
        return to;
    };
    const std::vector<std::pair<std::string, std::string>> copied = once_unwritten(copies);
    uncopied = once_unwritten(uncopied);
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
            const std::unique_ptr<vek::ini_writer> probe = open_writer(target);
            own.write(*probe);
            vek::ini_reader in(*probe);
            vek::vuxStr held = full;
            held.version = version;
            if (read_project_part(in, target, full.dir).str != held) continue;
        }
        std::vector<saved_part> all{own};
        all.insert(all.end(), parts.begin(), parts.end());
        clash = clashing_file(all, open_writer);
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
            writers.push_back(open_writer(p.file));
            out = writers.back().get();
        }
        p.write(*out);
    }
    std::vector<new_file> files;
    for (auto& w : writers) files.push_back({w->file(), w->contents()});
    for (const auto& c : copied) {
        if (same_file(c.first, target)) continue;  // carried by the project file's writer
        new_file f{c.first, std::string()};
        if (vek::read_whole_file(c.second, f.bytes) != vek::read_result::ok)
            throw vek::FileError(unit, __LINE__,
                                 vek::lasting_text("Can't read file " + c.second + " to copy it to " + c.first +
                                                   ". Nothing was saved."));
        files.push_back(f);
    }

    // A file the new project would name but that holds another project's
    // features, or the project file itself, is never taken for features of
    // the project that could not be carried, nor replaced.
    if (!taken.empty())
        throw vek::FileError(
            unit, __LINE__,
            vek::lasting_text("Project " + target +
                              ": the saved project would take the values of these files for feature files of the "
                              "project that could not be read and cannot be carried there:" +
                              listed(taken) + "\nNothing was saved."));
    if (!merged.empty()) {
        const std::string text = "Project " + target +
                                 ": these parts name different files now, and the saved project would name one "
                                 "file for both:" +
                                 listed(merged);
        if (!vek::message(text + "\n\nWould you save them in one file?", true))
            throw vek::FileError(unit, __LINE__, vek::lasting_text(text + "\nNothing was saved."));
    }
    // A file that a part writes back in place is the project's own, not
    // another test's: the question above named it.
    for (const new_file& f : files)
        if (!same_file(f.file, target) && exists(f.file) && !kept_in_place(f.file) &&
            std::any_of(carried.begin(), carried.end(), [&](const auto& c) { return same_file(c.first, f.file); }))
            note_once(there_already, f.file);
    if (!there_already.empty()) {
        const std::string text =
            "Project " + target +
            ": these files are there already where the saved project names its feature files:" + listed(there_already);
        if (!vek::message(text + "\n\nWould you replace them with the project's?", true))
            throw vek::FileError(unit, __LINE__, vek::lasting_text(text + "\nNothing was saved."));
    }

    made_folders folders;
    for (const new_file& f : files) folders.make_for(f.file);
    replace_together(files);
    folders.keep();

    saved_project done;
    done.version = form_of(copy.version) == form_of(project.str.version) ? project.str.version : copy.version;
    done.now_read = now_read;
    if (!left.empty() || !copied.empty() || !uncopied.empty() || !missing.empty()) {
        std::string text = "Project " + target +
                           ": these feature files could not be read when the project was opened and their values "
                           "were not edited since.";
        if (!left.empty()) text += "\nThey were left as they were:" + listed(left);
        if (!copied.empty()) {
            text += "\nThey were copied as they were to where the saved project names them:";
            for (const auto& c : copied) text += "\n" + c.first;
        }
        if (!uncopied.empty()) {
            text += "\nThey could not be copied to where the saved project names them, and are missing there:";
            for (const auto& c : uncopied) text += "\n" + c.first + " (from " + c.second + ")";
        }
        if (!missing.empty()) text += "\nThey are missing, as they were:" + listed(missing);
        vek::message(text);
    }
    return done;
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

namespace {

saved_project write_project(const std::string& file, std::string& target) {
    if (file.empty()) throw vek::FileError(unit, __LINE__, "File Name is empty!");
    target = vek::full_name_against(file, std::string());
    return xml_route(file) ? write_xml_project(target) : write_text_project(target);
}

}  // namespace

void write_vux_data(const std::string& file) {
    std::string target;
    const saved_project done = write_project(file, target);
    vek::vuxData& project = get_vux_data();
    if (!project.str.file.empty() && vek::full_name_against(project.str.file, std::string()) == target)
        done.apply_to(project);
}

void save_vux_project_as(const std::string& file) {
    std::string target;
    const saved_project done = write_project(file, target);
    vek::vuxData& project = get_vux_data();
    if (xml_route(file)) {
        // The XML file names the same feature files as the project did.
        vek::set_vux_file(project.str, target);
    } else {
        project.str = saved_names(project.str, target);
        vek::alt_path(project.str);
    }
    project.str.dir = get_abs_dir(target);
    done.apply_to(project);
}
