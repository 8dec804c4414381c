#include "plugin3d_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

#include "log_access.h"
#include "plugin_manager.h"
#include "plugins/lumeter_3dio.h"

namespace vek {
namespace {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Why a module's table cannot serve; empty when it can.
std::string check_table(const lumeter_3dio_module* table) {
    if (!table) return "no interface table";
    if (table->abi_version != LUMETER_3DIO_ABI_VERSION)
        return "interface table of version " + std::to_string(table->abi_version);
    if (!table->name || !table->read || !table->write) return "incomplete interface table";
    if (table->format_count < 0 || (table->format_count > 0 && !table->formats)) return "bad format list";
    for (int32_t i = 0; i < table->format_count; ++i) {
        const lumeter_3dio_format& f = table->formats[i];
        if (!f.description || !f.extension || !*f.extension || std::strchr(f.extension, '.'))
            return "bad format entry " + std::to_string(i);
    }
    return std::string();
}

}  // namespace

struct Plug3DIO::module {
    std::string file;
    void* handle = nullptr;
    const lumeter_3dio_module* table = nullptr;
    ~module() {
        if (handle) dlclose(handle);
    }
};

Plug3DIO::Plug3DIO() = default;
Plug3DIO::~Plug3DIO() = default;

size_t Plug3DIO::load(const std::string& pattern_in, const std::string& folder) {
    const std::string pattern = pattern_in.empty() ? std::string("*.3dio") : pattern_in;
    std::lock_guard<std::mutex> serial(load_mutex_);
    // A module may start a process while it is being loaded.
    const fork_holds::taken_here own(&load_mutex_);
    size_t loaded = 0;
    for (const std::string& file : plugin_files(pattern, folder)) {
        {
            std::shared_lock<std::shared_mutex> lock(mutex_);
            if (std::any_of(modules_.begin(), modules_.end(), [&](const auto& m) { return m->file == file; })) continue;
        }
        auto m = std::make_unique<module>();
        m->file = file;
        const auto describe = [&m](void* describe_fn) {
            m->table = reinterpret_cast<lumeter_3dio_describe_fn>(describe_fn)();
            return check_table(m->table);
        };
        if (!open_plugin_module(file, "a mesh-file", LUMETER_3DIO_VERSION_SYMBOL, LUMETER_3DIO_DESCRIBE_SYMBOL,
                                LUMETER_3DIO_ABI_VERSION, describe, m->handle))
            continue;
        log_text(log_info, "3-D plug-ins: loaded " + file);
        std::unique_lock<std::shared_mutex> lock(mutex_);
        modules_.push_back(std::move(m));
        ++loaded;
    }
    return loaded;
}

std::vector<plg3dFormatInfo> Plug3DIO::get_formats() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<plg3dFormatInfo> out;
    for (const auto& m : modules_)
        for (int32_t i = 0; i < m->table->format_count; ++i) {
            const lumeter_3dio_format& f = m->table->formats[i];
            const std::string ext = lower(f.extension);
            if (std::any_of(out.begin(), out.end(), [&](const plg3dFormatInfo& o) { return o.extension == ext; }))
                continue;
            out.push_back({uint8_t(f.grids != 0), uint8_t(f.elements != 0), uint8_t(f.values != 0),
                           uint8_t(f.write != 0), uint8_t(f.read != 0), ext, f.description, m->file});
        }
    return out;
}

const lumeter_3dio_module* Plug3DIO::find(const std::string& extension, bool write) const {
    const std::string ext = lower(extension);
    if (ext.empty()) return nullptr;
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (const auto& m : modules_)
        for (int32_t i = 0; i < m->table->format_count; ++i) {
            const lumeter_3dio_format& f = m->table->formats[i];
            if ((write ? f.write : f.read) && lower(f.extension) == ext) return m->table;
        }
    return nullptr;
}

std::vector<std::string> Plug3DIO::module_files() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& m : modules_) out.push_back(m->file);
    return out;
}

namespace {

// The process's registry, and whether the modules of the plug-ins folder
// have been loaded into it.
struct process_registry {
    Plug3DIO registry;
    std::mutex first_load_mutex;  // one first load; held across a fork as well
    std::atomic<bool> loaded{false};
    fork_hold<std::mutex> fork_hold_{first_load_mutex};
};

process_registry& the_registry() {
    // Never destroyed, like the image plug-ins: modules stay loaded to the end.
    static process_registry* registry = new process_registry;
    return *registry;
}

// Made while the library loads, without its modules: a fork while another
// thread was still making it would leave the child waiting for good on the
// half-made static. The modules are loaded on first use, under a lock that a
// fork waits for, so a child finds them loaded or not loaded at all.
[[maybe_unused]] const process_registry& registry_at_load = the_registry();

}  // namespace

Plug3DIO& get_3dio() {
    process_registry& p = the_registry();
    if (!p.loaded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(p.first_load_mutex);
        // A module may start a process while it is being loaded.
        const fork_holds::taken_here own(&p.first_load_mutex);
        if (!p.loaded.load(std::memory_order_relaxed)) {
            p.registry.load("*.3dio");
            p.loaded.store(true, std::memory_order_release);
        }
    }
    return p.registry;
}

}  // namespace vek
