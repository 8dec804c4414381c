#include "vek_ini_file.h"

#include <cerrno>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "log_access.h"
#include "vek_atomic_file.h"
#include "vek_errors.h"
#include "vek_path.h"

namespace {

// Unit and lines that the throw sites of this file report: readers of the log
// and of caught errors know them by these values.
const char* const unit = "vek_ini_file";
const int line_delete_absent = 166;
const int line_empty_section = 216;
const int line_empty_key = 218;
const int line_not_opened = 222;
const int line_read_only = 226;
const int line_read_only_absent = 270;
const int line_cannot_read = 276;
const int line_cannot_write = 297;
const int line_empty_file_name = 310;

const char section_open = '[';
const char section_close = ']';
const char comment_start = ';';
const char assign = '=';

// One line as the syntax sees it.
struct ini_line {
    enum kind_t { ignored, section, key } kind = ignored;
    std::string name;     // section name or key, trimmed
    std::string value;    // key lines: trimmed value
    std::string comment;  // key lines: from the ";" on, or empty
};

class line_parser {
public:
    explicit line_parser(const std::locale& locale) : ctype_(std::use_facet<std::ctype<char>>(locale)) {}

    ini_line parse(const std::string& line) const {
        ini_line out;
        size_t first = skip_space(line, 0);
        if (first == line.size() || line[first] == comment_start) return out;
        if (line[first] == section_open) {
            size_t close = line.find(section_close, first + 1);
            out.kind = ini_line::section;
            out.name = trim(line, first + 1, close == std::string::npos ? line.size() : close);
            return out;
        }
        out.kind = ini_line::key;
        size_t eq = line.find(assign);
        out.name = trim(line, 0, eq == std::string::npos ? line.size() : eq);
        // Without "=" the whole line up to its comment is also the value.
        size_t value_start = eq == std::string::npos ? 0 : eq + 1;
        size_t semicolon = line.find(comment_start, value_start);
        size_t value_end = semicolon == std::string::npos ? line.size() : semicolon;
        out.value = trim(line, value_start, value_end);
        if (semicolon != std::string::npos) out.comment = line.substr(semicolon);
        return out;
    }

private:
    bool space(char c) const { return ctype_.is(std::ctype_base::space, c); }
    size_t skip_space(const std::string& s, size_t pos) const {
        while (pos < s.size() && space(s[pos])) ++pos;
        return pos;
    }
    std::string trim(const std::string& s, size_t begin, size_t end) const {
        begin = skip_space(s, begin);
        while (end > begin && space(s[end - 1])) --end;
        return s.substr(begin, end - begin);
    }

    const std::ctype<char>& ctype_;
};

std::string key_line(const std::string& key, const std::string& value, const std::string& comment) {
    return key + assign + value + comment;
}

enum class line_part { section, key, value };

// Why text, put where part goes in a line, would not be read back as it is
// (nullptr when it would): the syntax has no quoting, so a comment start, a
// name's end, a line break or white space at either end changes what is read.
const char* unreadable_because(const std::string& text, line_part part, const std::locale& locale) {
    if (text.find_first_of("\r\n") != std::string::npos) return "it holds a line break";
    // A file holding a NUL byte is refused whole by the project reader.
    if (text.find('\0') != std::string::npos) return "it holds a NUL character";
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    if (!text.empty() &&
        (ctype.is(std::ctype_base::space, text.front()) || ctype.is(std::ctype_base::space, text.back())))
        return "it begins or ends with white space";
    switch (part) {
        case line_part::section:
            if (text.find(section_close) != std::string::npos) return "it holds a \"]\", which ends a section name";
            break;
        case line_part::key:
            if (text.find(assign) != std::string::npos) return "it holds a \"=\", which ends a key";
            if (!text.empty() && (text.front() == comment_start || text.front() == section_open))
                return "it starts a comment or a section line";
            break;
        case line_part::value:
            if (text.find(comment_start) != std::string::npos) return "it holds a \";\", which starts a comment";
            break;
    }
    return nullptr;
}

}  // namespace

vek_ini_file::vek_ini_file() : locale(std::locale::classic()), modified(false), read_only(false), closed(true) {}

vek_ini_file::~vek_ini_file() {
    if (!modified) return;
    try {
        save();
    } catch (const vek::GenericError& e) {
        log_text(log_critical, "Changes to " + file_name + " were not saved: " + e.msg);
    } catch (const std::exception& e) {
        log_text(log_critical, "Changes to " + file_name + " were not saved: " + e.what());
    }
}

void vek_ini_file::set_file_name(const std::string& name) {
    if (name.empty()) throw vek::FileError(unit, line_empty_file_name, "File Name is empty!");
    file_name = name;
}

void vek_ini_file::set_read_only(bool flag) {
    read_only = flag;
    if (::access(file_name.c_str(), F_OK) == 0 && ::access(file_name.c_str(), W_OK) != 0) read_only = true;
}

void vek_ini_file::open(const std::string& name, bool read_only_flag) {
    // A failed open leaves the object as it was: its unsaved lines must not be
    // saved later under the name that could not be opened.
    const std::string old_name = file_name;
    const bool old_read_only = read_only, old_closed = closed;
    try {
        set_file_name(name);
        set_read_only(read_only_flag);
        closed = false;
        load();
    } catch (...) {
        file_name = old_name;
        read_only = old_read_only;
        closed = old_closed;
        throw;
    }
}

void vek_ini_file::load() {
    struct stat st;
    if (::stat(file_name.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            throw vek::FileError(unit, line_cannot_read, "Can't open file for reading!");
        if (read_only)
            throw vek::FileError(unit, line_read_only_absent,
                                 "File doesn't exist! Cannot create file because the mode is read-only!");
        lines.clear();
        return;  // a save creates it
    }
    std::ifstream in;
    // A folder holds no lines, and a pipe or a device could block the reader.
    if (S_ISREG(st.st_mode)) in.open(file_name, std::ios::binary);
    if (!in.is_open()) throw vek::FileError(unit, line_cannot_read, "Can't open file for reading!");
    std::vector<std::string> read;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A carriage return alone also ends a line: read as part of a value
        // it would hide the keys after it, and no value may be saved with it.
        size_t start = 0;
        for (size_t cr; (cr = line.find('\r', start)) != std::string::npos; start = cr + 1)
            read.push_back(line.substr(start, cr - start));
        read.push_back(start == 0 ? std::move(line) : line.substr(start));
    }
    if (in.bad()) throw vek::FileError(unit, line_cannot_read, "Can't open file for reading!");
    lines = std::move(read);
}

std::string vek_ini_file::text() const {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += '\n';
    }
    return bytes;
}

void vek_ini_file::save() {
    check_writable();
    switch (write_file_atomically(file_name, text())) {
        case write_result::ok:
            break;
        case write_result::open_failed:
            throw vek::FileError(unit, line_cannot_write, "Can't open file for writing!");
        case write_result::write_failed:
            throw vek::FileError(unit, __LINE__, "Can't write file!");
    }
    modified = false;
}

void vek_ini_file::close() {
    if (modified) save();
    closed = true;
}

void vek_ini_file::save_as(const std::string& name) {
    set_file_name(name);
    modified = true;
    save();
    closed = true;
}

void vek_ini_file::discard() {
    closed = true;
    modified = false;
}

void vek_ini_file::clear() { lines.clear(); }

bool vek_ini_file::is_empty() const { return lines.empty(); }

void vek_ini_file::check_open() const {
    if (closed) throw vek::AlgoError(unit, line_not_opened, "Ini-file wasn't opened!");
}

void vek_ini_file::check_writable() const {
    if (read_only) throw vek::AlgoError(unit, line_read_only, "Data is read-only!");
}

void vek_ini_file::check_names(const std::string& section, const std::string& key) const {
    if (section.empty()) throw vek::AlgoError(unit, line_empty_section, "Section's name is empty!");
    if (key.empty()) throw vek::AlgoError(unit, line_empty_key, "Key's name is empty!");
}

void vek_ini_file::check_readable_back(const std::string& section, const std::string& key,
                                       const std::string& value) const {
    // What the file cannot hold is refused rather than cut on the next read;
    // a line break would even put lines of the caller's choosing into it.
    std::string text;
    if (const char* why = unreadable_because(section, line_part::section, locale))
        text = "The section name \"" + section + "\" cannot be used in an ini-file: " + why + "!";
    else if (const char* why = unreadable_because(key, line_part::key, locale))
        text = "The key \"" + key + "\" cannot be used in an ini-file: " + why + "!";
    else if (const char* why = unreadable_because(value, line_part::value, locale))
        text = "The value \"" + value + "\" of the key \"" + key + "\" cannot be saved in an ini-file: " + why + "!";
    if (text.empty()) return;
    // A NUL would end the message where it stands.
    for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2)) text.replace(at, 1, "\\0");
    throw vek::AlgoError(unit, __LINE__, vek::lasting_text(text));
}

size_t vek_ini_file::find_line(const std::string& section, const std::string& key, bool create) {
    const line_parser parser(locale);
    bool in_wanted = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        ini_line line = parser.parse(lines[i]);
        if (line.kind == ini_line::section) {
            bool wanted = equal_no_case(line.name, section);
            if (create && in_wanted && !wanted) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), key_line(key, "", ""));
                return i;
            }
            in_wanted = wanted;
        } else if (line.kind == ini_line::key && in_wanted && !line.name.empty() && equal_no_case(line.name, key)) {
            return i;
        }
    }
    if (!create) return no_line;
    if (!in_wanted) lines.push_back(std::string(1, section_open) + section + section_close);
    lines.push_back(key_line(key, "", ""));
    return lines.size() - 1;
}

void vek_ini_file::rewrite_value(size_t index, const std::string& key, const std::string& value) {
    ini_line line = line_parser(locale).parse(lines[index]);
    lines[index] = key_line(key, value, line.comment);
}

std::string vek_ini_file::get_value(const std::string& section, const std::string& key,
                                    const std::string& default_value) {
    check_open();
    check_names(section, key);
    check_readable_back(section, key, std::string());
    const size_t count = lines.size();
    size_t index = find_line(section, key, true);
    std::string value = line_parser(locale).parse(lines[index]).value;
    if (!value.empty() || read_only) return value;
    // The default goes into the lines, which may be saved: it is checked
    // there and only there, so a stored value is returned whatever the
    // default holds.
    try {
        check_readable_back(section, key, default_value);
    } catch (const vek::AlgoError&) {
        // The key line (and the section line before it) that the look-up
        // added go again: a failed check leaves the lines as they were.
        const size_t added = lines.size() - count;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index + 1 - added),
                    lines.begin() + static_cast<std::ptrdiff_t>(index + 1));
        throw;
    }
    rewrite_value(index, key, default_value);
    return default_value;
}

void vek_ini_file::set_value(const std::string& section, const std::string& key, const std::string& value) {
    check_open();
    check_writable();
    check_names(section, key);
    check_readable_back(section, key, value);
    modified = true;
    rewrite_value(find_line(section, key, true), key, value);
}

void vek_ini_file::delete_key(const std::string& section, const std::string& key) {
    check_open();
    check_writable();
    check_names(section, key);
    size_t index = find_line(section, key, false);
    if (index == no_line) throw vek::AlgoError(unit, line_delete_absent, "Cannot delete non-existent key!");
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
    modified = true;
}

bool vek_ini_file::has_key(const std::string& section, const std::string& key) {
    check_open();
    check_names(section, key);
    return find_line(section, key, false) != no_line;
}

std::string get_profile_string(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& default_value) {
    try {
        vek_ini_file ini;
        ini.open(file, false);
        // The default is never written from here, so it is not checked
        // against what a file can hold: it is given back as it is.
        std::string value = ini.get_value(section, key, std::string());
        const bool read_only = ini.is_read_only();
        ini.discard();
        return value.empty() && !read_only ? default_value : value;
    } catch (const vek::GenericError&) {
        return std::string();
    }
}

bool set_profile_string(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
    vek_ini_file ini;
    try {
        ini.open(file, false);
        ini.set_value(section, key, value);
        ini.save();
        ini.close();
        return true;
    } catch (const vek::GenericError&) {
        ini.discard();  // no second attempt from the destructor
        return false;
    }
}
