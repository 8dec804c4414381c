/*
 * Keeps log records in a fixed ring of slots, each with a ready flag. log_ring_sink guards the
 * ring with a mutex and remembers which thread writes each slot. A writer acquires a slot, fills
 * it through a log_access, and submit marks it ready. The file and debug sinks then pass a
 * per-record writer to drain, which sends records to a file filtered by threshold, or to stderr.
 */
#include "log_sinks.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "vek_errors.h"

namespace {

const char* const unit = "log_sinks";

// The record's text up to its terminator, never beyond the buffer.
size_t text_length(const log_record& record) { return strnlen(record.text, sizeof record.text); }

}  // namespace

// ---------------------------------------------------------------- log_ring

log_ring::log_ring(uint32_t capacity) : capacity_(capacity) {
    // Capacity must be a nonzero power of two: 8 & 7 is 0 and passes, while 6 & 5 is 4 and is
    // rejected. Only then does counter % capacity stay continuous when the 32-bit counter wraps
    // past 2^32.
    if (capacity == 0 || (capacity & (capacity - 1)) != 0) throw vek::AlgoError(unit, __LINE__, "Algorithm error!");
    slots_ = std::make_unique<log_record[]>(capacity);
    ready_ = std::make_unique<std::atomic<unsigned char>[]>(capacity);
    for (uint32_t i = 0; i < capacity; ++i) {
        slots_[i].reset();
        ready_[i].store(0);
    }
}

// A full ring drops its oldest record, ready or not, before taking the next counter value.
uint32_t log_ring::acquire() {
    while (pending() >= capacity_) drop_front();
    uint32_t counter = head_.fetch_add(1);
    last_.store(counter);
    uint32_t index = counter % capacity_;
    // The reused slot is cleared and marked not ready until its writer submits it.
    ready_[index].store(0);
    slots_[index].reset();
    return index;
}

bool log_ring::front_ready() const { return pending() != 0 && ready_[tail_.load() % capacity_].load() != 0; }

// Clears the ready flag before advancing the tail, so the slot is reused unready.
void log_ring::drop_front() {
    if (pending() == 0) return;
    ready_[tail_.load() % capacity_].store(0);
    tail_.fetch_add(1);
}

// Returns false for a record outside the slot array or not at a slot boundary, for example a
// thread's spare record.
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

log_ring_sink::log_ring_sink(bool deferred) : deferred_(deferred) {}

log_ring_sink::~log_ring_sink() = default;

void log_ring_sink::start_afresh() {
    draining_ = false;
    drainer_ = std::thread::id();
    for (std::thread::id& writer : writers_) writer = std::thread::id();
    new (&idle_) std::condition_variable;
}

// Each thread's owned slot is noted in writers_ so that a full ring can tell whose record it would
// overwrite.
log_record* log_ring_sink::acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (ring_.pending() >= ring_.capacity() && !ring_.front_ready()) {
        // Full: the new record would take the oldest one's slot. While
        // another thread still writes that record, the new one is dropped
        // instead; a record this thread left unsubmitted is simply overwritten.
        const std::thread::id writer = writers_[&ring_.front() - &ring_.slot(0)];
        if (writer != std::thread::id() && writer != me) {
            // A dropped record is written into a per-thread spare. submit later finds it outside
            // the ring and ignores it, and threads never share the spare.
            thread_local log_record spare;
            spare.reset();
            return &spare;
        }
    }
    const uint32_t index = ring_.acquire();
    writers_[index] = me;
    return &ring_.slot(index);
}

void log_ring_sink::set_threshold(int level) {
    std::lock_guard<std::mutex> lock(mutex_);
    threshold_ = level;
}

void log_ring_sink::set_callback(log_callback callback, void* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    user_ = user;
}

void log_ring_sink::set_deferred(bool deferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    deferred_ = deferred;
}

bool log_ring_sink::deferred() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deferred_;
}

int log_ring_sink::threshold() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threshold_;
}

// Null records and records outside the ring are refused. An accepted slot no longer counts as
// being written by any thread.
bool log_ring_sink::mark_submitted(log_record* record) {
    if (!record || !ring_.mark_ready(record, true)) return false;
    writers_[record - &ring_.slot(0)] = std::thread::id();
    return true;
}

// Blocks, releasing the lock meanwhile, until no drain is running or the caller is the draining
// thread.
void log_ring_sink::wait_idle(std::unique_lock<std::mutex>& lock) {
    // The draining thread itself (from its callback) must not wait for itself.
    idle_.wait(lock, [this] { return !draining_ || drainer_ == std::this_thread::get_id(); });
}

// Exceptions from the callback never leave this function; their message is copied into failure,
// cut to size bytes.
bool log_ring_sink::call_back(log_callback callback, void* user, const log_record& record, char* failure,
                              size_t size) noexcept {
    try {
        callback(user, &record);
        return true;
    } catch (const std::exception& e) {
        std::snprintf(failure, size, "%s", e.what());
    } catch (...) {
        std::snprintf(failure, size, "%s", "unknown exception");
    }
    return false;
}

// Uses a local record and an accessor with no owner, so nothing is submitted and the record is
// returned by value. For example, "bad\r\nthing\n" becomes "Log callback failed: bad thing".
log_record log_ring_sink::callback_failure(const char* failure) noexcept {
    log_record report;
    report.reset();
    log_access log(&report, nullptr);
    log.set_level(log_warning);
    log.put("Log callback failed: ");
    // Each run of line ends becomes one blank; those at the end go.
    bool line_end = false;
    for (const char* c = failure; *c; ++c) {
        if (*c == '\n' || *c == '\r') {
            line_end = true;
            continue;
        }
        if (line_end) log.put(' ');
        line_end = false;
        log.put(*c);
    }
    return report;
}

// ----------------------------------------------------------- log_file_sink

log_file_sink::log_file_sink() : log_file_sink(nullptr, false) {}

// If fopen fails, file_ stays null and write skips every record.
log_file_sink::log_file_sink(const char* path, bool deferred) : log_ring_sink(deferred) {
    if (path) file_ = std::fopen(path, "a");
}

// Drains with waiting before closing, so records still pending reach the file.
log_file_sink::~log_file_sink() {
    std::unique_lock<std::mutex> lock(mutex_);
    drain_to_file(lock, true);
    close();
}

// When deferred, records stay in the ring until flush. Otherwise, an urgent record, a batch of
// log_file_batch pending records, or immediate mode drains them at once.
void log_file_sink::submit(log_record* record) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!mark_submitted(record) || deferred_) return;
    if (record->urgent || ring_.pending() >= log_file_batch || immediate_) {
        drain_to_file(lock, false);
    }
}

void log_file_sink::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    drain_to_file(lock, true);
}

void log_file_sink::drain_to_file(std::unique_lock<std::mutex>& lock, bool wait) {
    drain(lock, wait, [this](const log_record& record, int32_t threshold, bool) { write(record, threshold); });
}

// Records more severe than or equal to the threshold are written. For example, threshold 2 writes
// F, C and W records as lines like "W:text".
void log_file_sink::write(const log_record& record, int32_t threshold) {
    if (!file_ || record.level > threshold) return;
    std::fputs(log_level_letter(record.level), file_);
    std::fwrite(record.text, 1, text_length(record), file_);
    std::fputc('\n', file_);
}

// Waits for a running drain so that the file is not closed under it. Pending records are not
// drained first, so a later drain writes them to the new file.
void log_file_sink::open(const char* path, bool deferred) {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
    close();
    deferred_ = deferred;
    if (path) file_ = std::fopen(path, "a");
}

// Switching immediate mode on while not deferred also writes out the backlog now.
void log_file_sink::set_immediate(bool immediate) {
    std::unique_lock<std::mutex> lock(mutex_);
    immediate_ = immediate;
    if (!deferred_ && immediate_) drain_to_file(lock, true);
}

bool log_file_sink::is_open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ != nullptr;
}

bool log_file_sink::immediate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return immediate_;
}

// Callers hold mutex_; the pointer is nulled so that a second close does nothing.
void log_file_sink::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// ---------------------------------------------------------- log_debug_sink

log_debug_sink::log_debug_sink() : log_ring_sink(false) {}

// Drains with waiting so that nothing pending is lost to stderr.
log_debug_sink::~log_debug_sink() {
    std::unique_lock<std::mutex> lock(mutex_);
    drain_to_output(lock, true);
}

// Every accepted record is drained at once, whatever deferred_ says.
void log_debug_sink::submit(log_record* record) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (mark_submitted(record)) drain_to_output(lock, false);
}

void log_debug_sink::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    drain_to_output(lock, true);
}

void log_debug_sink::drain_to_output(std::unique_lock<std::mutex>& lock, bool wait) {
    drain(lock, wait, [this](const log_record& record, int32_t, bool report) { write(record, report); });
}

// at_line_start_ tracks whether stderr output ends at a line start. For example, after "abc", a
// report record first gets a newline, then its text and a closing newline.
void log_debug_sink::write(const log_record& record, bool report) {
    const size_t length = text_length(record);
    if (report && !at_line_start_) std::fputc('\n', stderr);
    std::fwrite(record.text, 1, length, stderr);
    if (report) std::fputc('\n', stderr);
    // The length check keeps an empty ordinary record from reading text[-1] and leaves the state
    // unchanged.
    if (report || length > 0) at_line_start_ = report || record.text[length - 1] == '\n';
}

// The path is ignored; only the deferred setting is stored.
void log_debug_sink::open(const char*, bool deferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    deferred_ = deferred;
}
