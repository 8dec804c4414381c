// Path utilities: splitting, joining, resolving and relativising file names,
// existence tests, folder creation and the case conversion used to compare
// names.
//
// The project keeps file names relative to the project file on disk and
// absolute in memory; these functions convert between the two forms. The
// separator they produce is "/"; "\\" is accepted beside it, so names written
// on Windows into stored files still resolve. The root "/" plays the part of
// a drive: two names with only the root in common are on "different drives"
// as far as relative names go. A directory text ends with "/".
//
// Only enter_dir and make_dir change the process's current directory; every
// other function leaves it alone. Nothing here throws: failures show as empty
// results, as false, or as the current directory unchanged.
#pragma once

#include <locale>
#include <string>
#include <vector>

// The text after the last "."; empty when there is none, when it is the last
// character, or when a separator follows it.
std::string get_extension(const std::string& path);
// The file name without folder and extension (".cfg" gives "").
std::string get_base_name(const std::string& path);
// path without its extension; unchanged when there is none or the text starts
// with its last ".".
std::string strip_extension(const std::string& path);
// path with ext in place of its extension, or with "." and ext appended.
std::string change_extension(const std::string& path, const std::string& ext);
// Base name and extension; empty for an empty path or one whose folder cannot
// be made absolute.
std::string get_file_name(const std::string& path);
// Everything up to and including the last separator ("" for a bare name).
std::string get_drive_dir(const std::string& path);
// The process's current directory, ending with "/" ("" when it cannot be read).
std::string get_current_dir();
// The folder of a file name, ending with "/". A bare name gives the current
// directory; a folder starting with "../" is made absolute against the current
// directory (the empty text, with a log line at level 1, when it climbs above
// the root); any other folder is returned as it stands.
std::string get_abs_dir(const std::string& path);
// Changes the current directory into get_abs_dir(path) and returns that
// folder; "" when it cannot be entered.
std::string enter_dir(const std::string& path);
// Creates the folder of a file name (one level) when it cannot be entered,
// enters it, and returns the current directory afterwards.
std::string make_dir(const std::string& path);
// The absolute name of path, a relative folder being taken against the folder
// of base (or the current directory when base is empty). Folders that exist
// are resolved as entering them would (links followed); a folder that does
// not exist keeps its place in the name, "." and ".." folded, so the result
// never depends on the current directory unless a name is relative and base
// is empty.
std::string get_full_name(const std::string& path, const std::string& base);
// path written relative to the folder of base: "img/a.tif", "../../x.tif";
// the full name when the two have only the root in common.
std::string get_relative_path(const std::string& path, const std::string& base);
// Appends the components of the full name of path: the root (""), each folder
// and the file name.
void split_path(const std::string& path, std::vector<std::string>& components);
// The full names of a and b are equal.
bool same_file(const std::string& a, const std::string& b);
// The text in the separator form these functions produce: every "\\" becomes
// "/".
std::string to_backslashes(const std::string& path);
// The name exists; otherwise logs "File <path> not exists" at level 1.
bool file_exists(const std::string& path);
bool is_directory(const std::string& path);
// The name exists and is neither a directory nor a device.
bool is_file(const std::string& path);
// The folder of the running executable, ending with "/"; the text lives as
// long as the process.
const char* get_module_dir();
// Free bytes for the user on the current directory's file system, at most
// INT_MAX; 0 when the query fails.
int get_free_disk_space();

// A copy of text with each character mapped by the process-wide locale (the
// user's default locale, or the classic one when that cannot be built).
std::string to_lower(const std::string& text);
std::string to_upper(const std::string& text);
// a and b are equal when ASCII letters are compared without regard to case
// (as names and keys in the project's files are).
bool equal_no_case(const std::string& a, const std::string& b);
// One character mapped by the given locale.
char to_lower(char c, const std::locale& locale);
char to_upper(char c, const std::locale& locale);
