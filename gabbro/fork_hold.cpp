#include "fork_hold.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <pthread.h>

namespace vek {
namespace fork_holds {
namespace {

struct registry {
    std::mutex mutex;  // guards all; held across the fork as well
    std::vector<held_lock> all;
};

void prepare();
void parent();
void child();

registry& locks() {
    // Never destroyed: locks of static objects are removed while the
    // process ends.
    static registry* r = [] {
        auto* made = new registry;
        ::pthread_atfork(prepare, parent, child);
        return made;
    }();
    return *r;
}

// Made while the library loads: a fork while another thread was still making
// it would leave the child waiting for good on the half-made static.
[[maybe_unused]] const registry& locks_at_load = locks();

// The locks this thread marked as its own (taken_here), innermost last.
constexpr int most_taken_here = 8;
thread_local const void* taken_by_this_thread[most_taken_here];
thread_local int taken_by_this_thread_count = 0;

// Set by a fork of this thread that took nothing (see prepare).
thread_local bool fork_took_nothing = false;

bool taken_by_this_thread_now(const void* lock) {
    for (int i = 0; i < taken_by_this_thread_count; ++i)
        if (taken_by_this_thread[i] == lock) return true;
    return false;
}

// Takes every registered lock. Other threads may take two of them in either
// order, so none is waited for while another is held: the fork waits for one,
// tries the rest, and when one is busy lets all go and waits for that one.
void take_all(std::vector<held_lock>& all) {
    std::size_t first = 0;
    while (first < all.size()) {
        all[first].take(all[first].lock);
        std::size_t busy = all.size();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i != first && !all[i].try_take(all[i].lock)) {
                busy = i;
                break;
            }
        }
        if (busy == all.size()) break;
        for (std::size_t i = 0; i < busy; ++i)
            if (i != first) all[i].give(all[i].lock);
        all[first].give(all[first].lock);
        first = busy;
    }
    for (held_lock& held : all) held.taken = true;
}

// Takes every registered lock but those this thread holds itself. A thread
// waiting for one of those may hold one of the rest, so the rest are only
// tried, all at once, again and again for about a second; after that the
// last try stands.
void take_all_but_own(std::vector<held_lock>& all) {
    for (int round = 0;; ++round) {
        bool busy = false;
        for (held_lock& held : all)
            if (!taken_by_this_thread_now(held.lock)) {
                held.taken = held.try_take(held.lock);
                busy = busy || !held.taken;
            }
        if (!busy || round == 1000) return;
        for (held_lock& held : all)
            if (held.taken) {
                held.give(held.lock);
                held.taken = false;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void prepare() {
    registry& r = locks();
    if (taken_by_this_thread_count == 0) {
        r.mutex.lock();
        take_all(r.all);
        return;
    }
    // Another thread may be forking as well, holding the registry while it
    // waits for a lock that this thread holds: the registry is only tried
    // for a while. Without it this fork takes nothing, and the child finds
    // the locks as they are, the registry made afresh.
    for (int round = 0; !r.mutex.try_lock(); ++round) {
        if (round == 100) {
            fork_took_nothing = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    take_all_but_own(r.all);
}

void parent() {
    if (fork_took_nothing) {
        fork_took_nothing = false;
        return;
    }
    registry& r = locks();
    for (held_lock& held : r.all)
        if (held.taken) {
            held.give(held.lock);
            held.taken = false;
        }
    r.mutex.unlock();
}

void child() {
    registry& r = locks();
    if (fork_took_nothing) {
        // The child has only this thread: whoever held the registry is gone.
        fork_took_nothing = false;
        new (&r.mutex) std::mutex;
        return;
    }
    for (held_lock& held : r.all)
        if (held.taken) {
            if (held.in_child) (*held.in_child)();
            held.give_in_child(held.lock);
            held.taken = false;
        }
    r.mutex.unlock();
}

}  // namespace

void add(const held_lock& held) {
    registry& r = locks();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.all.push_back(held);
}

void remove(const void* lock) {
    registry& r = locks();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.all.erase(std::remove_if(r.all.begin(), r.all.end(), [&](const held_lock& h) { return h.lock == lock; }),
                r.all.end());
}

taken_here::taken_here(const void* lock) : marked_(taken_by_this_thread_count < most_taken_here) {
    if (marked_) taken_by_this_thread[taken_by_this_thread_count++] = lock;
}

taken_here::~taken_here() {
    if (marked_) --taken_by_this_thread_count;
}

}  // namespace fork_holds
}  // namespace vek
