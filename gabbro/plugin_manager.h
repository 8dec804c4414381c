// Image-file plug-ins: loadable modules ("*.2dio") that read and write grey
// images, found in one folder only, and the registry that picks a module by
// the extension of a file name.
//
// The modules speak the C interface of plugins/lumeter_2dio.h. Everything here
// reports failures with a null result or false plus a log record (get_log(),
// level 2); nothing throws for a bad file or a broken module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "fork_hold.h"

struct lumeter_2dio_module;

namespace vek {

// Sample format of an image file (the same numbers as the module interface).
enum class sample_format : int32_t {
    u8 = 0,   // 8-bit unsigned integer
    u16 = 1,  // 16-bit unsigned integer
    f32 = 2,  // 32-bit IEEE float
};

// Largest image a plug-in may hand over: 2^28 pixels (1 GiB of floats); the
// same number as LUMETER_2DIO_MAX_PIXELS of the module interface.
constexpr int64_t raw_image_max_pixels = int64_t(1) << 28;

// A grey image as it crosses between the plug-ins and the image core.
struct raw_image {
    int width = 0;   // pixels per row
    int height = 0;  // rows
    // width * height values; element (c, r) at c + r * width, row 0 the
    // file's first (top) row. 8- and 16-bit samples are exact.
    std::vector<float> values;
    sample_format format = sample_format::f32;  // sample format of the file it came from
    std::string file;                           // the file it was read from, as given to read_raw
};

// Memory for the pixels of an image being read (see Plug2DIO::read_into).
using pixel_sink = std::function<float*(int width, int height, sample_format format)>;

// Owns loaded plug-in modules. Modules stay loaded until the manager is
// destroyed; lookups may run on several threads while another one loads.
class plugin_manager {
public:
    plugin_manager();
    ~plugin_manager();
    plugin_manager(const plugin_manager&) = delete;
    plugin_manager& operator=(const plugin_manager&) = delete;

    // Loads every module in folder whose file name matches pattern (a shell
    // pattern such as "*.2dio" that names no folder; names starting with "."
    // match only a pattern that starts with "."). An empty folder means
    // default_folder(); any other folder must be absolute, so nothing is ever
    // loaded from the current directory. A module already loaded (the same
    // file, however named) is not loaded again; one that fails to load or
    // lacks the interface is skipped with a log record. Returns the number of
    // modules newly loaded.
    size_t load(const std::string& pattern, const std::string& folder = std::string());

    // The folder "plugins" beside the running executable; empty (and a log
    // record) when the executable's path cannot be found.
    static std::string default_folder();

    // Absolute names of the loaded modules, in load order.
    std::vector<std::string> module_files() const;

    // The flat list description 0, extension 0, description 1, ... of the
    // formats that the modules read (flag 1) or write (flag 2), in load order;
    // an extension offered by two modules is listed once, for the first.
    std::vector<std::string> formats(int flag) const;

    // The module that handles the extension (any case, without the dot) with
    // the flag; null when none does.
    const lumeter_2dio_module* find(const std::string& extension, int flag) const;

private:
    struct module;
    std::mutex load_mutex_;            // one load at a time
    mutable std::shared_mutex mutex_;  // guards modules_
    std::vector<std::unique_ptr<module>> modules_;
    // A child forked during a load finds both locks free and the list whole.
    fork_hold<std::mutex> load_fork_hold_{load_mutex_};
    fork_hold<std::shared_mutex> fork_hold_{mutex_};
};

// The 2-D image registry over a plug-in manager: file formats by extension.
class Plug2DIO {
public:
    explicit Plug2DIO(plugin_manager& manager) : manager_(manager) {}

    // Flat lists of texts: even entries descriptions, odd entries extensions
    // (without the dot), one pair per format, for the file dialogs.
    std::vector<std::string> getSupportedExtensionsRead() const;
    std::vector<std::string> getSupportedExtensionsWrite() const;

    // Whether a module reads / writes files with this name's extension.
    bool can_read(const std::string& file) const;
    bool can_write(const std::string& file) const;

    // Reads the file through the module of its extension (compared without
    // regard to case). Null, with a log record, when no module handles the
    // extension or the module cannot read the file.
    std::unique_ptr<raw_image> read_raw(const std::string& file) const;

    // The same, with the pixels going straight into memory of the caller's
    // (say, an image's own value array), which spares the copy out of a
    // raw_image. sink is called at most once, after the header has been
    // checked and the size is within raw_image_max_pixels; it returns
    // width * height floats, or null (or throws) to refuse, and the read then
    // fails. On false the memory may hold part of the image.
    bool read_into(const std::string& file, const pixel_sink& sink) const;

    // Writes the image to file through the module of its extension, asking for
    // the given sample format (integer formats round and clamp the values).
    // The file is replaced atomically: written beside the target under a
    // temporary name, then renamed over it; on failure the target is left as
    // it was. Returns false, with a log record, on any failure.
    bool write_raw(const std::string& file, const raw_image& image, sample_format format) const;
    // The same in the image's own sample format.
    bool write_raw(const std::string& file, const raw_image& image) const;

    // Where the rows of a read go. begin is called once, after the header
    // has been checked and the size is within raw_image_max_pixels, and
    // returns false to refuse the image (the read then fails); append then
    // takes the rows in file order, top row first, count values (whole rows)
    // at a time.
    struct row_target {
        virtual ~row_target() = default;
        virtual bool begin(int width, int height, sample_format format) = 0;
        virtual void append(const float* values, size_t count) = 0;
    };
    // Reads the file through the module of its extension into target; false,
    // with a log record, as read_raw fails. On false the target may hold part
    // of the image.
    bool read_rows(const std::string& file, row_target& target) const;

private:
    plugin_manager& manager_;
};

// The lower-cased extension of a file name (the text after the last "." of
// its last component), empty when there is none.
std::string file_extension(const std::string& file);

// Shared with the mesh and field plug-ins (plugin3d_manager):
// Absolute, canonical names of the regular files in folder (empty: the
// default folder) that match pattern, sorted; empty, with a log record, when
// the pattern names a folder, the folder is not absolute or cannot be listed.
std::vector<std::string> plugin_files(const std::string& pattern, const std::string& folder);
// Opens a module file of a plug-in interface, one that can be loaded safely
// only. The file must be sound (module_file_fault); then, unless this
// process has loaded it already, it is loaded first in a short-lived child
// process, so that a module that dies while it loads (a library of its cut
// short, a crash or an exception in its start) takes only that child with it.
// Wherever it is loaded, its function named version_symbol must answer
// version, and describe, called with the address of its function named
// describe_symbol, must return no fault (an empty text); nothing either of
// them throws leaves. Returns true with handle holding the open module (the
// caller closes it); otherwise false, handle null, the module closed and a
// log record that names the file and says why (kind, as in "an image-file",
// names what the module should have been).
bool open_plugin_module(const std::string& file, const char* kind, const char* version_symbol,
                        const char* describe_symbol, int32_t version,
                        const std::function<std::string(void* describe)>& describe, void*& handle);
// Calls a module's read or write: its result, or 0 with a record beginning
// with prefix when it throws, as a broken module may; nothing it throws
// leaves.
int32_t call_module(const std::string& prefix, const std::function<int32_t()>& call);
// Replaces file atomically: write(temp) fills a new file beside it, which is
// then flushed and renamed over it (a symbolic link's target is replaced).
// On any failure (write returning false or throwing included) the temporary
// file is removed, the target left as it was, and false returned; prefix
// begins the log records.
bool replace_file(const std::string& file, const std::string& prefix,
                  const std::function<bool(const std::string& temp)>& write);

// The process's plug-in manager, used by register_plugins and get_2dio. Lives
// until the process ends.
plugin_manager& get_plugin_manager();

// Loads the process's plug-ins matching pattern (null: "*.2dio") from folder
// (null or empty: the "plugins" folder beside the executable). Calling it
// again loads only modules not loaded yet. Returns the number newly loaded.
size_t register_plugins(const char* pattern, const char* folder);

// The registry of the process's 2-D image plug-ins.
Plug2DIO& get_2dio();

}  // namespace vek
