// Objects that must exist once per process although several modules carry
// their own static data (the plug-in manager, the "interactive" flag).
//
// A module publishes an object under a name; every other handle of the same
// name in the same process finds the same object. The name is formed from
// the process identifier and the object's name ("%d_%s"). Names live in one
// process-wide table under a mutex; a name disappears with its last handle.
// The published object is reference-counted and deleted by the last holder.
#pragma once

#include <atomic>
#include <cstdint>

// Base of published objects.
class ref_counted {
public:
    ref_counted() = default;
    ref_counted(const ref_counted&) = delete;
    ref_counted& operator=(const ref_counted&) = delete;
    virtual ~ref_counted() = default;

    virtual void add_ref();
    // Count minus one; at 0 or less the object deletes itself.
    virtual void release();
    // A holder deletes the object it holds.
    virtual void destroy_object() = 0;

    int32_t count() const { return count_.load(); }

private:
    std::atomic<int32_t> count_{0};
};

// One module's handle on a published object.
class shared_object_base {
public:
    static constexpr int name_size = 260;

    // Holds object (no reference is added here); with a name, maps the name
    // and either publishes the held object (when the name is new) or adopts
    // the one published under it.
    shared_object_base(const char* name, ref_counted* object);
    shared_object_base(const shared_object_base&) = delete;
    shared_object_base& operator=(const shared_object_base&) = delete;
    virtual ~shared_object_base();

    // With a name: unmaps, then maps the new name and adopts what is
    // published there (object is not used). Without a name: holds object
    // (not null), adds a reference and, when mapped, publishes it.
    void reset(ref_counted* object, const char* name = nullptr);
    bool is_valid() const { return mapped_ && object_; }
    bool is_mapped() const { return mapped_; }
    // Releases the held object and leaves the name; created and mapped keep
    // their values.
    void unmap();

    bool created() const { return created_; }
    const char* name() const { return name_; }

protected:
    ref_counted* held() const { return object_; }

private:
    void map();

    char name_[name_size] = {};
    bool has_slot_ = false;
    bool created_ = true;
    bool mapped_ = false;
    bool owns_ref_ = false;  // a reference to object_ was added by this handle
    ref_counted* object_ = nullptr;
};
