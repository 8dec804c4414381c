/*
 * Defines one descriptor each for int, double and string as file-local constants, and hands out
 * their addresses through both the accessor functions and the VekTypeTraits pointers that entries
 * store. Entries compare those descriptors by the id fixed in each one's template argument.
 */
#include "vekDataTypes.h"

namespace vek {
namespace {

template <int Id>
class type_descriptor final : public VekTypeInterface {
public:
    explicit constexpr type_descriptor(const char* name) : name_(name) {}
    int type_id() const override { return Id; }
    const char* type_name() const override { return name_; }

private:
    const char* name_;
};

const type_descriptor<1> int_descriptor("int");
const type_descriptor<2> double_descriptor("double");
const type_descriptor<3> string_descriptor("string");

}  // namespace

const VekTypeInterface* int_type() { return &int_descriptor; }
const VekTypeInterface* double_type() { return &double_descriptor; }
const VekTypeInterface* string_type() { return &string_descriptor; }

// The same objects as the accessors return, so an int entry matches int_type().
const VekTypeInterface* const VekTypeTraits<int>::vek_type = &int_descriptor;
const VekTypeInterface* const VekTypeTraits<double>::vek_type = &double_descriptor;
const VekTypeInterface* const VekTypeTraits<std::string>::vek_type = &string_descriptor;

}  // namespace vek
