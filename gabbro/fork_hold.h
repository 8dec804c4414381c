// Locks of the library that a forked child finds free. A host may fork at
// any moment while other threads work in the library; a lock such a thread
// held would stay held for good in the child, which has no such thread. So
// every lock of the library is registered here: the forking thread takes all
// of them before the fork, and parent and child let them go after it. The
// child also finds nothing they guard half changed.
#pragma once

#include <functional>
#include <new>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vek {

namespace fork_holds {

// One registered lock, without its type.
struct held_lock {
    void* lock;
    void (*take)(void* lock);
    bool (*try_take)(void* lock);
    void (*give)(void* lock);
    void (*give_in_child)(void* lock);
    const std::function<void()>* in_child;  // may be null
    bool taken = false;                     // by the fork now under way
};

void add(const held_lock& held);
void remove(const void* lock);

// Marks lock, which this thread has taken, as its own while this object
// lives: around code that is not the library's (a plug-in module's start)
// and may fork. A fork from this thread leaves that lock to this thread, in
// parent and child alike, instead of waiting for it for good. As another
// thread may wait for that lock while it holds one of the rest, those are
// then tried for a while rather than waited for; one still busy after that is
// left as it is. So is every lock when another thread forks at the same time
// and waits for that lock itself.
class taken_here {
public:
    explicit taken_here(const void* lock);
    ~taken_here();
    taken_here(const taken_here&) = delete;
    taken_here& operator=(const taken_here&) = delete;

private:
    bool marked_;
};

}  // namespace fork_holds

// Registers lock (std::mutex, std::shared_mutex or alike) for as long as
// this object lives. in_child, if given, runs in the child while the lock is
// still taken: for state that belonged to threads the child does not have
// (a condition variable that counts their waits, a thread marked running).
//
// Declare it after the lock and after everything in_child touches, so that it
// is made last and destroyed first. The fork takes every registered lock at
// once, whatever the order in which other threads take them; it waits for the
// registrations themselves, so a thread must not make or destroy a
// fork_hold while it holds a lock of the library.
template <class Mutex>
class fork_hold {
public:
    explicit fork_hold(Mutex& lock, std::function<void()> in_child = {}) : lock_(lock), in_child_(std::move(in_child)) {
        fork_holds::add({&lock_, &take, &try_take, &give, &give_in_child, in_child_ ? &in_child_ : nullptr, false});
    }
    ~fork_hold() { fork_holds::remove(&lock_); }
    fork_hold(const fork_hold&) = delete;
    fork_hold& operator=(const fork_hold&) = delete;

private:
    static void take(void* lock) { static_cast<Mutex*>(lock)->lock(); }
    static bool try_take(void* lock) { return static_cast<Mutex*>(lock)->try_lock(); }
    static void give(void* lock) { static_cast<Mutex*>(lock)->unlock(); }
    static void give_in_child(void* lock) {
        if constexpr (std::is_same_v<Mutex, std::shared_mutex>) {
            // A read-write lock knows the thread that holds it for writing,
            // and the child's thread is another one: unlocking it there would
            // count as a reader leaving. It is made afresh instead.
#if defined(__SANITIZE_THREAD__)
            // The thread checker would still see it held by the thread that
            // forked (which the child's thread continues), and take every
            // later use for a second lock.
            __tsan_mutex_pre_unlock(lock, 0);
            __tsan_mutex_post_unlock(lock, 0);
#endif
            new (lock) std::shared_mutex;
        } else {
            static_cast<Mutex*>(lock)->unlock();
        }
    }

    Mutex& lock_;
    const std::function<void()> in_child_;
};

}  // namespace vek
