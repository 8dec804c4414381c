#include "shared_object.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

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
};

name_table& table() {
    static name_table* t = new name_table;  // outlives every static handle
    return *t;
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

void shared_object_base::map() {
    created_ = true;
    mapped_ = false;
    if (name_[0] == '\0') return;
    {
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
    }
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
    if (object_ && owns_ref_) object_->release();
    object_ = object;
    object_->add_ref();
    owns_ref_ = true;
    if (mapped_ && has_slot_) {
        std::lock_guard<std::mutex> lock(table().mutex);
        auto it = table().slots.find(name_);
        if (it != table().slots.end()) it->second.published = object_;
    }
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
            // Never leave a name pointing at an object that this release deletes.
            if (object && it->second.published == object && object->count() <= 1) it->second.published = nullptr;
            if (--it->second.handles <= 0) table().slots.erase(it);
        }
        has_slot_ = false;
    }
    if (object) object->release();
}
