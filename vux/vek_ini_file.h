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

#include <cstdint>
#include <locale>
#include <string>
#include <string_view>
#include <vector>

#include "text_encoding.h"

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
    // object is read-only. A UTF-8 byte-order mark is skipped and noted; a
    // file in UTF-16 or UTF-32 is refused (vek::FileError naming the
    // encoding). A failed load leaves the lines unchanged.
    void load();
    // As open (name, true), from the bytes of the file that the caller has
    // read already (those after its byte-order mark, which encoding names):
    // a reader that has examined the text is spared reading it again.
    void open_text(const std::string& name, const std::string& bytes, vek::text_encoding encoding);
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
    // object gives the value as it stands, even when empty, and adds no line. A value held is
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
    // The bytes a save writes: every line ended by a line feed, after the
    // UTF-8 byte-order mark when the file loaded began with one.
    std::string text() const;
    bool has_byte_order_mark() const { return byte_order_mark; }

private:
    static constexpr size_t no_line = static_cast<size_t>(-1);

    // What the index keeps of a line, parsed once when it is made: its kind
    // and the hash of its name, so that a look-up neither parses nor copies
    // lines but the few whose hash matches. Kept small: a file of millions
    // of lines has as many of these.
    struct line_info {
        std::uint64_t name_hash;  // of the section name or key, case folded
        std::uint32_t owner;      // key lines: the line of their section, or no_owner
        enum kind_t : std::uint8_t { ignored, section, key } kind;
        bool unnamed;  // nothing but white space stands where the name goes
    };
    // Every part of a line: positions in it.
    struct line_parts {
        line_info info;
        std::uint32_t name_begin, name_end;
        std::uint32_t value_begin, value_end;  // key lines
        std::uint32_t comment_begin;           // key lines: the ";", or the line's end
    };
    // A section's first line and where the first run of lines with its name
    // ends (the next section line of another name, or run_to_end).
    struct section_slot {
        size_t line;
        size_t run_end;
    };
    static constexpr std::uint32_t no_owner = static_cast<std::uint32_t>(-1);
    static constexpr size_t run_to_end = static_cast<size_t>(-1);

    // The lines of bytes, read from the file, into the lines (or a refusal
    // of the encoding, changing nothing).
    void take_lines(const std::string& bytes, vek::text_encoding encoding);
    void check_open() const;
    void check_writable() const;
    void check_names(const std::string& section, const std::string& key) const;
    // Refuses, naming it, a name or value that would not read back as it is.
    void check_readable_back(const std::string& section, const std::string& key, const std::string& value) const;
    // Index of the key line, or no_line; with create, a missing line (and
    // section) is added with an empty value.
    size_t find_line(const std::string& section, const std::string& key, bool create);
    void rewrite_value(size_t index, const std::string& key, const std::string& value);

    // The index of the lines: made on the first look-up after a load, kept
    // up to date by the edits.
    line_parts parse(const std::string& line) const;
    static line_parts parse(const std::string& line, const std::ctype<char>& ctype);
    void make_index();
    void make_tables();
    void insert_line(size_t at, std::string line);
    void erase_line(size_t at);
    void drop_index();
    std::string_view name_of(size_t line) const;
    std::string_view value_of(size_t line) const;
    size_t find_section(const std::string& section, std::uint64_t hash) const;
    size_t find_key(const std::string& section, const std::string& key, std::uint64_t hash) const;

    std::locale locale;  // its white-space class trims names and values
    std::string file_name;
    bool modified;  // lines changed since loading or saving
    bool read_only;
    bool closed;                     // true until opened and after closing
    bool byte_order_mark;            // the file began with a UTF-8 mark, which a save writes back
    std::vector<std::string> lines;  // without line ends
    std::vector<line_info> info;     // one per line once the index is made; empty before
    bool indexed;
    // Open addressing, by hash: the first section line of each name, the
    // first key line of each section name and key (lines + 1; 0 is free).
    std::vector<section_slot> section_table;
    // A key slot: line number + 1 (0 for a free slot) and the high half of
    // the key's hash, so that a probe passing other keys reads no other line.
    struct key_slot {
        std::uint32_t line;
        std::uint32_t check;
    };
    std::vector<key_slot> key_table;
    bool tables_made;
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
