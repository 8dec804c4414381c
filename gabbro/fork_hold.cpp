#include "fork_hold.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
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

// Takes every registered lock. Other threads may take two of them in either
// order, so none is waited for while another is held: the fork waits for one,
// tries the rest, and when one is busy lets all go and waits for that one.
void prepare() {
    registry& r = locks();
    r.mutex.lock();
    std::vector<held_lock>& all = r.all;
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
        if (busy == all.size()) return;
        for (std::size_t i = 0; i < busy; ++i)
            if (i != first) all[i].give(all[i].lock);
        all[first].give(all[first].lock);
        first = busy;
    }
}

void parent() {
    registry& r = locks();
    for (const held_lock& held : r.all) held.give(held.lock);
    r.mutex.unlock();
}

void child() {
    registry& r = locks();
    for (const held_lock& held : r.all) {
        if (held.in_child) (*held.in_child)();
        held.give_in_child(held.lock);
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

}  // namespace fork_holds
}  // namespace vek
