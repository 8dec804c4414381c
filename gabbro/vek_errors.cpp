#include "vek_errors.h"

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
