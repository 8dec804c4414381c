#include "plugin_manager.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ascii_case.h"
#include "atomic_file.h"
#include "log_access.h"
#include "module_file.h"
#include "plugins/lumeter_2dio.h"
#include "whole_file.h"

namespace fs = std::filesystem;

static_assert(vek::raw_image_max_pixels == LUMETER_2DIO_MAX_PIXELS, "the host and its modules share one size limit");

namespace vek {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

std::string record_prefix(const char* module, const std::string& file) {
    return std::string(module) + ": " + file + ": ";
}

// What log records of a module's read or write name.
struct call_context {
    const char* module;
    const std::string* file;
};

void host_report(void* context, int32_t level, const char* text) {
    auto* c = static_cast<call_context*>(context);
    // Nothing may unwind through a module: a record that cannot be made is lost.
    try {
        log_text(std::clamp(level, int32_t(log_critical), int32_t(log_debug)),
                 record_prefix(c->module, *c->file) + (text ? text : ""));
    } catch (...) {
    }
}

}  // namespace

// Where the rows of an image being read go: into a raw_image or into memory
// of the caller's. begin is called once with a checked size; append with
// whole rows, never more than the image holds.
namespace {

// The state of one read: the module's calls checked against the image they
// announced.
struct read_context : call_context {
    Plug2DIO::row_target* target;
    int width = 0;
    int height = 0;
    int rows_done = 0;
    bool begun = false;
    bool failed = false;  // the module broke the order of calls
};

int32_t host_begin(void* context, int32_t width, int32_t height, int32_t format) {
    auto* c = static_cast<read_context*>(context);
    const std::string prefix = record_prefix(c->module, *c->file);
    if (c->begun) {
        log_text(log_warning, prefix + "image announced twice");
        c->failed = true;
        return 0;
    }
    c->begun = true;
    if (format < LUMETER_2DIO_U8 || format > LUMETER_2DIO_F32) {
        log_text(log_warning, prefix + "unknown sample format " + std::to_string(format));
        c->failed = true;
        return 0;
    }
    if (width <= 0 || height <= 0 || int64_t(width) * height > raw_image_max_pixels) {
        log_text(log_warning,
                 prefix + "image size " + std::to_string(width) + " x " + std::to_string(height) + " out of range");
        c->failed = true;
        return 0;
    }
    bool taken = false;
    try {
        taken = c->target->begin(width, height, static_cast<sample_format>(format));
    } catch (...) {
        // Nothing may unwind through a module; a target that throws refuses.
        taken = false;
    }
    if (!taken) {
        log_text(log_warning, prefix + "no memory for " + std::to_string(width) + " x " + std::to_string(height));
        c->failed = true;
        return 0;
    }
    c->width = width;
    c->height = height;
    return 1;
}

int32_t host_rows(void* context, const float* values, int32_t count) {
    auto* c = static_cast<read_context*>(context);
    if (!c->begun || c->failed || !values || count <= 0 || count > c->height - c->rows_done) {
        log_text(log_warning, record_prefix(c->module, *c->file) + "rows handed over out of order");
        c->failed = true;
        return 0;
    }
    try {
        c->target->append(values, size_t(count) * size_t(c->width));
    } catch (...) {
        // Nothing may unwind through a module; a target that throws fails the read.
        log_text(log_warning, record_prefix(c->module, *c->file) + "no memory for the rows");
        c->failed = true;
        return 0;
    }
    c->rows_done += count;
    return 1;
}

}  // namespace

// One loaded module: its handle and its interface table.
struct plugin_manager::module {
    std::string file;  // absolute, canonical
    void* handle = nullptr;
    const lumeter_2dio_module* table = nullptr;

    ~module() {
        if (handle) dlclose(handle);
    }
};

plugin_manager::plugin_manager() = default;
plugin_manager::~plugin_manager() = default;

std::string plugin_manager::default_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty() || !exe.is_absolute()) {
        log_text(log_warning, "plug-ins: cannot find the executable's folder: " + ec.message());
        return std::string();
    }
    return (exe.parent_path() / "plugins").string();
}

namespace {

// Why a loaded file cannot serve as a module; empty when it can.
std::string check_table(const lumeter_2dio_module* table) {
    if (!table) return "no interface table";
    if (table->abi_version != LUMETER_2DIO_ABI_VERSION)
        return "interface table of version " + std::to_string(table->abi_version);
    if (!table->name || !table->read || !table->write) return "incomplete interface table";
    if (table->format_count < 0 || (table->format_count > 0 && !table->formats)) return "bad format list";
    for (int32_t i = 0; i < table->format_count; ++i) {
        const lumeter_2dio_format& f = table->formats[i];
        if (!f.description || !f.extension || !*f.extension || std::strchr(f.extension, '.'))
            return "bad format entry " + std::to_string(i);
    }
    return std::string();
}

}  // namespace

std::vector<std::string> plugin_files(const std::string& pattern, const std::string& folder_in) {
    if (pattern.find('/') != std::string::npos) {
        log_text(log_warning, "plug-ins: the pattern \"" + pattern + "\" names a folder; nothing loaded");
        return {};
    }
    const std::string folder = folder_in.empty() ? plugin_manager::default_folder() : folder_in;
    if (folder.empty()) return {};
    if (!fs::path(folder).is_absolute()) {
        log_text(log_warning, "plug-ins: the folder \"" + folder + "\" is not absolute; nothing loaded");
        return {};
    }

    std::error_code ec;
    std::vector<fs::path> candidates;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
        std::error_code type_ec;
        if (!fs::is_regular_file(it->path(), type_ec)) continue;
        candidates.push_back(it->path());
    }
    if (ec) {
        log_text(log_warning, "plug-ins: cannot list the folder \"" + folder + "\": " + ec.message());
        return {};
    }
    std::sort(candidates.begin(), candidates.end());
    std::vector<std::string> files;
    for (const fs::path& candidate : candidates) {
        std::error_code canon_ec;
        const std::string file = fs::canonical(candidate, canon_ec).string();
        if (!canon_ec) files.push_back(file);  // else vanished while listing
    }
    return files;
}

namespace {

// How long a module may take to load in the trial child.
constexpr int module_trial_seconds = 10;

// Loads file into this process and asks it for its interface: the fault that
// keeps it from serving (the text after the file's name in a log record),
// empty when it serves. handle holds the module when it was loaded at all.
std::string load_here(const std::string& file, const char* kind, const char* version_symbol,
                      const char* describe_symbol, int32_t version,
                      const std::function<std::string(void* describe)>& describe, void*& handle) {
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return std::string(" cannot be loaded: ") + (why ? why : "unknown reason");
    }
    // Both interfaces declare the version function as int32_t (void).
    auto version_of = reinterpret_cast<int32_t (*)()>(dlsym(handle, version_symbol));
    void* describe_fn = dlsym(handle, describe_symbol);
    if (!version_of || !describe_fn) return " is not " + std::string(kind) + " plug-in";
    // Nothing may unwind out of a broken module into the caller.
    try {
        if (const int32_t v = version_of(); v != version)
            return " has interface version " + std::to_string(v) + ", not " + std::to_string(version);
        const std::string fault = describe(describe_fn);
        return fault.empty() ? fault : ": " + fault;
    } catch (const std::exception& e) {
        return std::string(" fails as it describes itself: ") + e.what();
    } catch (...) {
        return " fails as it describes itself";
    }
}

bool write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// What a trial load found.
struct trial_outcome {
    bool tried = false;  // false: no child could be started
    int error = 0;       // why not
    std::string fault;   // as load_here gives it; empty when the module serves
};

// Loads file (load_here) in a child process, which reports through a pipe and
// ends at once, with none of this process's exit work. A child that dies, or
// does not report within module_trial_seconds, gives a fault.
trial_outcome trial_load(const std::string& file, const char* kind, const char* version_symbol,
                         const char* describe_symbol, int32_t version,
                         const std::function<std::string(void* describe)>& describe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {false, errno, {}};
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, error, {}};
    }
    if (child == 0) {
        ::close(fds[0]);
        // A crash here is what the trial is for, not one of the host's to
        // report.
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(sig, SIG_DFL);
        void* handle = nullptr;
        std::string fault = load_here(file, kind, version_symbol, describe_symbol, version, describe, handle);
        std::replace(fault.begin(), fault.end(), '\n', ' ');
        write_all(fds[1], (fault.empty() ? "k" : "f" + fault) + "\n");
        ::_exit(0);
    }
    ::close(fds[1]);
    // The report ends with a line end; a helper process that the module
    // started may hold the pipe open after the child has ended.
    std::string report;
    bool timed_out = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(module_trial_seconds);
    while (report.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd ready{fds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled == 0 || (polled < 0 && errno == EINTR)) continue;  // time is checked above
        if (polled < 0) break;
        char buffer[512];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child ended without a whole report
        report.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (timed_out) ::kill(child, SIGKILL);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);

    trial_outcome outcome;
    outcome.tried = true;
    const size_t end = report.find('\n');
    if (end != std::string::npos && (report[0] == 'k' || report[0] == 'f')) {
        outcome.fault = report.substr(1, end - 1);
        if (report[0] == 'f' && outcome.fault.empty()) outcome.fault = " cannot be used";
    } else if (timed_out) {
        outcome.fault = " does not finish loading within " + std::to_string(module_trial_seconds) + " s";
    } else if (waited == child && WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = sigdescr_np(sig);
        outcome.fault =
            " dies while it loads (signal " + std::to_string(sig) + (name ? std::string(", ") + name : "") + ")";
    } else {
        outcome.fault = " ends while it loads";
    }
    return outcome;
}

}  // namespace

bool open_plugin_module(const std::string& file, const char* kind, const char* version_symbol,
                        const char* describe_symbol, int32_t version,
                        const std::function<std::string(void* describe)>& describe, void*& handle) {
    handle = nullptr;
    if (const std::string fault = module_file_fault(file); !fault.empty()) {
        log_text(log_warning, "plug-ins: " + file + " " + fault + "; skipped");
        return false;
    }
    // A module this process has loaded already has started here safely.
    if (void* resident = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        dlclose(resident);
    } else {
        const trial_outcome trial = trial_load(file, kind, version_symbol, describe_symbol, version, describe);
        if (!trial.tried) {
            log_text(log_info, "plug-ins: " + file + " cannot be tried in a process of its own: " +
                                   errno_text(trial.error) + "; loaded here");
        } else if (!trial.fault.empty()) {
            log_text(log_warning, "plug-ins: " + file + trial.fault + "; skipped");
            return false;
        }
    }
    const std::string fault = load_here(file, kind, version_symbol, describe_symbol, version, describe, handle);
    if (fault.empty()) return true;
    log_text(log_warning, "plug-ins: " + file + fault + "; skipped");
    if (handle) dlclose(handle);
    handle = nullptr;
    return false;
}

size_t plugin_manager::load(const std::string& pattern_in, const std::string& folder_in) {
    const std::string pattern = pattern_in.empty() ? std::string("*.2dio") : pattern_in;
    std::lock_guard<std::mutex> serial(load_mutex_);
    // A module may start a process while it is being loaded.
    const fork_holds::taken_here own(&load_mutex_);
    size_t loaded = 0;
    for (const std::string& file : plugin_files(pattern, folder_in)) {
        {
            std::shared_lock<std::shared_mutex> lock(mutex_);
            if (std::any_of(modules_.begin(), modules_.end(), [&](const auto& m) { return m->file == file; })) continue;
        }
        auto m = std::make_unique<module>();
        m->file = file;
        const auto describe = [&m](void* describe_fn) {
            m->table = reinterpret_cast<lumeter_2dio_describe_fn>(describe_fn)();
            return check_table(m->table);
        };
        if (!open_plugin_module(file, "an image-file", LUMETER_2DIO_VERSION_SYMBOL, LUMETER_2DIO_DESCRIBE_SYMBOL,
                                LUMETER_2DIO_ABI_VERSION, describe, m->handle))
            continue;
        log_text(log_info, "plug-ins: loaded " + file);
        std::unique_lock<std::shared_mutex> lock(mutex_);
        modules_.push_back(std::move(m));
        ++loaded;
    }
    return loaded;
}

std::vector<std::string> plugin_manager::module_files() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& m : modules_) out.push_back(m->file);
    return out;
}

std::vector<std::string> plugin_manager::formats(int flag) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<std::string> out;
    std::vector<std::string> seen;
    for (const auto& m : modules_) {
        for (int32_t i = 0; i < m->table->format_count; ++i) {
            const lumeter_2dio_format& f = m->table->formats[i];
            if (!(f.flags & flag)) continue;
            std::string ext = to_lower_ascii(f.extension);
            if (std::find(seen.begin(), seen.end(), ext) != seen.end()) continue;
            seen.push_back(ext);
            out.push_back(f.description);
            out.push_back(f.extension);
        }
    }
    return out;
}

const lumeter_2dio_module* plugin_manager::find(const std::string& extension, int flag) const {
    const std::string ext = to_lower_ascii(extension);
    if (ext.empty()) return nullptr;
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (const auto& m : modules_)
        for (int32_t i = 0; i < m->table->format_count; ++i) {
            const lumeter_2dio_format& f = m->table->formats[i];
            if ((f.flags & flag) && to_lower_ascii(f.extension) == ext) return m->table;
        }
    return nullptr;
}

std::string file_extension(const std::string& file) {
    const std::string name = fs::path(file).filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    return to_lower_ascii(name.substr(dot + 1));
}

bool replace_file(const std::string& file, const std::string& prefix,
                  const std::function<bool(const std::string& temp)>& write) {
    file_replacement replacement(file);
    if (!replacement.created()) {
        log_text(log_warning, prefix +
                                  (replacement.target_protected() ? "the file may not be written: "
                                                                  : "cannot create a file in its folder: ") +
                                  errno_text(replacement.error()));
        return false;
    }
    bool ok = false;
    try {
        ok = write(replacement.temp_path());
    } catch (...) {
        ok = false;
    }
    if (!ok) return false;  // the replacement removes its temporary file
    if (!replacement.commit()) {
        log_text(log_warning, prefix + "cannot replace the file: " + errno_text(replacement.error()));
        return false;
    }
    return true;
}

std::vector<std::string> Plug2DIO::getSupportedExtensionsRead() const { return manager_.formats(LUMETER_2DIO_READ); }

std::vector<std::string> Plug2DIO::getSupportedExtensionsWrite() const { return manager_.formats(LUMETER_2DIO_WRITE); }

bool Plug2DIO::can_read(const std::string& file) const {
    return manager_.find(file_extension(file), LUMETER_2DIO_READ) != nullptr;
}

bool Plug2DIO::can_write(const std::string& file) const {
    return manager_.find(file_extension(file), LUMETER_2DIO_WRITE) != nullptr;
}

bool Plug2DIO::read_rows(const std::string& file, row_target& target) const {
    const std::string ext = file_extension(file);
    const lumeter_2dio_module* table = manager_.find(ext, LUMETER_2DIO_READ);
    if (!table) {
        log_text(log_warning, "image file " + file + ": no plug-in reads files of this type");
        return false;
    }
    // Every image read passes here before a plug-in opens the file: a pipe
    // or a device would hold the reader (and a worker waiting for it)
    // forever, and a folder is no image.
    if (!is_regular_file(file)) {
        log_text(log_warning, "image file " + file + ": not a readable file");
        return false;
    }
    read_context context{{table->name, &file}, &target};
    const lumeter_2dio_host host{&context, host_begin, host_rows, host_report};
    const int32_t ok =
        call_module(record_prefix(table->name, file), [&] { return table->read(file.c_str(), ext.c_str(), &host); });
    if (!ok || context.failed || !context.begun || context.rows_done != context.height) {
        log_text(log_warning, record_prefix(table->name, file) + "cannot read the image");
        return false;
    }
    return true;
}

bool Plug2DIO::read_into(const std::string& file, const pixel_sink& sink) const {
    struct sink_target : row_target {
        const pixel_sink& sink;
        float* next = nullptr;
        explicit sink_target(const pixel_sink& s) : sink(s) {}
        bool begin(int width, int height, sample_format format) override {
            next = sink ? sink(width, height, format) : nullptr;
            return next != nullptr;
        }
        void append(const float* values, size_t count) override {
            std::memcpy(next, values, count * sizeof(float));
            next += count;
        }
    } target(sink);
    return read_rows(file, target);
}

std::unique_ptr<raw_image> Plug2DIO::read_raw(const std::string& file) const {
    // The values are appended to reserved memory, so they are written once
    // and never zero-filled first.
    struct image_target : row_target {
        raw_image image;
        bool begin(int width, int height, sample_format format) override {
            image.values.reserve(size_t(width) * size_t(height));
            image.width = width;
            image.height = height;
            image.format = format;
            return true;
        }
        void append(const float* values, size_t count) override {
            image.values.insert(image.values.end(), values, values + count);
        }
    } target;
    if (!read_rows(file, target)) return nullptr;
    target.image.file = file;
    return std::make_unique<raw_image>(std::move(target.image));
}

bool Plug2DIO::write_raw(const std::string& file, const raw_image& image) const {
    return write_raw(file, image, image.format);
}

bool Plug2DIO::write_raw(const std::string& file, const raw_image& image, sample_format format) const {
    const std::string ext = file_extension(file);
    const lumeter_2dio_module* table = manager_.find(ext, LUMETER_2DIO_WRITE);
    if (!table) {
        log_text(log_warning, "image file " + file + ": no plug-in writes files of this type");
        return false;
    }
    const std::string prefix = record_prefix(table->name, file);
    if (image.width <= 0 || image.height <= 0 || int64_t(image.width) * image.height > raw_image_max_pixels ||
        image.values.size() != size_t(image.width) * size_t(image.height)) {
        log_text(log_warning, prefix + "the image to write has no pixels or a wrong number of values");
        return false;
    }

    call_context context{table->name, &file};
    const lumeter_2dio_host host{&context, nullptr, nullptr, host_report};
    const bool ok = replace_file(file, prefix, [&](const std::string& temp) {
        return call_module(prefix, [&] {
                   return table->write(temp.c_str(), ext.c_str(), image.values.data(), image.width, image.height,
                                       static_cast<int32_t>(format), &host);
               }) != 0;
    });
    if (!ok) log_text(log_warning, prefix + "the image was not written");
    return ok;
}

plugin_manager& get_plugin_manager() {
    // Never destroyed: modules stay loaded while static objects of other
    // modules may still read images during exit.
    static plugin_manager* manager = new plugin_manager;
    return *manager;
}

size_t register_plugins(const char* pattern, const char* folder) {
    return get_plugin_manager().load(pattern ? pattern : "", folder ? folder : "");
}

Plug2DIO& get_2dio() {
    static Plug2DIO* registry = new Plug2DIO(get_plugin_manager());
    return *registry;
}

namespace {

// The manager and the registry are made while the library loads: a fork
// while another thread was still making them (the manager registers its locks
// for forks, and so waits for a fork under way) would leave the child waiting
// for good on the half-made static.
[[maybe_unused]] const Plug2DIO& registry_at_load = get_2dio();

}  // namespace

int32_t call_module(const std::string& prefix, const std::function<int32_t()>& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        log_text(log_warning, prefix + "the plug-in failed: " + e.what());
    } catch (...) {
        log_text(log_warning, prefix + "the plug-in failed");
    }
    return 0;
}

}  // namespace vek
