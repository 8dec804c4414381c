// Mesh and field file plug-ins: loadable modules ("*.3dio") speaking the C
// interface of plugins/lumeter_3dio.h, found in the plug-ins folder beside the
// executable only, and the registry of their formats. Failures give null or
// false plus a log record; nothing here throws for a bad file or module.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "fork_hold.h"

struct lumeter_3dio_module;

namespace vek {

// One mesh or field file format of a plug-in.
struct plg3dFormatInfo {
    uint8_t grids = 0;        // flag 0: zones that are structured grids
    uint8_t elements = 0;     // flag 1: zones made of elements
    uint8_t values = 0;       // flag 2: field values besides the geometry
    uint8_t write = 0;        // flag 3: offered for writing
    uint8_t read = 0;         // flag 4: offered for reading
    std::string extension;    // without the dot, lower case
    std::string description;  // for file dialogs
    std::string module;       // file of the module that handles it
};

class Plug3DIO {
public:
    Plug3DIO();
    ~Plug3DIO();
    Plug3DIO(const Plug3DIO&) = delete;
    Plug3DIO& operator=(const Plug3DIO&) = delete;

    // Loads the modules in folder (empty: the plug-ins folder beside the
    // executable; otherwise absolute) whose names match pattern (empty:
    // "*.3dio"); modules already loaded are skipped. Returns the number newly
    // loaded.
    size_t load(const std::string& pattern, const std::string& folder = std::string());

    // Every format of the loaded modules, in load order; an extension offered
    // by two modules is listed once, for the first.
    std::vector<plg3dFormatInfo> get_formats() const;

    // The module that reads (write false) or writes the extension (any case);
    // null when none does.
    const lumeter_3dio_module* find(const std::string& extension, bool write) const;

    std::vector<std::string> module_files() const;

private:
    struct module;
    std::mutex load_mutex_;
    mutable std::shared_mutex mutex_;
    std::vector<std::unique_ptr<module>> modules_;
    // A child forked during a load finds both locks free and the list whole.
    fork_hold<std::mutex> load_fork_hold_{load_mutex_};
    fork_hold<std::shared_mutex> fork_hold_{mutex_};
};

// The process's registry; the first call loads the modules of the plug-ins
// folder beside the executable. Lives until the process ends.
Plug3DIO& get_3dio();

}  // namespace vek
