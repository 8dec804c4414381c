// INI text files: the feature files and the text project file.
//
// A file is held as the list of its lines. Key lines are found and edited in
// place, so comments, blank lines and the order of everything else survive a
// rewrite. Syntax, after leading white space:
//   - blank, or a comment starting with ";": never interpreted;
//   - "[" name "]": a section line;
//   - anything else: a key line, key "=" value, optionally followed by a
//     comment from the ";" that follows the "=".
// Section and key names compare without regard to ASCII case; names and values
// are trimmed of white space. Key lines before the first section belong to no
// section and are never found. Lines of any length are read whole; "\r\n" is
// accepted and "\n" written.
//
// Errors: vek::FileError for file names and file access, vek::AlgoError for
// misuse (unopened object, read-only data, empty names, deleting an absent
// key) and for a name or value that would not read back as written (a line
// break, white space at either end, a ";" in a value, a "]" in a section
// name, a "=" in a key; the text names the key and the value). A failed check
// leaves the lines unchanged; a failed save leaves the file on disk as it was.
#pragma once

#include <locale>
#include <string>
#include <vector>

class vek_ini_file {
public:
    vek_ini_file();
    // Saves when modified; a failure is logged (level 1) and the changes lost.
    ~vek_ini_file();
    vek_ini_file(const vek_ini_file&) = delete;
    vek_ini_file& operator=(const vek_ini_file&) = delete;

    void set_file_name(const std::string& name);
    // A file that exists but cannot be written makes the object read-only
    // whatever the flag.
    void set_read_only(bool flag);
    // set_file_name, set_read_only, then load. When any of them fails, the
    // name, the flags and the lines stay as they were.
    void open(const std::string& name, bool read_only);
    // Reads the file into the lines. A file that does not exist gives no lines
    // (and is not created: a save creates it), or vek::FileError when the
    // object is read-only. A failed load leaves the lines unchanged.
    void load();
    // Replaces the file with the lines (atomically).
    void save();
    // Saves when modified, then closes.
    void close();
    void save_as(const std::string& name);
    // Closes and drops the changes.
    void discard();
    void clear();
    bool is_empty() const;

    // The key's value. An absent key gets a line with the default (not marked
    // modified) and gives the default; so does an empty value. A read-only
    // object gives the value as it stands, even when empty. A value held is
    // given whatever the default; the default is refused (AlgoError) only
    // when it would go into the lines and could not be read back.
    std::string get_value(const std::string& section, const std::string& key, const std::string& default_value);
    // Writes the value, keeping the line's comment. A new key goes to the end
    // of its section (before the next section line); a new section to the end
    // of the file.
    void set_value(const std::string& section, const std::string& key, const std::string& value);
    void delete_key(const std::string& section, const std::string& key);
    // Whether the section holds a line for the key; nothing is added.
    bool has_key(const std::string& section, const std::string& key);

    const std::string& get_file_name() const { return file_name; }
    bool is_modified() const { return modified; }
    bool is_read_only() const { return read_only; }
    bool is_closed() const { return closed; }
    const std::vector<std::string>& get_lines() const { return lines; }
    // The bytes a save writes: every line ended by a line feed.
    std::string text() const;

private:
    static constexpr size_t no_line = static_cast<size_t>(-1);

    void check_open() const;
    void check_writable() const;
    void check_names(const std::string& section, const std::string& key) const;
    // Refuses, naming it, a name or value that would not read back as it is.
    void check_readable_back(const std::string& section, const std::string& key, const std::string& value) const;
    // Index of the key line, or no_line; with create, a missing line (and
    // section) is added with an empty value.
    size_t find_line(const std::string& section, const std::string& key, bool create);
    void rewrite_value(size_t index, const std::string& key, const std::string& value);

    std::locale locale;  // its white-space class trims names and values
    std::string file_name;
    bool modified;  // lines changed since loading or saving
    bool read_only;
    bool closed;                     // true until opened and after closing
    std::vector<std::string> lines;  // without line ends
};

// One value of an INI file; the empty text when the file cannot be read or a
// name is empty. A file that does not exist gives the default and is not
// created. The default is given back as it is (nothing is written), also
// when a file could not hold it.
std::string get_profile_string(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& default_value);
// Writes one value into an INI file (creating it when needed); false when the
// name is empty, the file is write-protected or cannot be written.
bool set_profile_string(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);
