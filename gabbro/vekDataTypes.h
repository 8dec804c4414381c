// Typed entries of the named data set (int, double, standard string) and the
// accessors through which all other code reads and writes it.
//
// Errors: asking for another type than the stored one raises vek::BadCast
// "Bad Any Cast!" (code 10) and leaves the data set unchanged; assigning into
// a reference entry raises vek::StateError (code 5).
#pragma once

#include <memory>
#include <string>

#include "data_set.h"
#include "vek_errors.h"

namespace vek {

// The unit name and the lines that the errors of this unit carry.
namespace data_types_site {
constexpr const char* unit = "vekDataTypes";
constexpr int entry_assign = 294;
constexpr int ref_set = 578;
constexpr int get_value = 795;
constexpr int set_value = 805;
}  // namespace data_types_site

// Describes one stored type. Entries compare types by type_id.
class VekTypeInterface {
public:
    virtual int type_id() const = 0;
    virtual const char* type_name() const = 0;

protected:
    ~VekTypeInterface() = default;
};

// The data-services layer's base of every stored value.
class _entryBase {
public:
    virtual ~_entryBase() = default;
    // Copies another entry's value into this one.
    virtual void assign(const _entryBase& other) = 0;
    // A new entry that owns a copy of the value.
    virtual std::unique_ptr<_entryBase> clone() const = 0;
    // An untyped pointer to the value (null unless the entry owns it).
    virtual const void* access() const { return nullptr; }
    virtual const VekTypeInterface* type() const = 0;
};

template <class T>
struct VekTypeTraits;

const VekTypeInterface* int_type();
const VekTypeInterface* double_type();
const VekTypeInterface* string_type();

template <>
struct VekTypeTraits<int> {
    static const VekTypeInterface* const vek_type;
};
template <>
struct VekTypeTraits<double> {
    static const VekTypeInterface* const vek_type;
};
template <>
struct VekTypeTraits<std::string> {
    static const VekTypeInterface* const vek_type;
};

template <class T>
class entry : public _entryBase {
public:
    explicit entry(const VekTypeInterface* type) : vek_type_(type) {}

    void assign(const _entryBase& other) override {
        if (other.type()->type_id() != vek_type_->type_id())
            throw BadCast(data_types_site::unit, data_types_site::entry_assign, "Bad Any Cast!");
        set(*static_cast<const entry<T>&>(other).get());
    }
    virtual const T* get() const = 0;
    virtual void set(const T& value) = 0;
    const VekTypeInterface* type() const override { return vek_type_; }

private:
    const VekTypeInterface* vek_type_;
};

// An entry that owns its value.
template <class T>
class entryValue : public entry<T> {
public:
    explicit entryValue(const T& value = T()) : entry<T>(VekTypeTraits<T>::vek_type), value_(value) {}
    std::unique_ptr<_entryBase> clone() const override { return std::make_unique<entryValue<T>>(value_); }
    const void* access() const override { return &value_; }
    const T* get() const override { return &value_; }
    void set(const T& value) override { value_ = value; }

private:
    T value_;
};

// An entry that refers to a caller's value, to hand it to the data set
// without copying it first. It cannot be assigned to.
template <class T>
class entryRef : public entry<T> {
public:
    explicit entryRef(const T* value) : entry<T>(VekTypeTraits<T>::vek_type), value_(value) {}
    std::unique_ptr<_entryBase> clone() const override { return std::make_unique<entryValue<T>>(*value_); }
    const T* get() const override { return value_; }
    void set(const T&) override {
        throw StateError(data_types_site::unit, data_types_site::ref_set, "Attempted to assign value to a const ref");
    }

private:
    const T* value_;  // owned by the caller
};

// The stored value of a node; vek::BadCast when it holds another type or
// nothing.
template <class T>
const T& get_value(const valueNode& node) {
    if (!node.is_empty() && node.holds_type(VekTypeTraits<T>::vek_type))
        return *static_cast<const entry<T>*>(node.entry())->get();
    throw BadCast(data_types_site::unit, data_types_site::get_value, "Bad Any Cast!");
}

template <class T>
void set_value(valueNode& node, const T& value) {
    if (!node.holds_type(VekTypeTraits<T>::vek_type))
        throw BadCast(data_types_site::unit, data_types_site::set_value, "Bad Any Cast!");
    entryRef<T> ref(&value);
    node.assign(ref);
}

template <class T>
void set_entry(dataSetInterface& set, const std::string& key, const T& value) {
    set_value(set.value(key, true), value);
}

// The stored value into value when the key holds one of type T; false, and
// nothing created or changed, otherwise.
template <class T>
bool get_if_held(dataSetInterface& set, const std::string& key, T& value) {
    if (!set.has_key(key)) return false;
    const valueNode& node = set.value(key, true);
    if (node.is_empty() || !node.holds_type(VekTypeTraits<T>::vek_type)) return false;
    value = get_value<T>(node);
    return true;
}

// The stored value when the key holds one; otherwise stores value under the
// key and returns the caller's value. Callers assign the result to their
// field, so afterwards field and data set agree.
template <class T>
const T& get_or_init(dataSetInterface& set, const std::string& key, T& value) {
    if (set.has_key(key)) {
        valueNode& node = set.value(key, true);
        if (!node.is_empty()) return get_value<T>(node);
    }
    set_value(set.value(key, true), value);
    return value;
}

}  // namespace vek
