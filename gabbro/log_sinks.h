// Log sinks of our own: a ring of the last 64 records, drained either into a
// log file (one line per record with its level letter) or into the debugger
// output, which on this platform is standard error.
//
// The live log behind get_log() is gabbro_log's; these sinks let a program or
// a tool keep a log of its own without it. Nothing here allocates after
// construction: the ring's records are preallocated and records that do not
// fit are dropped, oldest first.
//
// Threads: any number of threads may acquire, submit and flush at once. A
// process may fork while its threads log: the child finds every sink
// unlocked, with nothing being drained or written by a thread it lacks. A
// sink's ring is guarded by its own mutex, and one thread at a time drains
// it: a thread that would drain while another does leaves its records to
// that one (flush waits for it), so records still leave in order and each
// once. The callback and the file are used outside the lock. When the ring
// is full and its oldest record is still being written by another thread, a
// new record goes to a spare of the acquiring thread and is dropped on
// submit (the slot cannot be handed to two writers at once).
//
// A callback that throws is reported in the log ("Log callback failed: "
// and what it threw) after its record; it stops neither later records nor
// the program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "fork_hold.h"
#include "log_access.h"

// A fixed ring of records. The slot of counter value c is c % capacity, so the
// capacity is a power of two: the counters wrap at 2^32 without the slots
// jumping. head - tail records are pending and never more than the capacity.
class log_ring {
public:
    // capacity: a power of two (anything else raises vek::AlgoError).
    explicit log_ring(uint32_t capacity);
    log_ring(const log_ring&) = delete;
    log_ring& operator=(const log_ring&) = delete;

    // The slot of a new record, reset (empty text, level 5, not urgent).
    // While the ring is full the oldest records are dropped unwritten,
    // whether they were submitted or not.
    uint32_t acquire();
    // Records acquired and not yet released.
    uint32_t pending() const { return head_.load() - tail_.load(); }
    // The oldest record (the slot of tail).
    log_record& front() { return slots_[tail_.load() % capacity_]; }
    // True when a record is pending and the oldest one has been submitted.
    bool front_ready() const;
    // Releases the oldest record, when one is pending.
    void drop_front();
    log_record& slot(uint32_t index) { return slots_[index % capacity_]; }
    // Sets the ready flag of the slot that holds record; a record that is not
    // one of this ring's slots is ignored (returns false).
    bool mark_ready(const log_record* record, bool flag);

    uint32_t capacity() const { return capacity_; }
    // The counter value of the most recently acquired record.
    uint32_t last() const { return last_.load(); }

private:
    std::atomic<uint32_t> head_{0};  // records acquired so far
    std::atomic<uint32_t> tail_{0};  // records released so far
    std::atomic<uint32_t> last_{0};
    std::unique_ptr<log_record[]> slots_;
    std::unique_ptr<std::atomic<unsigned char>[]> ready_;  // 1: submitted, awaiting draining
    uint32_t capacity_;
};

// Records pending in a sink's ring; more are dropped, oldest first.
constexpr uint32_t log_sink_capacity = 64;
// A file sink that is neither deferred nor immediate drains when this many
// records are pending (or on an urgent record), so it writes in batches.
constexpr uint32_t log_file_batch = 42;
// The default threshold: every level in use is written.
constexpr int32_t log_default_threshold = 6;

// What both sinks share: the ring, the callback and the stored settings.
class log_ring_sink : public log_sink {
public:
    log_record* acquire() override;
    void set_threshold(int level) override;
    void set_callback(log_callback callback, void* user) override;
    void set_deferred(bool deferred) override;
    bool deferred() const;
    int threshold() const;

protected:
    explicit log_ring_sink(bool deferred);
    ~log_ring_sink() override;
    log_ring_sink(const log_ring_sink&) = delete;
    log_ring_sink& operator=(const log_ring_sink&) = delete;
    // Sets the record's ready flag; false for a record that is not one of
    // this sink's. Called with mutex_ held.
    bool mark_submitted(log_record* record);
    // Waits until no other thread drains (mutex_ held through lock).
    void wait_idle(std::unique_lock<std::mutex>& lock);
    // Hands every ready record, oldest first, to the callback and to
    // write(record, threshold, false), and releases it; a callback that fails
    // is reported after its record through write(report, threshold, true).
    // Stops at the first pending record not yet submitted, so records leave
    // the ring in the order in which they were acquired. Called with mutex_
    // held through lock; when another thread drains, returns at once unless
    // wait is set (that thread takes the records that are ready).
    template <class Write>
    void drain(std::unique_lock<std::mutex>& lock, bool wait, Write write) {
        if (draining_) {
            if (!wait || drainer_ == std::this_thread::get_id()) return;
            wait_idle(lock);
        }
        draining_ = true;
        drainer_ = std::this_thread::get_id();
        while (ring_.front_ready()) {
            // A copy leaves the ring before the callback and the file see it,
            // so neither runs under the lock nor sees the slot reused.
            const log_record record = ring_.front();
            ring_.drop_front();
            const log_callback callback = callback_;
            void* const user = user_;
            const int32_t threshold = threshold_;
            lock.unlock();
            char failure[160];
            const bool failed = callback && !call_back(callback, user, record, failure, sizeof failure);
            write(record, threshold, false);
            if (failed) write(callback_failure(failure), threshold, true);
            lock.lock();
        }
        draining_ = false;
        idle_.notify_all();
    }

    log_ring ring_{log_sink_capacity};
    mutable std::mutex mutex_;
    bool deferred_;
    int32_t threshold_ = log_default_threshold;
    log_callback callback_ = nullptr;
    void* user_ = nullptr;

private:
    // Calls the callback; false, with what it threw in failure, when it throws.
    static bool call_back(log_callback callback, void* user, const log_record& record, char* failure,
                          size_t size) noexcept;
    // The warning that reports a callback's failure, on one line whatever
    // the failure's text holds.
    static log_record callback_failure(const char* failure) noexcept;

    std::condition_variable idle_;
    bool draining_ = false;
    std::thread::id drainer_;
    std::thread::id writers_[log_sink_capacity];  // the thread writing each slot's record, if any
    // In a forked child the sink starts unlocked, idle and with no record
    // held by a thread the child does not have; the child's copy of the ring
    // is never half changed. A condition variable still counting the
    // parent's waiters is made afresh, as waking them would wait for threads
    // that are gone.
    void start_afresh();
    vek::fork_hold<std::mutex> fork_hold_{mutex_, [this] { start_afresh(); }};
};

// Drains into a log file opened for appending: "W:text\n", one line per
// record whose level is at most the threshold. Every drained record goes to
// the callback, whatever its level and whether or not a file is open. A file
// that cannot be opened leaves the sink without one. The C stream's own
// buffering applies until the file is closed.
//
// When deferred, submitting never drains: only flush() and the destructor do.
// Otherwise a record drains at once when it is urgent or the sink immediate,
// or when log_file_batch records are pending.
class log_file_sink final : public log_ring_sink {
public:
    log_file_sink();
    // path: may be null (no file).
    log_file_sink(const char* path, bool deferred);
    ~log_file_sink() override;
    log_file_sink(const log_file_sink&) = delete;
    log_file_sink& operator=(const log_file_sink&) = delete;

    void submit(log_record* record) override;
    void flush() override;
    // Closes the current file and opens path (none when null). Records still
    // in the ring go to the new file when drained.
    void open(const char* path, bool deferred) override;
    void set_immediate(bool immediate) override;
    bool is_open() const;
    bool immediate() const;

private:
    // Called with mutex_ held and no thread draining.
    void close();
    // drain() into the file (mutex_ held through lock).
    void drain_to_file(std::unique_lock<std::mutex>& lock, bool wait);
    void write(const log_record& record, int32_t threshold);

    std::FILE* file_ = nullptr;
    bool immediate_ = false;
};

// Drains every record at once, as it is submitted: its text alone, without a
// letter or a line end, to standard error (the sink's own report of a failed
// callback is a line of its own). Deferred and threshold are kept but not
// consulted; there is no file.
class log_debug_sink final : public log_ring_sink {
public:
    log_debug_sink();
    ~log_debug_sink() override;
    log_debug_sink(const log_debug_sink&) = delete;
    log_debug_sink& operator=(const log_debug_sink&) = delete;

    void submit(log_record* record) override;
    void flush() override;
    // The path is not used.
    void open(const char* path, bool deferred) override;
    void set_immediate(bool) override {}

private:
    // drain() into standard error (mutex_ held through lock).
    void drain_to_output(std::unique_lock<std::mutex>& lock, bool wait);
    // A report of a failed callback is a line of its own: it starts one
    // when the text before it did not end its line, and ends its line.
    void write(const log_record& record, bool report);

    bool at_line_start_ = true;  // written by the draining thread only
};
