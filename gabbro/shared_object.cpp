#include "shared_object.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

#include "fork_hold.h"

namespace {

// The process-wide table of published names. It stands in for a named
// section of the operating system: an OS-level name could be created first
// by another local user, and would have to carry a raw pointer.
struct name_slot {
    ref_counted* published = nullptr;
    int handles = 0;
};

struct name_table {
    std::mutex mutex;
    std::map<std::string, name_slot> slots;
    // The child never finds the table half changed.
    vek::fork_hold<std::mutex> fork_hold_{mutex};
};

name_table& table() {
    static name_table* t = new name_table;  // outlives every static handle
    return *t;
}

// The table and its fork hold are made while the library loads: a fork
// while another thread was still making them would leave the child waiting
// for good on the half-made static.
[[maybe_unused]] const name_table& table_at_load = table();

// Drops a handle's reference to object under the table's lock; returns the
// object when the reference is its last one, to be released after unlocking.
ref_counted* release_shared(name_slot& slot, ref_counted* object) {
    if (!object) return nullptr;
    if (object->count() > 1) {
        // Others hold it too: this release never deletes it.
        object->release();
        return nullptr;
    }
    // The last reference: never leave the name pointing at what it deletes.
    if (slot.published == object) slot.published = nullptr;
    return object;
}

}  // namespace

void ref_counted::add_ref() { ++count_; }

void ref_counted::release() {
    if (--count_ <= 0) delete this;
}

shared_object_base::shared_object_base(const char* name, ref_counted* object) : object_(object) {
    if (name) {
        int n = std::snprintf(name_, sizeof name_, "%d_%s", static_cast<int>(getpid()), name);
        if (n < 0 || n >= name_size) {
            name_[0] = '\0';
            return;
        }
        map();
    }
}

shared_object_base::~shared_object_base() { unmap(); }

// Every reference a handle adds to or drops from a published object is
// counted under the table's lock, so that the handle dropping the last one
// knows it is the last: it takes the object off its name first, and no
// other handle can find the object any more. Only that last release runs
// outside the lock (the object's destructor may open handles itself).
void shared_object_base::map() {
    created_ = true;
    mapped_ = false;
    if (name_[0] == '\0') return;
    std::lock_guard<std::mutex> lock(table().mutex);
    auto [it, inserted] = table().slots.try_emplace(name_);
    created_ = inserted;
    name_slot& slot = it->second;
    ++slot.handles;
    has_slot_ = true;
    if (created_ && object_)
        slot.published = object_;
    else
        object_ = slot.published;
    mapped_ = true;
    if (object_) {
        object_->add_ref();
        owns_ref_ = true;
    }
}

void shared_object_base::reset(ref_counted* object, const char* name) {
    if (name) {
        unmap();
        int n = std::snprintf(name_, sizeof name_, "%d_%s", static_cast<int>(getpid()), name);
        if (n < 0 || n >= name_size) {
            name_[0] = '\0';
            created_ = true;
            mapped_ = false;
            return;
        }
        map();
        return;
    }
    if (!object) return;
    ref_counted* old = owns_ref_ ? object_ : nullptr;
    object->add_ref();  // nobody else can see it yet
    object_ = object;
    owns_ref_ = true;
    if (has_slot_) {
        std::lock_guard<std::mutex> lock(table().mutex);
        auto it = table().slots.find(name_);
        if (it != table().slots.end()) {
            if (mapped_) it->second.published = object_;
            old = release_shared(it->second, old);
        }
    }
    if (old) old->release();
}

void shared_object_base::unmap() {
    // Only a reference this handle added is released: an object given to the
    // constructor whose name could not be mapped stays its caller's.
    ref_counted* object = owns_ref_ ? object_ : nullptr;
    object_ = nullptr;
    owns_ref_ = false;
    if (has_slot_) {
        std::lock_guard<std::mutex> lock(table().mutex);
        auto it = table().slots.find(name_);
        if (it != table().slots.end()) {
            object = release_shared(it->second, object);
            if (--it->second.handles <= 0) table().slots.erase(it);
        }
        has_slot_ = false;
    }
    if (object) object->release();
}
