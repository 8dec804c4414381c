/*
 * Constructs SystemError, which also logs its code at warning level, and maps an error number to
 * the system's text for it.
 */
#include "vek_system_error.h"

#include <system_error>

#include "log_access.h"

namespace vek {

SystemError::SystemError(const char* file_, int line_, const char* msg_, int code_)
    : GenericError(file_, line_, msg_, code_) {
    log_access log = get_log();
    log.set_level(log_warning);
    log.put("System error # ");
    log.put(code_);
}

std::string system_error_text(int code) {
    if (code == 0) return "System Error";
    // Any code other than zero is read as a std::system_category number.
    return std::system_category().message(code);
}

}  // namespace vek
