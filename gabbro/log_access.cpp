/*
 * Fills log records through log_access. Text and printf-style numbers are appended to the record
 * and cut off at max_text. The accessor's destructor hands the record back to the sink it came
 * from. log_text writes one whole record through get_log().
 */
#include "log_access.h"

#include <cstdio>
#include <cstring>

// A fresh record has level debug, empty text and no urgent mark.
void log_record::reset() {
    text[0] = '\0';
    level = log_debug;
    length = 0;
    urgent = 0;
}

// Negative levels and any other unlisted value also get "D:".
const char* log_level_letter(int level) {
    switch (level) {
    case log_fatal: return "F:";
    case log_critical: return "C:";
    case log_warning: return "W:";
    case log_notice: return "N:";
    case log_info: return "I:";
    default: return "D:";
    }
}

// A moved-from accessor has a null record and owner, so only the last holder submits. With a null
// owner, the record is never handed anywhere.
log_access::~log_access() {
    if (record_ && owner_) owner_->submit(record_);
}

void log_access::set_level(int level) {
    if (record_) record_->level = level;
}

// Only flag 3 has any effect, and once set, urgent stays set until reset.
void log_access::put_flag(int flag) {
    if (record_ && flag == log_flag_urgent) record_->urgent = 1;
}

void log_access::put(const char* text) {
    if (!record_ || !text) return;
    // Text is cut to the room left. For example, at length 498 the text "abcd" adds "ab" and
    // reaches length 500, after which further puts return at once.
    int room = log_record::max_text - record_->length;
    if (room <= 0) return;
    size_t n = strnlen(text, static_cast<size_t>(room));
    memcpy(record_->text + record_->length, text, n);
    record_->length += static_cast<int32_t>(n);
    record_->text[record_->length] = '\0';
}

void log_access::put(char c) {
    char s[2] = {c, '\0'};
    put(s);
}

// Passes the record's own level because vprintf overwrites it. A put of a number therefore keeps
// the level set earlier.
void log_access::append_formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(record_ ? record_->level : 0, format, args);
    va_end(args);
}

void log_access::put(int value) { append_formatted("%d", value); }
void log_access::put(long value) { append_formatted("%ld", value); }
void log_access::put(short value) { append_formatted("%d", static_cast<int>(value)); }
void log_access::put(unsigned int value) { append_formatted("%u", value); }
void log_access::put(unsigned long value) { append_formatted("%lu", value); }
void log_access::put(unsigned short value) { append_formatted("%u", static_cast<unsigned>(value)); }
void log_access::put(float value) { append_formatted("%f", static_cast<double>(value)); }
void log_access::put(double value) { append_formatted("%f", value); }
void log_access::put(const void* pointer) { append_formatted("%p", pointer); }

void log_access::printf(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(level, format, args);
    va_end(args);
}

void log_access::vprintf(int level, const char* format, va_list args) {
    if (!record_) return;
    record_->level = level;
    int room = log_record::max_text - record_->length;
    if (room <= 0 || !format) return;
    // vsnprintf writes at most room characters plus the terminator and says
    // how many it wanted; the record keeps what fitted.
    int wanted = vsnprintf(record_->text + record_->length, static_cast<size_t>(room) + 1, format, args);
    // On an encoding error, whatever was partly written is cut off again.
    if (wanted < 0) {
        record_->text[record_->length] = '\0';
        return;
    }
    record_->length += wanted < room ? wanted : room;
    record_->text[record_->length] = '\0';
}

// The level is set before the text is appended. The accessor submits the record when it goes out
// of scope here.
void log_text(int level, const char* text) {
    log_access log = get_log();
    log.set_level(level);
    log.put(text);
}
