// Long computations of the program (loading a calibration's images,
// computing the calibration) run as operations on one worker thread while the
// GUI thread waits in the wait dialog (QBusyBox).
//
// The synchronisation objects keep the semantics the worker relies on:
// events with manual or automatic reset, a mutex its owner may lock again,
// waits on one or several objects with a time-out in milliseconds (0 polls,
// win_handle::infinite waits without limit). Every failure of these objects
// (a closed handle, an unlock by a thread that does not own the mutex, a
// thread that cannot be started) is raised as vek::SystemError with the
// unit "vek_threads" and the system's error number.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class worker_thread;
struct message_channel;

// One long computation. The worker calls run once; run ends by calling
// set_done on success or set_failed on failure or abort. The state may be
// read from the GUI thread while the worker writes it.
class vek_operation {
public:
    enum : int { state_idle = 0, state_failed = 1, state_done = 2 };

    vek_operation() = default;
    vek_operation(const vek_operation&) = delete;
    vek_operation& operator=(const vek_operation&) = delete;

    virtual void execute(worker_thread& worker);
    // Calls execute with the channel's worker.
    virtual void run(message_channel& channel);
    virtual ~vek_operation();
    virtual const char* name() const;
    virtual int state() const;
    // Failed or done.
    virtual bool finished() const;
    virtual bool failed() const;
    virtual void set_failed();
    virtual void set_done();
    virtual void reset();

private:
    std::atomic<int> current_state{state_idle};
};

// A waitable object: an event, a mutex or a thread. The object lives as long
// as some handle or a wait still refers to it; close forgets it.
class win_handle {
public:
    static constexpr unsigned infinite = 0xFFFFFFFFu;

    struct object;  // the state of the waitable object, under one process-wide lock

    win_handle() = default;
    win_handle(const win_handle&) = delete;
    win_handle& operator=(const win_handle&) = delete;
    virtual void close();
    virtual ~win_handle();

    // True when the object is (or becomes within ms) signalled, taking it
    // (an auto-reset event is reset, a mutex becomes owned); false on
    // time-out. A closed handle raises.
    bool wait(unsigned ms);
    bool is_open() const { return current() != nullptr; }

protected:
    // The object, read atomically: an operation may close a handle that the
    // GUI thread is polling.
    std::shared_ptr<object> current() const;

    std::shared_ptr<object> handle;  // accessed through std::atomic_load/store

    friend int wait_any(unsigned ms, bool wait_all, win_handle* const* handles, unsigned count);
};

class win_event : public win_handle {
public:
    // Unsignalled; auto_reset: a successful wait resets it, otherwise it stays
    // signalled until reset.
    explicit win_event(bool auto_reset);
    bool set();
    bool reset();
};

// A mutex that its owner may lock again (each lock needs an unlock). A mutex
// whose owner thread ended without unlocking it can be abandoned by that
// thread (abandon); the next lock then succeeds.
class win_mutex : public win_handle {
public:
    win_mutex();
    bool lock(unsigned ms) { return wait(ms); }
    void unlock();
    // Gives up every lock the calling thread holds; does nothing otherwise.
    void abandon();
};

// A thread running entry(argument). Waiting on it succeeds once entry has
// returned. Its owner stops the thread by its own means and joins it; the
// destructor joins a thread that is still running.
class win_thread : public win_handle {
public:
    using entry_function = unsigned (*)(void*);

    win_thread(entry_function entry, void* argument);
    ~win_thread() override;
    // Starts the thread (joining a previous one first).
    void start();
    void join();

private:
    entry_function entry;
    void* argument;
    std::thread thread;
};

// Waits for any (or, with wait_all, all) of count handles (at most 64).
// Returns i + 1 for the signalled handle i (1 with wait_all), 0 on time-out.
int wait_any(unsigned ms, bool wait_all, win_handle* const* handles, unsigned count);

// The worker's progress texts. The worker writes the text and signals the
// message event; the wait dialog takes the last text when it sees the event.
struct message_channel {
    static constexpr std::size_t text_size = 128;

    worker_thread* worker = nullptr;
    win_event* message_event = nullptr;

    // A copy of the last text (the worker may be writing the next one).
    std::string last_text() const;

    char text[text_size] = {};  // written under text_lock
    mutable std::mutex text_lock;
};

// Formats printf-style into the channel's text (at most 127 bytes, longer
// output is cut), signals the message event and returns the text. The text
// is shown as rich text: the format may carry markup, while every string
// argument (%s: file names, for instance) is escaped so it shows as written.
const char* format_message(message_channel& channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The process-wide "interactive" byte: 1 while the program waits for the
// user, 0 while an operation runs. Published under the name "interactive" as
// a shared_object<interactive_byte>; writes nothing when another module
// opened the name without publishing a byte.
using interactive_byte = std::atomic<char>;
void set_interactive(bool on);

// Runs one operation at a time on its own thread. Built, used and destroyed
// on the GUI thread.
class worker_thread {
public:
    worker_thread();
    worker_thread(const worker_thread&) = delete;
    worker_thread& operator=(const worker_thread&) = delete;
    // Asks a running operation to stop, ends the thread and joins it.
    ~worker_thread();

    // Hands op (not owned, must outlive its run) to the worker; waits while
    // another operation runs.
    void run_job(vek_operation* op);
    // Asks the running operation to stop; it sees the request at its next
    // poll of the abort event, which stays set until the next run_job.
    void abort();

    // Signalled once after each start request has been served.
    win_event& done_event() { return done_event_; }
    // Signalled when the worker's own machinery failed and its thread ended.
    win_event& failed_event() { return failed_event_; }
    win_event& message_event() { return message_event_; }
    win_event& abort_event() { return abort_event_; }
    message_channel& channel() { return channel_; }
    // True once the thread has ended (after a failure of the worker's own
    // machinery; no further operation runs).
    bool thread_ended() { return thread_.wait(0); }

private:
    static unsigned thread_main(void* worker);
    unsigned loop();

    win_event abort_event_{false};
    win_event done_event_{true};
    win_event start_event_{true};
    win_event quit_event_{true};
    win_event failed_event_{false};
    win_event message_event_{true};
    win_mutex mutex_;
    win_thread thread_;
    vek_operation* job = nullptr;  // not owned; guarded by mutex_
    message_channel channel_;
};
