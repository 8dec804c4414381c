#include "feature_ini.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "vek_convert.h"
#include "vek_errors.h"
#include "vek_path.h"

namespace fs = std::filesystem;

namespace {

const char* const unit = "feature_ini";
const char* const no_key = "no key";

// A number too large to read is refused: keeping current for it would
// silently put another value in its place. where names the file and the key
// when the caller knows them.
template <class T>
T number_of(const std::string& text, T current, const std::string& where = std::string()) {
    if (text.compare(0, 6, no_key) == 0) return current;
    if (number_too_large<T>(text, true))
        throw vek::FileError(unit, __LINE__,
                             vek::lasting_text((where.empty() ? std::string("A feature file holds") : where) + " \"" +
                                               text + "\", a number too large to read!"));
    return from_text_comma(text, current);
}

std::string forward_slashes(const std::string& name) { return to_backslashes(name); }

// A relative name that begins with white space (a file " on.tif" beside the
// project) would lose it when a file trims the value it reads; "./" in front
// keeps the name as it is and names the same file.
std::string held_as_written(const std::string& relative) {
    if (!relative.empty() && std::string(" \t\n\v\f\r").find(relative.front()) != std::string::npos)
        return "./" + relative;
    return relative;
}

fs::path absolute_folder_of(const std::string& base) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (base.empty()) return cwd;
    fs::path folder = fs::path(forward_slashes(base)).parent_path();
    return folder.is_absolute() ? folder : cwd / folder;
}

}  // namespace

namespace vek {

const char* const version_2_0 = "2.0";
const char* const version_2_5 = "2.5";
const char* const version_2_51 = "2.51";

bool known_version(const std::string& version) {
    return version == version_2_0 || version == version_2_5 || version == version_2_51;
}

void report_unknown_version() { std::cerr << "Unknown file version" << std::endl; }

void check_regular_file(const std::string& file, bool must_exist) {
    if (file.empty()) throw FileError(unit, __LINE__, "File Name is empty!");
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) throw FileError(unit, __LINE__, "Can't open file for reading!");
        if (must_exist) throw FileError(unit, __LINE__, "File not found!");
        return;
    }
    // A folder cannot be replaced by a file, and opening a device or a pipe
    // could block or read without end.
    if (!S_ISREG(st.st_mode)) throw FileError(unit, __LINE__, "Not a regular file!");
}

double profile_number(const std::string& text, double current) { return number_of(text, current); }
int profile_number(const std::string& text, int current) { return number_of(text, current); }

namespace {
// The key of a line's text before its "=", without the blanks around it.
std::string key_of(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A NUL byte is no text: no writer can put one back, so a record read from
// such a file could never be saved, and a file saved with one could never be
// read. The first line holding one is named with the file.
void refuse_nul(const vek_ini_file& ini) {
    const std::vector<std::string>& lines = ini.get_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find('\0') == std::string::npos) continue;
        const std::size_t equals = line.find('=');
        const std::string where = equals != std::string::npos && line.find('\0') > equals
                                      ? "the value of the key \"" + key_of(line.substr(0, equals)) + "\""
                                      : "line " + std::to_string(i + 1);
        throw FileError(
            unit, __LINE__,
            lasting_text("The file " + ini.get_file_name() + " is damaged: " + where + " holds a NUL character!"));
    }
}
}  // namespace

ini_reader::ini_reader(const std::string& file) : own_(std::make_unique<vek_ini_file>()), ini_(own_.get()) {
    check_regular_file(file, true);
    ini_->open(file, true);
    // Nothing is taken from a damaged file.
    refuse_nul(*ini_);
}

ini_reader::ini_reader(const std::string& file, const std::string& bytes, text_encoding encoding)
    : own_(std::make_unique<vek_ini_file>()), ini_(own_.get()) {
    ini_->open_text(file, bytes, encoding);
    refuse_nul(*ini_);
}

ini_reader::ini_reader(ini_writer& unsaved) : ini_(&unsaved.ini_) {
    // Read-only, a look-up never puts a default into the lines.
    ini_->set_read_only(true);
}

std::string ini_reader::text(const std::string& section, const std::string& key, const std::string& default_value) {
    // The object is read-only, so an absent or empty value comes back empty.
    std::string value = ini_->get_value(section, key, default_value);
    return value.empty() ? default_value : value;
}

namespace {
std::string key_in_file(const std::string& key, const vek_ini_file& ini) {
    return "The file " + ini.get_file_name() + " cannot be read: the key \"" + key + "\" holds";
}
}  // namespace

double ini_reader::number(const std::string& section, const std::string& key, double current) {
    return number_of(text(section, key, no_key), current, key_in_file(key, *ini_));
}

int ini_reader::number(const std::string& section, const std::string& key, int current) {
    return number_of(text(section, key, no_key), current, key_in_file(key, *ini_));
}

bool ini_reader::has_section(const std::string& section) const {
    for (const std::string& line : ini_->get_lines()) {
        size_t first = line.find_first_not_of(" \t\v\f\r");
        if (first == std::string::npos || line[first] != '[') continue;
        size_t close = line.find(']', first + 1);
        std::string name = line.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1);
        size_t b = name.find_first_not_of(" \t\v\f\r");
        size_t e = name.find_last_not_of(" \t\v\f\r");
        name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
        if (equal_no_case(name, section)) return true;
    }
    return false;
}

ini_writer::ini_writer(const std::string& file, bool keep) {
    check_regular_file(file, false);
    ini_.open(file, false);
    if (ini_.is_read_only()) {
        ini_.discard();
        throw FileError(unit, __LINE__, "Can't open file for writing!");
    }
    if (!keep) ini_.clear();
}

ini_writer::ini_writer(const std::string& file, const std::string& lines_of) : ini_writer(file, false) {
    check_regular_file(lines_of, false);
    try {
        ini_.set_file_name(lines_of);
        ini_.load();
    } catch (...) {
        ini_.set_file_name(file);
        ini_.discard();
        throw;
    }
    ini_.set_file_name(file);
}

void ini_writer::text(const std::string& section, const std::string& key, const std::string& value) {
    try {
        ini_.set_value(section, key, value);
    } catch (const AlgoError& e) {
        // Its text names the key and the value that the file cannot hold.
        ini_.discard();
        throw FileError(unit, __LINE__, e.msg);
    }
}

void ini_writer::number(const std::string& section, const std::string& key, double value) {
    // "inf" or "nan" would read back as no number: the key would keep
    // whatever value the reader held.
    if (!std::isfinite(value)) {
        ini_.discard();
        throw FileError(unit, __LINE__,
                        lasting_text("The key \"" + key + "\" cannot be saved: " + to_text(value) +
                                     " is not a number a file can hold!"));
    }
    text(section, key, to_text_comma(value));
}

void ini_writer::number(const std::string& section, const std::string& key, int value) {
    text(section, key, to_text_comma(value));
}

ini_writer::~ini_writer() {
    // Changes not saved are dropped: the file stays as it was.
    ini_.discard();
}

std::string ini_writer::held(const std::string& section, const std::string& key) {
    return ini_.has_key(section, key) ? ini_.get_value(section, key, "") : std::string();
}

void ini_writer::name(const std::string& section, const std::string& key, const std::string& value) {
    if (value.empty() && held(section, key).empty()) return;
    text(section, key, value);
}

void ini_writer::check_readable() const { refuse_nul(ini_); }

std::string ini_writer::contents() const {
    check_readable();
    return ini_.text();
}

void ini_writer::save() {
    try {
        // Lines kept from the file may still hold what the reader refuses.
        check_readable();
        ini_.save();
        ini_.close();
    } catch (...) {
        ini_.discard();  // no second attempt when the object goes
        throw;
    }
}

std::string full_name_against(const std::string& name, const std::string& base) {
    if (name.empty()) return std::string();
    fs::path path(forward_slashes(name));
    if (path.is_relative()) path = absolute_folder_of(base) / path;
    path = path.lexically_normal();
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) folder = path.parent_path();
    return (folder / path.filename()).string();
}

std::string relative_name(const std::string& full, const std::string& base_file) {
    if (full.empty()) return std::string();
    const fs::path path = fs::path(forward_slashes(full)).lexically_normal();
    const fs::path base = fs::path(forward_slashes(base_file)).lexically_normal();
    if (path == base) return held_as_written(path.filename().string());
    std::vector<fs::path> p(path.begin(), path.end());
    std::vector<fs::path> b(base.begin(), base.end());
    int last_equal = -1;
    for (size_t i = 0; i < p.size() && i < b.size() && p[i] == b[i]; ++i) last_equal = static_cast<int>(i);
    // Nothing in common, or only the root: the name stays full.
    if (last_equal <= 0) return path.string();
    std::string out;
    for (int i = static_cast<int>(b.size()) - 2 - last_equal; i > 0; --i) out += "../";
    for (size_t i = static_cast<size_t>(last_equal) + 1; i < p.size(); ++i) {
        if (i > static_cast<size_t>(last_equal) + 1) out += "/";
        out += p[i].string();
    }
    return held_as_written(out);
}

}  // namespace vek
