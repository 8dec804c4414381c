// A typed handle on a process-wide named object: the first handle of a name
// that asks for it creates the object, every later handle of the same name
// shares it, and the last one to go deletes it.
//
//     shared_object<std::atomic<char>> flag("interactive", true);
//     if (auto* byte = flag.get()) byte->store(1);
//
// The published object is wrapped in a holder (reference-counted, see
// shared_object.h); every module that opens a name must use the same T for it.
#pragma once

#include <memory>

#include "shared_object.h"

template <class T>
class shared_object : public shared_object_base {
public:
    // Owns one T for as long as some handle holds a reference to it.
    class holder : public ref_counted {
    public:
        explicit holder(T* object) : object_(object) {}
        ~holder() override { delete object_; }
        void destroy_object() override {
            delete object_;
            object_ = nullptr;
        }
        T* get() const { return object_; }

    private:
        T* object_;
    };

    // Maps the name; when this handle is the first of the name in the process
    // and create is set, makes a value-initialised T and publishes it.
    // Otherwise it shares what is already published under the name (possibly
    // nothing yet).
    shared_object(const char* name, bool create) : shared_object_base(name, nullptr) {
        if (created() && create) reset(new T(), nullptr);
    }
    ~shared_object() override = default;

    // Takes ownership of object. Without a name: wraps it in a new holder that
    // this handle holds and, when mapped, publishes (a null object changes
    // nothing). With a name: moves the handle to that name and adopts what is
    // published there; object is not used and is deleted.
    void reset(T* object, const char* name = nullptr) {
        std::unique_ptr<T> owned(object);
        if (name) {
            shared_object_base::reset(nullptr, name);
            return;
        }
        if (!owned) return;
        auto wrapped = std::make_unique<holder>(owned.get());
        owned.release();
        shared_object_base::reset(wrapped.release());
    }

    // The held object; null when nothing is published or the name carries an
    // object of another type.
    T* get() const {
        auto* h = dynamic_cast<holder*>(held());
        return h ? h->get() : nullptr;
    }
    // The holder itself (its reference count), null when none is held.
    const holder* get_holder() const { return dynamic_cast<holder*>(held()); }
};
