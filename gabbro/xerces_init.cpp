#include "xerces_init.h"

#include <mutex>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "vek_errors.h"

namespace vek {
namespace {
const char* const unit = "xerces_init";
}

void ensure_xerces() {
    static std::once_flag once;
    // An exception leaves the flag unset, so a failed start is retried.
    std::call_once(once, [] {
        try {
            xercesc::XMLPlatformUtils::Initialize();
        } catch (const xercesc::XMLException&) {
            throw StateError(unit, __LINE__, "XML parser initialization failed!");
        }
    });
}

}  // namespace vek
