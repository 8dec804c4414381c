#include "log_sinks.h"

#include <cstring>

#include "vek_errors.h"

namespace {

const char* const unit = "log_sinks";

// The record's text up to its terminator, never beyond the buffer.
size_t text_length(const log_record& record) { return strnlen(record.text, sizeof record.text); }

}  // namespace

// ---------------------------------------------------------------- log_ring

log_ring::log_ring(uint32_t capacity) : capacity_(capacity) {
    if (capacity == 0 || (capacity & (capacity - 1)) != 0) throw vek::AlgoError(unit, __LINE__, "Algorithm error!");
    slots_ = std::make_unique<log_record[]>(capacity);
    ready_ = std::make_unique<std::atomic<unsigned char>[]>(capacity);
    for (uint32_t i = 0; i < capacity; ++i) {
        slots_[i].reset();
        ready_[i].store(0);
    }
}

uint32_t log_ring::acquire() {
    while (pending() >= capacity_) drop_front();
    uint32_t counter = head_.fetch_add(1);
    last_.store(counter);
    uint32_t index = counter % capacity_;
    ready_[index].store(0);
    slots_[index].reset();
    return index;
}

bool log_ring::front_ready() const { return pending() != 0 && ready_[tail_.load() % capacity_].load() != 0; }

void log_ring::drop_front() {
    if (pending() == 0) return;
    ready_[tail_.load() % capacity_].store(0);
    tail_.fetch_add(1);
}

bool log_ring::mark_ready(const log_record* record, bool flag) {
    // Compared as addresses: a record from elsewhere must not be taken for a slot.
    auto first = reinterpret_cast<uintptr_t>(slots_.get());
    auto at = reinterpret_cast<uintptr_t>(record);
    if (at < first || at >= first + capacity_ * sizeof(log_record)) return false;
    size_t offset = at - first;
    if (offset % sizeof(log_record) != 0) return false;
    ready_[offset / sizeof(log_record)].store(flag ? 1 : 0);
    return true;
}

// ----------------------------------------------------------- log_ring_sink

log_record* log_ring_sink::acquire() { return &ring_.slot(ring_.acquire()); }

void log_ring_sink::set_callback(log_callback callback, void* user) {
    callback_ = callback;
    user_ = user;
}

bool log_ring_sink::mark_submitted(log_record* record) { return record && ring_.mark_ready(record, true); }

// ----------------------------------------------------------- log_file_sink

log_file_sink::log_file_sink() : log_file_sink(nullptr, false) {}

log_file_sink::log_file_sink(const char* path, bool deferred) : log_ring_sink(deferred) {
    if (path) file_ = std::fopen(path, "a");
}

log_file_sink::~log_file_sink() {
    flush();
    close();
}

void log_file_sink::submit(log_record* record) {
    if (!mark_submitted(record) || deferred_) return;
    if (record->urgent || ring_.pending() >= log_file_batch || immediate_) flush();
}

void log_file_sink::flush() {
    drain([this](const log_record& record) {
        if (!file_ || record.level > threshold_) return;
        std::fputs(log_level_letter(record.level), file_);
        std::fwrite(record.text, 1, text_length(record), file_);
        std::fputc('\n', file_);
    });
}

void log_file_sink::open(const char* path, bool deferred) {
    close();
    deferred_ = deferred;
    if (path) file_ = std::fopen(path, "a");
}

void log_file_sink::set_immediate(bool immediate) {
    immediate_ = immediate;
    if (!deferred_ && immediate_) flush();
}

void log_file_sink::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// ---------------------------------------------------------- log_debug_sink

log_debug_sink::log_debug_sink() : log_ring_sink(false) {}

log_debug_sink::~log_debug_sink() { flush(); }

void log_debug_sink::submit(log_record* record) {
    if (mark_submitted(record)) flush();
}

void log_debug_sink::flush() {
    drain([](const log_record& record) { std::fwrite(record.text, 1, text_length(record), stderr); });
}

void log_debug_sink::open(const char*, bool deferred) { deferred_ = deferred; }
