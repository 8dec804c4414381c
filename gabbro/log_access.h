// One record of the process log and the accessor through which code writes it.
//
// get_log() hands out a log_access by value; text and numbers are appended to
// the record it points to, a level is set, and destroying the accessor hands
// the record to its owner sink. A record holds at most 500 characters: appends
// that do not fit are cut at the limit, and once full further appends do
// nothing. Nothing here allocates.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Levels: smaller is more severe.
enum : int {
    log_fatal = 0,
    log_critical = 1,
    log_warning = 2,
    log_notice = 3,
    log_info = 4,
    log_debug = 5,
};

// The flag that makes a record urgent (put_flag).
constexpr int log_flag_urgent = 3;

struct log_record {
    static constexpr int max_text = 500;

    char text[max_text + 4];  // always terminated
    int32_t level;            // 0 fatal ... 5 debug; a fresh record has 5
    int32_t length;           // characters in text
    unsigned char urgent;     // set by put_flag(3): the file sink drains at once

    void reset();
};

// The letter written in front of a record of the given level: "F:", "C:",
// "W:", "N:", "I:", and "D:" for 5 and any value out of range.
const char* log_level_letter(int level);

using log_callback = void (*)(void* user, const log_record* record);

// Where records go. A sink hands out records and takes them back complete.
class log_sink {
public:
    virtual ~log_sink() = default;
    virtual log_record* acquire() = 0;
    virtual void submit(log_record* record) = 0;
    virtual void set_threshold(int level) = 0;
    virtual void flush() = 0;
    virtual void set_callback(log_callback callback, void* user) = 0;
    virtual void open(const char* path, bool deferred) = 0;
    virtual void set_deferred(bool deferred) = 0;
    virtual void set_immediate(bool immediate) = 0;
};

// Writes one record; move-only, so a record is committed exactly once.
class log_access {
public:
    // record: acquired from owner (or null: every operation does nothing).
    // owner: the sink that takes the record back on destruction, may be null.
    log_access(log_record* record, log_sink* owner) : record_(record), owner_(owner) {}
    log_access(log_access&& other) noexcept : record_(other.record_), owner_(other.owner_) {
        other.record_ = nullptr;
        other.owner_ = nullptr;
    }
    log_access(const log_access&) = delete;
    log_access& operator=(const log_access&) = delete;
    log_access& operator=(log_access&&) = delete;
    ~log_access();

    void set_level(int level);
    void put_flag(int flag);
    void put(const char* text);
    void put(char c);
    void put(int value);
    void put(long value);
    void put(short value);
    void put(unsigned int value);
    void put(unsigned long value);
    void put(unsigned short value);
    void put(float value);
    void put(double value);
    void put(const void* pointer);
    void printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void vprintf(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

    // The record being written (null when the log has no sink).
    const log_record* record() const { return record_; }

private:
    void append_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

    log_record* record_;
    log_sink* owner_;
};

// The process log of the data-services layer.
log_access get_log();

// One record of the process log at the given level holding text alone.
void log_text(int level, const char* text);
inline void log_text(int level, const std::string& text) { log_text(level, text.c_str()); }
