#include "vek_errors.h"

#include <mutex>
#include <set>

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

const char* lasting_text(const std::string& text) {
    // Never freed: an error copied into a static or another thread's record
    // may still point here while the process ends.
    static std::mutex* lock = new std::mutex;
    static std::set<std::string>* texts = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    return texts->insert(text).first->c_str();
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
