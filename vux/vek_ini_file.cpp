#include "vek_ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "ascii_case.h"
#include "large_buffer.h"
#include "log_access.h"
#include "vek_atomic_file.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "whole_file.h"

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

// A line from this size on is copied into memory asked in huge pages.
const size_t large_line = size_t(4) << 20;

// Room for count elements, in huge pages when that is large: a file of
// millions of lines fills hundreds of MB in lines and index.
template <class T>
void reserve_large(std::vector<T>& v, size_t count) {
    v.reserve(count);
    vek::advise_large_buffer(v.data(), v.capacity() * sizeof(T));
}

bool space(const std::ctype<char>& ctype, char c) { return ctype.is(std::ctype_base::space, c); }

// The name without regard to ASCII case, as a hash: equal names (in any
// letter case) hash alike.
std::uint64_t fold_hash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        h ^= static_cast<unsigned char>(vek::to_lower_ascii(c));
        h *= 1099511628211ull;
    }
    return h;
}

std::uint64_t key_hash(std::uint64_t section, std::uint64_t key) {
    return section ^ (key + 0x9e3779b97f4a7c15ull + (section << 6) + (section >> 2));
}

// What a key slot keeps of the hash: the bits its place in the table does
// not already tell.
std::uint32_t check_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (vek::to_lower_ascii(a[i]) != vek::to_lower_ascii(b[i])) return false;
    return true;
}

// A table of open addressing for count entries: a power of two at least
// twice as large, so that probes stay short.
std::size_t table_size(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count + 1) size *= 2;
    return size;
}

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

vek_ini_file::vek_ini_file()
    : locale(std::locale::classic()),
      modified(false),
      read_only(false),
      closed(true),
      byte_order_mark(false),
      indexed(false),
      tables_made(false) {}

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
        byte_order_mark = false;
        drop_index();
        return;  // a save creates it
    }
    // A folder holds no lines, and a pipe or a device could block the reader.
    if (!S_ISREG(st.st_mode)) throw vek::FileError(unit, line_cannot_read, "Can't open file for reading!");
    std::string bytes;
    vek::text_encoding encoding;
    if (vek::read_text_file(file_name, bytes, encoding) != vek::read_result::ok)
        throw vek::FileError(unit, line_cannot_read, "Can't open file for reading!");
    take_lines(bytes, encoding);
}

void vek_ini_file::open_text(const std::string& name, const std::string& bytes, vek::text_encoding encoding) {
    // As open: a failure leaves the object as it was.
    const std::string old_name = file_name;
    const bool old_read_only = read_only, old_closed = closed;
    set_file_name(name);
    read_only = true;
    closed = false;
    try {
        take_lines(bytes, encoding);
    } catch (...) {
        file_name = old_name;
        read_only = old_read_only;
        closed = old_closed;
        throw;
    }
}

void vek_ini_file::take_lines(const std::string& bytes, vek::text_encoding encoding) {
    // Parsed byte by byte, such a text would seem to have no lines at all,
    // and a save would put the user's file in another encoding.
    if (!vek::readable_encoding(encoding))
        throw vek::FileError(unit, __LINE__, vek::lasting_text(vek::unreadable_encoding_text(file_name, encoding)));
    std::vector<std::string> read;
    reserve_large(read, static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 3);
    // Lines of a few MB are also asked in huge pages (the short ones live in
    // their string).
    auto add = [&](size_t from, size_t size) {
        if (size < large_line) return void(read.emplace_back(bytes, from, size));
        std::string line;
        line.reserve(size);
        vek::advise_large_buffer(line.data(), line.capacity());
        line.assign(bytes, from, size);
        read.push_back(std::move(line));
    };
    for (size_t pos = 0; pos < bytes.size();) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        const size_t next = end < bytes.size() ? end + 1 : end;
        if (end > pos && bytes[end - 1] == '\r') --end;
        // A carriage return alone also ends a line: read as part of a value
        // it would hide the keys after it, and no value may be saved with it.
        // (Looked for within this line only: the next one may be far away.)
        for (const char* cr; (cr = static_cast<const char*>(std::memchr(bytes.data() + pos, '\r', end - pos)));
             pos = static_cast<size_t>(cr - bytes.data()) + 1)
            add(pos, static_cast<size_t>(cr - bytes.data()) - pos);
        add(pos, end - pos);
        pos = next;
    }
    // The index holds positions and line numbers in 32 bits.
    const size_t limit = std::numeric_limits<std::uint32_t>::max() - 1;
    if (read.size() >= limit || bytes.size() >= limit)
        throw vek::FileError(unit, __LINE__, "The file is too large for an ini-file!");
    lines = std::move(read);
    byte_order_mark = encoding == vek::text_encoding::utf8_bom;
    drop_index();
}

std::string vek_ini_file::text() const {
    std::string bytes;
    size_t size = byte_order_mark ? 3 : 0;
    for (const std::string& line : lines) size += line.size() + 1;
    bytes.reserve(size);
    vek::advise_large_buffer(bytes.data(), bytes.capacity());
    if (byte_order_mark) bytes += vek::utf8_byte_order_mark;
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

void vek_ini_file::clear() {
    // The file keeps its byte-order mark: only what it holds is written anew.
    lines.clear();
    drop_index();
}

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

vek_ini_file::line_parts vek_ini_file::parse(const std::string& line) const {
    return parse(line, std::use_facet<std::ctype<char>>(locale));
}

vek_ini_file::line_parts vek_ini_file::parse(const std::string& line, const std::ctype<char>& ctype) {
    auto skip = [&](size_t pos, size_t end) {
        while (pos < end && space(ctype, line[pos])) ++pos;
        return pos;
    };
    auto back = [&](size_t begin, size_t end) {
        while (end > begin && space(ctype, line[end - 1])) --end;
        return end;
    };
    auto at = [](size_t pos) { return static_cast<std::uint32_t>(pos); };
    line_parts out{};
    out.info.kind = line_info::ignored;
    out.info.owner = no_owner;
    const size_t first = skip(0, line.size());
    if (first == line.size() || line[first] == comment_start) return out;
    if (line[first] == section_open) {
        size_t close = line.find(section_close, first + 1);
        if (close == std::string::npos) close = line.size();
        out.info.kind = line_info::section;
        out.name_begin = at(skip(first + 1, close));
        out.name_end = at(back(out.name_begin, close));
    } else {
        out.info.kind = line_info::key;
        const size_t eq = line.find(assign);
        out.name_begin = at(first);
        out.name_end = at(back(first, eq == std::string::npos ? line.size() : eq));
        // Without "=" the whole line up to its comment is also the value.
        const size_t value_start = eq == std::string::npos ? 0 : eq + 1;
        const size_t semicolon = line.find(comment_start, value_start);
        const size_t value_end = semicolon == std::string::npos ? line.size() : semicolon;
        out.value_begin = at(skip(value_start, value_end));
        out.value_end = at(back(out.value_begin, value_end));
        out.comment_begin = at(value_end);
    }
    out.info.name_hash = fold_hash(std::string_view(line).substr(out.name_begin, out.name_end - out.name_begin));
    out.info.unnamed = out.name_begin == out.name_end;
    return out;
}

std::string_view vek_ini_file::name_of(size_t line) const {
    const line_parts p = parse(lines[line]);
    return std::string_view(lines[line]).substr(p.name_begin, p.name_end - p.name_begin);
}

std::string_view vek_ini_file::value_of(size_t line) const {
    const line_parts p = parse(lines[line]);
    return std::string_view(lines[line]).substr(p.value_begin, p.value_end - p.value_begin);
}

void vek_ini_file::drop_index() {
    indexed = tables_made = false;
    info.clear();
    section_table.clear();
    key_table.clear();
}

void vek_ini_file::make_index() {
    // Each line is parsed once; the look-ups that follow compare hashes, and
    // parse again only the lines whose hash matches.
    info.clear();
    // Room for the section and key lines a look-up may add: growing the
    // index of a large file for them would copy all of it.
    reserve_large(info, lines.size() + 2);
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    for (const std::string& line : lines) info.push_back(parse(line, ctype).info);
    indexed = true;
    tables_made = false;
}

void vek_ini_file::make_tables() {
    size_t sections = 0, keys = 0;
    for (const line_info& i : info) {
        sections += i.kind == line_info::section;
        keys += i.kind == line_info::key;
    }
    section_table.clear();
    key_table.clear();
    reserve_large(section_table, table_size(sections));
    // Keys are probed by their check word first, so the table can be fuller
    // than the one of sections: 1.5 slots a key at least.
    const size_t key_slots = table_size(keys - keys / 4);
    reserve_large(key_table, key_slots);
    section_table.assign(table_size(sections), section_slot{no_line, run_to_end});
    key_table.assign(key_slots, key_slot{0, 0});
    const size_t section_mask = section_table.size() - 1, key_mask = key_table.size() - 1;
    // The slot of the section whose first lines are the current run, while
    // that run lasts.
    size_t open_run = no_line;
    std::uint32_t owner = no_owner;
    // The slot of a key line a few lines ahead is fetched while this one is
    // placed: in a table of millions of keys, nearly every first probe
    // misses the cache. (A section line between makes the guess wrong, which
    // costs nothing but the fetch.)
    const size_t ahead = 16;
    for (size_t n = 0; n < info.size(); ++n) {
        if (n + ahead < info.size() && owner != no_owner)
            __builtin_prefetch(&key_table[key_hash(info[owner].name_hash, info[n + ahead].name_hash) & key_mask], 1);
        line_info& line = info[n];
        if (line.kind == line_info::section) {
            owner = static_cast<std::uint32_t>(n);
            const std::string_view name = name_of(n);
            if (open_run != no_line && !same_name(name_of(section_table[open_run].line), name)) {
                section_table[open_run].run_end = n;
                open_run = no_line;
            }
            size_t slot = line.name_hash & section_mask;
            while (section_table[slot].line != no_line &&
                   !(info[section_table[slot].line].name_hash == line.name_hash &&
                     same_name(name_of(section_table[slot].line), name)))
                slot = (slot + 1) & section_mask;
            if (section_table[slot].line == no_line) {
                section_table[slot].line = n;
                open_run = slot;
            }
        } else if (line.kind == line_info::key) {
            line.owner = owner;
            if (owner == no_owner || line.unnamed) continue;
            // The first line of each section name and key is the one found.
            const std::uint64_t hash = key_hash(info[owner].name_hash, line.name_hash);
            const std::uint32_t check = check_of(hash);
            size_t slot = hash & key_mask;
            for (; key_table[slot].line != 0; slot = (slot + 1) & key_mask) {
                if (key_table[slot].check != check) continue;
                const size_t other = key_table[slot].line - 1;
                const line_info& o = info[other];
                if (key_hash(info[o.owner].name_hash, o.name_hash) == hash && same_name(name_of(other), name_of(n)) &&
                    same_name(name_of(o.owner), name_of(owner)))
                    break;
            }
            if (key_table[slot].line == 0) key_table[slot] = key_slot{static_cast<std::uint32_t>(n + 1), check};
        }
    }
    tables_made = true;
}

size_t vek_ini_file::find_section(const std::string& section, std::uint64_t hash) const {
    const size_t mask = section_table.size() - 1;
    for (size_t slot = hash & mask; section_table[slot].line != no_line; slot = (slot + 1) & mask) {
        const size_t line = section_table[slot].line;
        if (info[line].name_hash == hash && same_name(name_of(line), section)) return slot;
    }
    return no_line;
}

size_t vek_ini_file::find_key(const std::string& section, const std::string& key, std::uint64_t hash) const {
    const size_t mask = key_table.size() - 1;
    const std::uint32_t check = check_of(hash);
    for (size_t slot = hash & mask; key_table[slot].line != 0; slot = (slot + 1) & mask) {
        if (key_table[slot].check != check) continue;
        const size_t line = key_table[slot].line - 1;
        const line_info& i = info[line];
        if (key_hash(info[i.owner].name_hash, i.name_hash) == hash && same_name(name_of(line), key) &&
            same_name(name_of(i.owner), section))
            return line;
    }
    return no_line;
}

void vek_ini_file::insert_line(size_t at, std::string line) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    if (indexed) info.insert(info.begin() + static_cast<std::ptrdiff_t>(at), parse(lines[at]).info);
    tables_made = false;
}

void vek_ini_file::erase_line(size_t at) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    if (indexed) info.erase(info.begin() + static_cast<std::ptrdiff_t>(at));
    tables_made = false;
}

size_t vek_ini_file::find_line(const std::string& section, const std::string& key, bool create) {
    if (!indexed) make_index();
    if (!tables_made) make_tables();
    const std::uint64_t section_hash = fold_hash(section);
    // Every line of the section's name counts when only looking; the first
    // lines of that name (up to a section line of another name) when a
    // missing key is to be added there.
    const size_t found = find_key(section, key, key_hash(section_hash, fold_hash(key)));
    if (!create) return found;
    const size_t slot = find_section(section, section_hash);
    if (slot == no_line) {
        // A new section goes to the end of the file.
        insert_line(lines.size(), std::string(1, section_open) + section + section_close);
        insert_line(lines.size(), key_line(key, "", ""));
        return lines.size() - 1;
    }
    const size_t run_end = section_table[slot].run_end;
    if (found != no_line && (run_end == run_to_end || found < run_end)) return found;
    // A new key goes to the end of its section, after any trailing blank or
    // comment lines.
    const size_t at = run_end == run_to_end ? lines.size() : run_end;
    insert_line(at, key_line(key, "", ""));
    return at;
}

void vek_ini_file::rewrite_value(size_t index, const std::string& key, const std::string& value) {
    // The key is the line's own in another letter case at most, so the look-up
    // tables stay as they are.
    const std::uint32_t comment = parse(lines[index]).comment_begin, owner = info[index].owner;
    lines[index] = key_line(key, value, lines[index].substr(comment));
    info[index] = parse(lines[index]).info;
    info[index].owner = owner;
}

std::string vek_ini_file::get_value(const std::string& section, const std::string& key,
                                    const std::string& default_value) {
    check_open();
    check_names(section, key);
    check_readable_back(section, key, std::string());
    if (read_only) {
        // Nothing can be saved, so nothing is added either.
        const size_t index = find_line(section, key, false);
        return index == no_line ? std::string() : std::string(value_of(index));
    }
    const size_t count = lines.size();
    size_t index = find_line(section, key, true);
    std::string value(value_of(index));
    if (!value.empty()) return value;
    // The default goes into the lines, which may be saved: it is checked
    // there and only there, so a stored value is returned whatever the
    // default holds.
    try {
        check_readable_back(section, key, default_value);
    } catch (const vek::AlgoError&) {
        // The key line (and the section line before it) that the look-up
        // added go again: a failed check leaves the lines as they were.
        for (size_t added = lines.size() - count; added > 0; --added, --index) erase_line(index);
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
    erase_line(index);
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
