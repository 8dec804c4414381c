// What the feature files and the text project file share: checked reading and
// writing of one INI file, numbers with a decimal comma, the versions of the
// file forms, and resolving the names a project holds against its file.
//
// Errors: vek::FileError. A name that does not exist is "File not found!"
// when it is to be read (nothing is created); a name that is a folder, a
// device or a pipe is "Not a regular file!"; a file to be read that holds
// a NUL byte is damaged (the text names the file and the key or the line),
// and so is a file to be saved that would keep one in a line not replaced;
// a file that cannot be written (write-protected, a failed replacement, a
// name or value that the file would not read back as written, the text
// naming key and value) raises before anything on disk changes.
#pragma once

#include <memory>
#include <string>

#include "vek_ini_file.h"

namespace vek {

// The version texts of the file forms.
extern const char* const version_2_0;
extern const char* const version_2_5;
extern const char* const version_2_51;

// "2.0", "2.5" or "2.51".
bool known_version(const std::string& version);
// Writes "Unknown file version" and a line end on standard error.
void report_unknown_version();

// Refuses a name that is not a regular file: one that does not exist when
// must_exist, and whatever exists but is no regular file.
void check_regular_file(const std::string& file, bool must_exist);

// The numeric read of a profile text: current when the text starts with
// "no key" or holds no number; a decimal comma reads as a point. A number
// too large in magnitude for the type is refused (vek::FileError).
double profile_number(const std::string& text, double current);
int profile_number(const std::string& text, int current);

class ini_writer;

// The keys of an existing file, loaded once.
class ini_reader {
public:
    explicit ini_reader(const std::string& file);
    // The keys of file from its bytes (those after the byte-order mark) that
    // the caller has read and checked already.
    ini_reader(const std::string& file, const std::string& bytes, text_encoding encoding);
    // The keys as a writer holds them before saving, so that a save can see
    // what its files would read back. The writer turns read-only: it serves
    // this reader only, must outlive it and is never saved.
    explicit ini_reader(ini_writer& unsaved);

    // The value; default_value when the key is absent or its value empty.
    // A value holding a NUL byte, which no writer writes, is refused naming
    // the file and the key.
    std::string text(const std::string& section, const std::string& key, const std::string& default_value);
    // The value as a number; current when the key is absent or unreadable.
    // A number too large for the type is refused naming the file and key.
    double number(const std::string& section, const std::string& key, double current);
    int number(const std::string& section, const std::string& key, int current);
    // field := the value, the field's own value serving as default.
    void read(const std::string& section, const std::string& key, std::string& field) {
        field = text(section, key, field);
    }
    void read(const std::string& section, const std::string& key, double& field) {
        field = number(section, key, field);
    }
    void read(const std::string& section, const std::string& key, int& field) { field = number(section, key, field); }
    // The file has a line for this section (names compared without case).
    bool has_section(const std::string& section) const;

private:
    std::unique_ptr<vek_ini_file> own_;
    vek_ini_file* ini_;
};

// Changes to one file, replacing it in one piece by save(). Lines not
// touched stay as they were.
class ini_writer {
public:
    // keep: start from the lines of the existing file (when there is one);
    // otherwise the file is written anew.
    explicit ini_writer(const std::string& file, bool keep = true);
    // Starts from the lines of another file, lines_of (none when it does not
    // exist): the file is carried to its new name with the changes made.
    ini_writer(const std::string& file, const std::string& lines_of);
    // Without save(), nothing on disk changes.
    ~ini_writer();
    ini_writer(const ini_writer&) = delete;
    ini_writer& operator=(const ini_writer&) = delete;

    // The value the key holds now (the empty text when it has none); nothing
    // is added.
    std::string held(const std::string& section, const std::string& key);
    // The name of the file written.
    const std::string& file() const { return ini_.get_file_name(); }

    void text(const std::string& section, const std::string& key, const std::string& value);
    // Decimal comma; a value that is not finite, which would read back as no
    // number, is refused naming the key.
    void number(const std::string& section, const std::string& key, double value);
    void number(const std::string& section, const std::string& key, int value);
    // Whichever of the above fits the value's type.
    void write(const std::string& section, const std::string& key, const std::string& value) {
        text(section, key, value);
    }
    void write(const std::string& section, const std::string& key, double value) { number(section, key, value); }
    void write(const std::string& section, const std::string& key, int value) { number(section, key, value); }
    // A file name: written when it is not empty or when the key holds a
    // name, so an empty name never adds a key but blanks an old one.
    void name(const std::string& section, const std::string& key, const std::string& value);
    // Raises what save() raises for lines its file would not read back (a
    // NUL byte kept from the file, naming the file and the line), changing
    // nothing; so that several files can be checked before any is saved.
    void check_readable() const;
    // The bytes save() would write (check_readable() first); nothing is
    // written, so several files can be replaced together by the caller.
    std::string contents() const;
    void save();

private:
    friend class ini_reader;
    vek_ini_file ini_;
};

// The full name of a name taken against the folder of base (a file, or a
// folder ending with "/"; the current directory only when base is empty).
// "\\" is read as "/"; "." and ".." are folded; symbolic links in the folder
// are resolved; a folder that does not exist keeps its place in the name.
// An empty name stays empty.
std::string full_name_against(const std::string& name, const std::string& base);
// A full name written relative to the folder of base_file: "img/a.tif",
// "../x.tif"; the full name itself when the two share only the root. A
// relative name that would begin with white space gets "./" in front
// ("./ on.tif"), so that a file that trims its values reads it back whole.
std::string relative_name(const std::string& full, const std::string& base_file);

}  // namespace vek
