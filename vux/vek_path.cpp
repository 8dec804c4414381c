#include "vek_path.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "ascii_case.h"
#include "log_access.h"

namespace fs = std::filesystem;

namespace {

const std::string::size_type npos = std::string::npos;

std::string slashes(const std::string& path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string with_trailing_slash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// Position of the last "." that belongs to the file name, or npos.
std::string::size_type extension_dot(const std::string& s) {
    std::string::size_type dot = s.rfind('.');
    if (dot == npos) return npos;
    std::string::size_type sep = s.rfind('/');
    if (sep != npos && sep > dot) return npos;
    return dot;
}

// get_abs_dir against the given current directory (ending with "/").
std::string abs_dir_in(const std::string& path, const std::string& current) {
    if (path.empty()) return std::string();
    const std::string s = slashes(path);
    std::string::size_type sep = s.rfind('/');
    if (sep == npos) return current;
    std::string folder = s.substr(0, sep) + "/";
    int up = 0;
    while (folder.compare(0, 3, "../") == 0) {
        folder.erase(0, 3);
        ++up;
    }
    if (up == 0) return folder;
    // Drop the trailing separator and the last character of the current
    // directory, then cut back one folder per "../".
    std::string dir = current.size() > 2 ? current.substr(0, current.size() - 2) : std::string();
    for (int i = 0; i < up; ++i) {
        std::string::size_type cut = dir.rfind('/');
        if (cut == npos) {
            log_text(log_critical, path + " - wrong alternate path");
            return std::string();
        }
        dir.erase(cut);
    }
    return dir + "/" + folder;
}

// The folder of path taken from current (a directory ending with "/"): as
// entering it would leave the current directory when it can be entered
// (links resolved); otherwise as the name says, its existing part resolved
// and the rest folded lexically, so that a missing folder keeps its place in
// the name. Only a folder that climbs above the root stays at current.
std::string resolved_dir(const std::string& current, const std::string& path) {
    std::string dir = abs_dir_in(path, current);
    if (dir.empty()) return current;
    fs::path target = dir.front() == '/' ? fs::path(dir) : fs::path(current) / dir;
    std::error_code ec;
    if (fs::is_directory(target, ec) && access(target.c_str(), X_OK) == 0) {
        fs::path real = fs::canonical(target, ec);
        if (!ec) return with_trailing_slash(real.string());
    }
    fs::path named = fs::weakly_canonical(target, ec);
    if (ec) named = target;
    return with_trailing_slash(named.lexically_normal().string());
}

// Base name, then "." and the extension when there is one.
std::string name_with_extension(const std::string& path) {
    std::string ext = get_extension(path);
    return ext.empty() ? get_base_name(path) : get_base_name(path) + "." + ext;
}

bool stat_of(const std::string& path, struct stat& st) { return ::stat(slashes(path).c_str(), &st) == 0; }

// Built once, from the user's default locale; a host whose locale settings
// name a locale that is not installed gets the classic one.
const std::locale& case_locale() {
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

// Made while the library loads: building a named locale takes the run time's
// locks, and a fork while another thread was still building it would leave
// the child waiting for good on the half-made static.
[[maybe_unused]] const std::locale& case_locale_at_load = case_locale();

}  // namespace

std::string get_extension(const std::string& path) {
    const std::string s = slashes(path);
    std::string::size_type dot = extension_dot(s);
    if (dot == npos || dot + 1 == s.size()) return std::string();
    return s.substr(dot + 1);
}

std::string get_base_name(const std::string& path) {
    const std::string s = slashes(path);
    std::string::size_type sep = s.rfind('/');
    std::string::size_type start = sep == npos ? 0 : sep + 1;
    std::string::size_type dot = extension_dot(s);
    std::string::size_type end = dot == npos ? s.size() : dot;
    return s.substr(start, end - start);
}

std::string strip_extension(const std::string& path) {
    const std::string s = slashes(path);
    std::string::size_type dot = extension_dot(s);
    if (dot == npos || dot == 0) return s;
    return s.substr(0, dot);
}

std::string change_extension(const std::string& path, const std::string& ext) {
    const std::string s = slashes(path);
    std::string::size_type dot = extension_dot(s);
    if (dot == npos) return s + "." + ext;
    return s.substr(0, dot + 1) + ext;
}

std::string get_file_name(const std::string& path) {
    if (path.empty() || get_abs_dir(path).empty()) return std::string();
    return name_with_extension(path);
}

std::string get_drive_dir(const std::string& path) {
    const std::string s = slashes(path);
    std::string::size_type sep = s.rfind('/');
    return sep == npos ? std::string() : s.substr(0, sep + 1);
}

std::string get_current_dir() {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (ec) return std::string();
    return with_trailing_slash(current.string());
}

std::string get_abs_dir(const std::string& path) { return abs_dir_in(path, get_current_dir()); }

std::string enter_dir(const std::string& path) {
    std::string dir = get_abs_dir(path);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) return std::string();
    return dir;
}

std::string make_dir(const std::string& path) {
    const std::string s = slashes(path);
    std::string::size_type sep = s.rfind('/');
    if (sep != npos) {
        std::string folder = s.substr(0, sep) + "/";
        if (::chdir(folder.c_str()) != 0) {
            log_text(log_warning, "Directory  '" + folder + "'  not found, creating");
            ::mkdir(folder.c_str(), 0777);
            if (::chdir(folder.c_str()) != 0) {
                // Left where it was: the caller sees the unchanged directory.
            }
        }
    }
    return get_current_dir();
}

std::string get_full_name(const std::string& path, const std::string& base) {
    if (path.empty()) return std::string();
    std::string dir = get_current_dir();
    if (!base.empty()) dir = resolved_dir(dir, base);
    dir = resolved_dir(dir, path);
    return dir + name_with_extension(path);
}

void split_path(const std::string& path, std::vector<std::string>& components) {
    std::string full = to_backslashes(get_full_name(path, std::string()));
    std::vector<std::string> tails{full};
    for (std::string::size_type sep; (sep = full.find('/')) != npos;) {
        full.erase(0, sep + 1);
        tails.push_back(full);
    }
    for (size_t i = 0; i + 1 < tails.size(); ++i) tails[i].erase(tails[i].find('/'));
    components.insert(components.end(), tails.begin(), tails.end());
}

bool same_file(const std::string& a, const std::string& b) {
    return to_backslashes(get_full_name(a, std::string())) == to_backslashes(get_full_name(b, std::string()));
}

std::string get_relative_path(const std::string& path, const std::string& base) {
    if (path.empty()) return std::string();
    if (same_file(path, base)) return get_base_name(path) + "." + get_extension(path);
    std::vector<std::string> p, b;
    split_path(path, p);
    split_path(base, b);
    int last_equal = -1;
    for (size_t i = 0; i < p.size() && i < b.size() && p[i] == b[i]; ++i) last_equal = static_cast<int>(i);
    if (last_equal < 0) return path;
    if (last_equal == 0) return get_full_name(path, std::string());
    std::string out;
    for (int i = static_cast<int>(b.size()) - 2 - last_equal; i > 0; --i) out += "../";
    for (size_t i = static_cast<size_t>(last_equal) + 1; i < p.size(); ++i) {
        if (i > static_cast<size_t>(last_equal) + 1) out += "/";
        out += p[i];
    }
    return out;
}

std::string to_backslashes(const std::string& path) { return slashes(path); }

bool file_exists(const std::string& path) {
    if (::access(slashes(path).c_str(), F_OK) == 0) return true;
    log_text(log_critical, "File " + path + " not exists");
    return false;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat_of(path, st) && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat_of(path, st) && !S_ISDIR(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode);
}

const char* get_module_dir() {
    static const std::string dir = [] {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : with_trailing_slash(exe.parent_path().string());
    }();
    return dir.c_str();
}

int get_free_disk_space() {
    struct statvfs st;
    if (::statvfs(".", &st) != 0) return 0;
    unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    return bytes > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
}

bool equal_no_case(const std::string& a, const std::string& b) { return vek::equal_no_case(a, b); }

char to_lower(char c, const std::locale& locale) { return std::use_facet<std::ctype<char>>(locale).tolower(c); }
char to_upper(char c, const std::locale& locale) { return std::use_facet<std::ctype<char>>(locale).toupper(c); }

std::string to_lower(const std::string& text) {
    std::string out(text);
    std::use_facet<std::ctype<char>>(case_locale()).tolower(&out[0], &out[0] + out.size());
    return out;
}

std::string to_upper(const std::string& text) {
    std::string out(text);
    std::use_facet<std::ctype<char>>(case_locale()).toupper(&out[0], &out[0] + out.size());
    return out;
}
