#include "xerces_init.h"

#include <atomic>
#include <mutex>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "vek_errors.h"

namespace vek {
namespace {
const char* const unit = "xerces_init";
}

void ensure_xerces() {
    // A mutex and a flag rather than std::call_once, whose retry after an
    // exception is not reliable with every standard library.
    static std::atomic<bool> started{false};
    if (started.load(std::memory_order_acquire)) return;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (started.load(std::memory_order_relaxed)) return;
    try {
        xercesc::XMLPlatformUtils::Initialize();
    } catch (const xercesc::XMLException&) {
        throw StateError(unit, __LINE__, "XML parser initialization failed!");
    }
    started.store(true, std::memory_order_release);
}

}  // namespace vek
