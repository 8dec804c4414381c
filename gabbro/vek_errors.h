// The exception family through which every failure of the system is reported.
//
// A throw site constructs one of the classes below with its own unit name,
// line, text and code and throws it by value. Constructing an error writes one
// warning record (level 2) to the process log: the text, " in:", the unit and
// ":" with the line, so every error leaves a trace whether or not it is caught.
// Copies (as made by throw) do not log again.
//
// The text is not copied: throw sites pass string literals, or a text they
// compose (naming a line or a key) kept by lasting_text.
#pragma once

#include <cstdint>
#include <string>

class log_access;

namespace vek {

struct GenericError {
    const char* msg;   // the error text, a literal owned by the throw site
    int32_t code;      // kind of failure (see the subclasses)
    const char* file;  // unit of the throw site
    int32_t line;      // line of the throw site in that unit

    GenericError(const char* file, int line, const char* msg, int code);
};

// An index out of range, or operands of different sizes.
struct IndexError : GenericError {
    static constexpr int error_code = 1;
    IndexError(const char* file, int line, const char* msg, int code = error_code)
        : GenericError(file, line, msg, code) {}
};

// A value array and its background mask of different dimensions.
struct DimError : GenericError {
    static constexpr int error_code = 2;
    DimError(const char* file, int line, const char* msg, int code = error_code)
        : GenericError(file, line, msg, code) {}
};

// A file that cannot be named, opened, created, parsed, read or written.
struct FileError : GenericError {
    static constexpr int error_code = 4;
    FileError(const char* file, int line, const char* msg, int code = error_code)
        : GenericError(file, line, msg, code) {}
};

// An object in a state that forbids the operation.
struct StateError : GenericError {
    static constexpr int error_code = 5;
    StateError(const char* file, int line, const char* msg, int code = error_code)
        : GenericError(file, line, msg, code) {}
};

// A logic or usage error.
struct AlgoError : GenericError {
    static constexpr int error_code = 6;
    AlgoError(const char* file, int line, const char* msg, int code = error_code)
        : GenericError(file, line, msg, code) {}
};

// A data-set entry that holds another type than the one asked for.
struct BadCast : GenericError {
    static constexpr int error_code = 10;
    BadCast(const char* file, int line, const char* msg, int code = error_code)
        : GenericError(file, line, msg, code) {}
};

// A text that stays valid for the rest of the process, for an error text
// composed at the throw site (an error and its copies may outlive any buffer
// of the thrower). Equal texts are kept once.
const char* lasting_text(const std::string& text);

}  // namespace vek

// Stream-style appends to a log record: a level, a text, an integer.
struct log_level {
    int value;
};
log_access& operator<<(log_access& log, log_level level);
log_access& operator<<(log_access& log, const char* text);
log_access& operator<<(log_access& log, int32_t value);
