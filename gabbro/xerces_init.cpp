#include "xerces_init.h"

#include <atomic>
#include <mutex>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "fork_hold.h"
#include "vek_errors.h"

namespace vek {
namespace {

const char* const unit = "xerces_init";

std::mutex& start_mutex() {
    static std::mutex* mutex = [] {
        auto* made = new std::mutex;  // never destroyed, like the parser's start
        static fork_hold<std::mutex> hold(*made);
        return made;
    }();
    return *mutex;
}

// Made while the library loads: a fork while another thread was still making
// it would leave the child waiting for good on the half-made static.
[[maybe_unused]] const std::mutex& start_mutex_at_load = start_mutex();

}  // namespace

void ensure_xerces() {
    // A mutex and a flag rather than std::call_once, whose retry after an
    // exception is not reliable with every standard library.
    static std::atomic<bool> started{false};
    if (started.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(start_mutex());
    if (started.load(std::memory_order_relaxed)) return;
    try {
        xercesc::XMLPlatformUtils::Initialize();
    } catch (const xercesc::XMLException&) {
        throw StateError(unit, __LINE__, "XML parser initialization failed!");
    }
    started.store(true, std::memory_order_release);
}

}  // namespace vek
