// Whether a module file can be handed to the dynamic loader safely. The
// loader maps a module's segments as their headers say; a file cut short (an
// interrupted copy or install) then ends inside a mapped segment, and the
// first touch of a page beyond its end kills the process. So a module is
// looked at before it is loaded: an ELF shared object of the machine,
// word size and byte order this library was built for, whose headers,
// segments and sections all lie inside the file.
#pragma once

#include <string>

namespace vek {

// Empty when file can be loaded safely; otherwise why not, as a phrase such
// as "is cut short: its segments end beyond the file".
std::string module_file_fault(const std::string& file);

}  // namespace vek
