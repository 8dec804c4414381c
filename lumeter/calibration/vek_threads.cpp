/*
 * Emulates event, mutex and thread handles on top of the standard library, formats progress
 * messages as escaped rich text, and runs operations on a worker thread. Every handle's state sits
 * behind one process-wide lock and condition variable. A wait on one or several handles therefore
 * re-checks every object whenever any of them changes, and takes the signalled ones atomically. A
 * worker_thread's loop waits for its start or quit event, runs the posted vek_operation while
 * holding its mutex, then sets its done event; run_job posts under the same mutex, so it waits for
 * a running job to end. Operations report progress through format_message, which fills the
 * channel's text buffer and sets its message event.
 */
#include "vek_threads.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <type_traits>
#include <vector>

#include "log_access.h"
#include "typed_shared_object.h"
#include "vek_system_error.h"
#include "xml_escape.h"

namespace {

constexpr const char* unit = "vek_threads";
// Lines of the throw sites, as the error records report them.
constexpr int line_wait_single = 33;
constexpr int line_wait_multiple = 67;
constexpr int line_create_mutex = 74;
constexpr int line_release_mutex = 89;
constexpr int line_create_event = 114;
constexpr int line_set_event = 123;
constexpr int line_reset_event = 129;
constexpr int line_start_thread = 151;

// wait_any refuses a null list, an empty list or more handles than this with EINVAL before looking
// at any handle.
constexpr unsigned max_wait_objects = 64;

// Every waitable object's state is read and changed under one lock, and every
// change wakes all waiters: a wait on several objects then judges all of them
// at one instant, and taking them (resetting an auto-reset event, owning a
// mutex) is atomic with seeing them signalled.
struct sync_core {
    std::mutex lock;
    std::condition_variable changed;
};

sync_core& core() {
    static sync_core* c = new sync_core;  // outlives threads still waiting at exit
    return *c;
}

// Made while the program loads: a fork while another thread was still making
// it would leave the child waiting for good on the half-made static.
[[maybe_unused]] const sync_core& core_at_load = core();

}  // namespace

// The state of one waitable object; accessed only under core().lock.
struct win_handle::object {
    virtual ~object() = default;
    // Whether thread self could take the object now; a mutex stays ready to its owner, which makes
    // it recursive.
    virtual bool ready(std::thread::id self) const = 0;
    // Called only right after ready returned true, under the same lock; the default takes nothing,
    // so a finished thread stays signalled for every waiter.
    virtual void take(std::thread::id) {}
};

namespace {

struct event_object : win_handle::object {
    explicit event_object(bool auto_reset_) : auto_reset(auto_reset_) {}
    bool ready(std::thread::id) const override { return signalled; }
    // An auto-reset event is consumed by the one waiter that takes it, so one set releases one
    // wait; a manual-reset event stays signalled for every waiter until reset.
    void take(std::thread::id) override {
        if (auto_reset) signalled = false;
    }
    const bool auto_reset;
    bool signalled = false;
};

struct mutex_object : win_handle::object {
    bool ready(std::thread::id self) const override { return depth == 0 || owner == self; }
    // Each take adds a level; win_mutex::unlock removes one, and other threads see the mutex ready
    // only at depth 0.
    void take(std::thread::id self) override {
        owner = self;
        ++depth;
    }
    std::thread::id owner;
    int depth = 0;
};

// Signalled once the thread's entry has returned.
struct thread_object : win_handle::object {
    // Set by the thread's lambda in win_thread::start and never cleared, so each later wait on an
    // ended thread succeeds at once.
    bool ready(std::thread::id) const override { return ended; }
    bool ended = false;
};

// Waits until one (or all) of objects can be taken; takes it. Returns its
// index + 1 (1 with all), 0 on time-out.
int wait_objects(const std::vector<std::shared_ptr<win_handle::object>>& objects, bool all, unsigned ms) {
    const std::thread::id self = std::this_thread::get_id();
    // With all, nothing is taken unless every object is ready at this instant, so an all-wait
    // never holds some objects while waiting for the rest. Otherwise the lowest ready index wins:
    // with objects 0 and 1 both ready, the call returns 1 and takes only object 0.
    auto try_take = [&]() -> int {
        if (all) {
            for (const auto& o : objects)
                if (!o->ready(self)) return 0;
            for (const auto& o : objects) o->take(self);
            return 1;
        }
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->ready(self)) {
                objects[i]->take(self);
                return static_cast<int>(i) + 1;
            }
        return 0;
    };

    std::unique_lock<std::mutex> lock(core().lock);
    // Tried before any wait, so ms 0 only polls.
    if (int r = try_take()) return r;
    if (ms == 0) return 0;
    if (ms == win_handle::infinite) {
        for (;;) {
            // Each state change notifies all waiters, and a spurious wake-up only leads to another
            // try.
            core().changed.wait(lock);
            if (int r = try_take()) return r;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const bool timed_out = core().changed.wait_until(lock, deadline) == std::cv_status::timeout;
        // One more try after the deadline passes, so an object signalled just as the time runs out
        // still counts.
        if (int r = try_take()) return r;
        if (timed_out) return 0;
    }
}

template <class T, class... Args>
std::shared_ptr<T> make_object(int line, const char* message, Args... args) {
    try {
        // An allocation failure becomes this unit's SystemError with ENOMEM and the creating
        // call's line, like the unit's other errors.
        return std::make_shared<T>(args...);
    } catch (const std::bad_alloc&) {
        throw vek::SystemError(unit, line, message, ENOMEM);
    }
}

}  // namespace

// ---------------------------------------------------------------- operations

void vek_operation::execute(worker_thread&) {}

// The default run hands execute the channel's worker; an operation that overrides run, as the
// image loader does, needs no execute.
void vek_operation::run(message_channel& channel) { execute(*channel.worker); }

vek_operation::~vek_operation() = default;

const char* vek_operation::name() const { return "Vek Operation"; }

int vek_operation::state() const { return current_state.load(); }

// Failed and done both count as finished; idle and any other state do not.
bool vek_operation::finished() const {
    int s = state();
    return s == state_failed || s == state_done;
}

bool vek_operation::failed() const { return state() == state_failed; }

void vek_operation::set_failed() { current_state.store(state_failed); }

void vek_operation::set_done() { current_state.store(state_done); }

void vek_operation::reset() { current_state.store(state_idle); }

// ------------------------------------------------------------------- handles

void win_handle::close() { std::atomic_store(&handle, std::shared_ptr<object>()); }

// An atomic copy of the object pointer: a wait keeps its object alive even when another thread
// closes the handle meanwhile.
std::shared_ptr<win_handle::object> win_handle::current() const { return std::atomic_load(&handle); }

win_handle::~win_handle() = default;

// True when the object was taken within ms; a closed handle throws EBADF instead of waiting.
bool win_handle::wait(unsigned ms) {
    std::shared_ptr<object> o = current();
    if (!o) throw vek::SystemError(unit, line_wait_single, "Error in WaitForSingleObject", EBADF);
    return wait_objects({o}, false, ms) != 0;
}

// Returns 1 + the index of the taken handle, 1 when all were taken, and 0 on time-out; every
// handle is checked before any wait, and a null or closed one throws EBADF.
int wait_any(unsigned ms, bool wait_all, win_handle* const* handles, unsigned count) {
    if (!handles || count == 0 || count > max_wait_objects)
        throw vek::SystemError(unit, line_wait_multiple, "Error in WaitForMultipleObjects", EINVAL);
    std::vector<std::shared_ptr<win_handle::object>> objects;
    objects.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        std::shared_ptr<win_handle::object> o = handles[i] ? handles[i]->current() : nullptr;
        if (!o) throw vek::SystemError(unit, line_wait_multiple, "Error in WaitForMultipleObjects", EBADF);
        objects.push_back(std::move(o));
    }
    return wait_objects(objects, wait_all, ms);
}

win_event::win_event(bool auto_reset) {
    handle = make_object<event_object>(line_create_event, "Error creating event", auto_reset);
}

bool win_event::set() {
    std::shared_ptr<object> o = current();
    if (!o) throw vek::SystemError(unit, line_set_event, "Error in SetEvent", EBADF);
    {
        std::lock_guard<std::mutex> lock(core().lock);
        static_cast<event_object&>(*o).signalled = true;
    }
    // Notified after the lock is released, so woken waiters do not block on it at once.
    core().changed.notify_all();
    return true;
}

bool win_event::reset() {
    std::shared_ptr<object> o = current();
    if (!o) throw vek::SystemError(unit, line_reset_event, "Error in ResetEvent", EBADF);
    std::lock_guard<std::mutex> lock(core().lock);
    // No notify: clearing a signal cannot make any waiter able to take an object.
    static_cast<event_object&>(*o).signalled = false;
    return true;
}

win_mutex::win_mutex() { handle = make_object<mutex_object>(line_create_mutex, "Error creating mutex"); }

void win_mutex::unlock() {
    std::shared_ptr<object> o = current();
    if (!o) throw vek::SystemError(unit, line_release_mutex, "Error in ReleaseMutex", EBADF);
    {
        std::lock_guard<std::mutex> lock(core().lock);
        auto& m = static_cast<mutex_object&>(*o);
        // Releasing a mutex the calling thread does not hold is refused with EPERM and changes
        // nothing.
        if (m.depth == 0 || m.owner != std::this_thread::get_id())
            throw vek::SystemError(unit, line_release_mutex, "Error in ReleaseMutex", EPERM);
        // Only the last unlock frees it: after two takes by one thread, the first unlock leaves
        // depth 1 and the owner set.
        if (--m.depth == 0) m.owner = std::thread::id();
    }
    core().changed.notify_all();
}

// Drops every level the calling thread holds at once; unlike unlock, it quietly ignores a closed
// handle or a mutex held by another thread.
void win_mutex::abandon() {
    std::shared_ptr<object> o = current();
    if (!o) return;
    {
        std::lock_guard<std::mutex> lock(core().lock);
        auto& m = static_cast<mutex_object&>(*o);
        if (m.depth == 0 || m.owner != std::this_thread::get_id()) return;
        m.depth = 0;
        m.owner = std::thread::id();
    }
    core().changed.notify_all();
}

win_thread::win_thread(entry_function entry_, void* argument_) : entry(entry_), argument(argument_) {}

// Blocks until a started entry has returned.
win_thread::~win_thread() { join(); }

void win_thread::join() {
    if (thread.joinable()) thread.join();
}

void win_thread::start() {
    // A restart first waits for the previous run and closes its handle, so a wait made in between
    // throws EBADF rather than seeing the old end.
    join();
    close();
    std::shared_ptr<thread_object> ended = make_object<thread_object>(line_start_thread, "Error starting thread");
    try {
        // The lambda captures copies of entry, argument and the end object, so the thread never
        // touches this win_thread; it marks the end under the core lock so that waiters judge it
        // consistently.
        thread = std::thread([entry = entry, argument = argument, ended] {
            entry(argument);
            {
                std::lock_guard<std::mutex> lock(core().lock);
                ended->ended = true;
            }
            core().changed.notify_all();
        });
    } catch (const std::system_error& e) {
        throw vek::SystemError(unit, line_start_thread, "Error starting thread", e.code().value());
    }
    // The handle is stored only once the thread is running, so a failed start leaves it closed.
    std::atomic_store(&handle, std::shared_ptr<object>(std::move(ended)));
}

// ------------------------------------------------------------------ progress

namespace {

// Text from outside (file names) made safe for rich text.
void append_escaped(std::string& out, const std::string& text) {
    vek::append_xml_escaped(out, text, vek::rich_text_references);
}

enum length_kind { none, hh, h, l, ll, j, z, t, big_l };

// One conversion of a format: its text ("%-8.3s") and the values of its
// '*' width and precision.
struct conversion {
    std::string text;
    int stars[2] = {0, 0};
    int star_count = 0;
};

// The conversion applied to one value on its own.
template <class V>
std::string format_one(const conversion& c, V value) {
    // 64 bytes fit most conversions; a longer result is printed again at its exact size. For
    // example, a 100-character file name gives n = 100, a 101-byte string, then a resize to 100
    // that drops the terminator.
    char small[64];
    auto print = [&](char* buffer, std::size_t size) {
        switch (c.star_count) {
            case 0: return std::snprintf(buffer, size, c.text.c_str(), value);
            case 1: return std::snprintf(buffer, size, c.text.c_str(), c.stars[0], value);
            default: return std::snprintf(buffer, size, c.text.c_str(), c.stars[0], c.stars[1], value);
        }
    };
    int n = print(small, sizeof small);
    // An encoding error from snprintf leaves this conversion's text empty.
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    print(&out[0], out.size());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The next argument, of type T.
template <class T>
T next_arg(va_list* args) {
    return va_arg(*args, T);
}

// Unsigned conversions read the unsigned type of the same width, so %lu reads an unsigned long.
template <bool is_unsigned, class T>
using integer_arg = std::conditional_t<is_unsigned, std::make_unsigned_t<T>, T>;

// An integer conversion: the argument's type follows the length modifier
// (hh and h arguments arrive promoted to int).
template <bool is_unsigned>
std::string format_integer(const conversion& c, length_kind length, va_list* args) {
    switch (length) {
        case l: return format_one(c, next_arg<integer_arg<is_unsigned, long>>(args));
        case ll: return format_one(c, next_arg<integer_arg<is_unsigned, long long>>(args));
        case j: return format_one(c, next_arg<integer_arg<is_unsigned, intmax_t>>(args));
        // %zd reads the signed counterpart of size_t, and %zu reads size_t itself.
        case z: return format_one(c, next_arg<integer_arg<is_unsigned, std::make_signed_t<size_t>>>(args));
        case t: return format_one(c, next_arg<integer_arg<is_unsigned, ptrdiff_t>>(args));
        // No length modifier, hh, h and a stray L all read an int (or unsigned int).
        default: return format_one(c, next_arg<integer_arg<is_unsigned, int>>(args));
    }
}

// printf for progress texts: the format is copied as it stands (it may hold
// markup), each argument is formatted by its own conversion, and the results
// of %s and %c are escaped. %n writes nothing.
std::string format_rich_text(const char* format, va_list* args) {
    std::string out;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        // %% emits one percent sign and takes no argument.
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        conversion c;
        auto width_or_precision = [&] {
            if (*p == '*') {
                // A '*' takes its int argument here, ahead of the value, and keeps it for
                // format_one: %*.*f takes width, precision, then the double.
                c.stars[c.star_count++] = va_arg(*args, int);
                ++p;
            } else {
                while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
            }
        };
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        width_or_precision();
        if (*p == '.') {
            ++p;
            width_or_precision();
        }
        length_kind length = none;
        switch (*p) {
            case 'h': length = p[1] == 'h' ? hh : h; break;
            case 'l': length = p[1] == 'l' ? ll : l; break;
            case 'j': length = j; break;
            case 'z': length = z; break;
            case 't': length = t; break;
            case 'L': length = big_l; break;
            default: break;
        }
        // hh and ll are two characters long and the other modifiers one, so p lands on the
        // conversion letter.
        if (length == hh || length == ll)
            p += 2;
        else if (length != none)
            ++p;
        const char kind = *p;
        if (!kind) {  // a format cut inside a conversion: keep it as text
            out += start;
            break;
        }
        ++p;
        // The conversion's whole text, flags and width included, becomes format_one's format, e.g.
        // "%-8.3s".
        c.text.assign(start, p);
        switch (kind) {
            case 'd':
            case 'i': out += format_integer<false>(c, length, args); break;
            case 'u':
            case 'o':
            case 'x':
            case 'X': out += format_integer<true>(c, length, args); break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // L selects long double; any other length reads a double, because float arguments
                // arrive promoted.
                out += length == big_l ? format_one(c, va_arg(*args, long double)) : format_one(c, va_arg(*args, double));
                break;
            case 'c':
                // %lc reads a wint_t and %c an int; both are escaped after formatting.
                if (length == l)
                    append_escaped(out, format_one(c, va_arg(*args, wint_t)).c_str());
                else
                    append_escaped(out, format_one(c, va_arg(*args, int)).c_str());
                break;
            case 's':
                if (length == l) {
                    const wchar_t* w = va_arg(*args, const wchar_t*);
                    // A null string prints as (null) instead of reaching snprintf; %ls turns wide
                    // text into narrow text through snprintf before it is escaped.
                    append_escaped(out, format_one(c, w ? w : L"(null)").c_str());
                } else {
                    const char* text = va_arg(*args, const char*);
                    append_escaped(out, format_one(c, text ? text : "(null)").c_str());
                }
                break;
            case 'p': out += format_one(c, va_arg(*args, void*)); break;
            // %n's pointer is consumed so that later arguments stay in step, but nothing is
            // written through it.
            case 'n': (void)va_arg(*args, void*); break;
            default:  // unknown conversion: its argument cannot be told, stop here
                out += start;
                return out;
        }
    }
    return out;
}

}  // namespace

std::string message_channel::last_text() const {
    std::lock_guard<std::mutex> lock(text_lock);
    return text;
}

const char* format_message(message_channel& channel, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string formatted = format ? format_rich_text(format, &args) : std::string();
    va_end(args);
    {
        std::lock_guard<std::mutex> lock(channel.text_lock);
        // Cut to the buffer's size less one, so the text always ends with a terminator; a longer
        // message loses its tail.
        std::size_t n = std::min(formatted.size(), message_channel::text_size - 1);
        std::memcpy(channel.text, formatted.data(), n);
        channel.text[n] = '\0';
    }
    // Set only after the text lock is released, so a listener woken by the event can read the text
    // at once.
    if (channel.message_event) channel.message_event->set();
    // Points into the channel's buffer, which the next format_message on this channel overwrites.
    return channel.text;
}

// --------------------------------------------------------- interactive flag

namespace {

static_assert(sizeof(interactive_byte) == 1 && interactive_byte::is_always_lock_free,
              "the interactive flag is one lock-free byte");

// Created here when this module is the first of the process to ask.
shared_object<interactive_byte> interactive("interactive", true);

}  // namespace

void set_interactive(bool on) {
    // Does nothing when the shared flag could not be obtained.
    if (interactive_byte* byte = interactive.get()) byte->store(on ? 1 : 0);
}

// -------------------------------------------------------------------- worker

namespace {

// One level-1 record: the prefix, the error's text, " at ", its unit, ":"
// and its line.
void log_worker_error(const char* prefix, const vek::GenericError& e) {
    log_access log = get_log();
    log.set_level(log_critical);
    log.put(prefix);
    log.put(e.msg ? e.msg : "");
    log.put(" at ");
    log.put(e.file ? e.file : "");
    log.put(":");
    log.put(static_cast<int>(e.line));
}

// Logs the exception being handled (call only inside a handler).
void log_current_exception() {
    // Rethrowing sorts the exception by type; SystemError comes first because it is also accepted
    // as a GenericError, and only that handler logs its code.
    try {
        throw;
    } catch (const vek::SystemError& e) {
        log_worker_error("Worker thread system Error:", e);
        get_log().put(vek::system_error_text(e.code).c_str());  // level left unset
    } catch (const vek::GenericError& e) {
        log_worker_error("Worker thread generic Error ", e);
    } catch (...) {
        log_text(log_critical, "Worker thread unknown exception");
    }
}

}  // namespace

// channel_ is wired to this worker before the thread starts, so the first run already sees both
// its worker and its message event.
worker_thread::worker_thread() : thread_(&worker_thread::thread_main, this) {
    channel_.worker = this;
    channel_.message_event = &message_event_;
    thread_.start();
}

worker_thread::~worker_thread() {
    // A running operation is asked to stop so that the join below ends.
    try {
        // Abort comes first, so an operation that checks it returns; quit then ends the loop at
        // its next wait.
        abort_event_.set();
        quit_event_.set();
    } catch (const vek::GenericError&) {
        // The events were closed by a failing operation; the thread has ended.
    }
    thread_.join();
}

void worker_thread::run_job(vek_operation* op) {
    // The loop holds mutex_ while a job runs, so taking the mutex here waits for a running job to
    // end before its events are reset and the new job is posted.
    abort_event_.reset();
    mutex_.lock(win_handle::infinite);
    try {
        done_event_.reset();
        failed_event_.reset();
        job = op;
        start_event_.set();
    } catch (...) {
        // Released before rethrowing, so the loop is not left blocked on the mutex.
        mutex_.unlock();
        throw;
    }
    mutex_.unlock();
}

void worker_thread::abort() { abort_event_.set(); }

unsigned worker_thread::thread_main(void* argument) {
    auto* worker = static_cast<worker_thread*>(argument);
    try {
        return worker->loop();
    } catch (...) {
        log_current_exception();
    }
    // Later lockers must not wait for this thread any more.
    worker->mutex_.abandon();
    try {
        // Tells waiters that the thread ended through an exception; an event that is already
        // closed is ignored.
        worker->failed_event_.set();
    } catch (const vek::GenericError&) {
    }
    return 0;
}

unsigned worker_thread::loop() {
    win_handle* const requests[2] = {&start_event_, &quit_event_};
    for (;;) {
        // start_event_ is index 0, so when start and quit are both signalled, the job runs first
        // and quit ends the loop on the next turn.
        if (wait_any(win_handle::infinite, false, requests, 2) == 2) return 0;
        // The shared flag reads false for as long as an operation is running.
        set_interactive(false);
        // Cleared before the mutex is taken: a run_job that posts in between still runs in this
        // turn, because job is read under the mutex.
        start_event_.reset();
        mutex_.lock(win_handle::infinite);
        // A null job only sets the done event.
        if (job) {
            try {
                job->run(channel_);
            } catch (...) {
                log_current_exception();
                // An operation that throws is logged and marked failed, and the loop goes on to
                // its next request.
                job->set_failed();
            }
        }
        // Done is set for failed jobs too, so callers tell the outcome from the operation's state.
        done_event_.set();
        mutex_.unlock();
        set_interactive(true);
    }
}
