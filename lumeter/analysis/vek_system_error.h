// The failure of a call into the operating system (events, mutexes, waits,
// threads) or into the FFT library.
//
// A SystemError is a GenericError whose code is the system's error number
// (errno / std::errc value) of the failed call, or the status the FFT library
// returned. Handlers for GenericError also catch it; those that want the
// system's own wording use system_error_text.
#pragma once

#include <string>

#include "vek_errors.h"

namespace vek {

struct SystemError : GenericError {
    // Besides the base's record, writes "System error # " and the code (level 2).
    SystemError(const char* file, int line, const char* msg, int code);
};

// The system's text for an error number; "System Error" for 0, which names
// no particular failure.
std::string system_error_text(int code);

}  // namespace vek
