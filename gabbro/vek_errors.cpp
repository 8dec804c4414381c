#include "vek_errors.h"

#include <mutex>
#include <set>

#include "fork_hold.h"
#include "log_access.h"

namespace vek {

GenericError::GenericError(const char* file_, int line_, const char* msg_, int code_)
    : msg(msg_), code(code_), file(file_), line(line_) {
    log_access log = get_log();
    log.set_level(log_warning);
    log.put(msg ? msg : "");
    log.put(" in:");
    log.put(file ? file : "");
    log.put(":");
    log.put(line);
}

namespace {

struct lasting_texts {
    std::mutex mutex;
    std::set<std::string> texts;
    // The child never finds the set half changed.
    fork_hold<std::mutex> fork_hold_{mutex};
};

lasting_texts& all_lasting() {
    // Never freed: an error copied into a static or another thread's record
    // may still point here while the process ends.
    static lasting_texts* all = new lasting_texts;
    return *all;
}

// Made while the library loads: a fork while another thread was still making
// it would leave the child waiting for good on the half-made static.
[[maybe_unused]] const lasting_texts& lasting_at_load = all_lasting();

}  // namespace

const char* lasting_text(const std::string& text) {
    lasting_texts& all = all_lasting();
    std::lock_guard<std::mutex> guard(all.mutex);
    return all.texts.insert(text).first->c_str();
}

}  // namespace vek

log_access& operator<<(log_access& log, log_level level) {
    log.set_level(level.value);
    return log;
}

log_access& operator<<(log_access& log, const char* text) {
    log.put(text);
    return log;
}

log_access& operator<<(log_access& log, int32_t value) {
    log.put(value);
    return log;
}
