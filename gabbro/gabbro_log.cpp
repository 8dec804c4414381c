#include "gabbro_log.h"

#include <charconv>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "fork_hold.h"
#include "log_access.h"
#include "registry.h"

namespace vek {
namespace {

// Records are handed out from a pool, so a thread writing a record never
// blocks another; the pool only grows to the number of records written at
// once.
class live_log final : public log_sink {
public:
    log_record* acquire() override {
        std::lock_guard<std::mutex> lock(mutex_);
        log_record* record;
        if (free_.empty()) {
            owned_.push_back(std::make_unique<log_record>());
            record = owned_.back().get();
        } else {
            record = free_.back();
            free_.pop_back();
        }
        record->reset();
        return record;
    }

    void submit(log_record* record) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (record->level <= stderr_level_) {
            std::fprintf(stderr, "%s%s\n", log_level_letter(record->level), record->text);
        }
        history_.push_back({++seq_, record->level, std::string(record->text, static_cast<size_t>(record->length))});
        while (history_.size() > log_history_size) history_.pop_front();
        if (callback_) callback_(user_, record);
        free_.push_back(record);
    }

    void set_threshold(int level) override {
        std::lock_guard<std::mutex> lock(mutex_);
        stderr_level_ = level;
    }
    int threshold() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stderr_level_;
    }
    void flush() override { std::fflush(stderr); }
    void set_callback(log_callback callback, void* user) override {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
        user_ = user;
    }
    void open(const char*, bool) override {}
    void set_deferred(bool) override {}
    void set_immediate(bool) override {}

    std::vector<log_entry> history() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {history_.begin(), history_.end()};
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        history_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<log_record>> owned_;
    std::vector<log_record*> free_;
    std::deque<log_entry> history_;
    unsigned long long seq_ = 0;
    int stderr_level_ = log_critical;
    log_callback callback_ = nullptr;
    void* user_ = nullptr;
    // The child's pool and history are never half changed.
    fork_hold<std::mutex> fork_hold_{mutex_};
};

live_log& the_log() {
    // Never destroyed: static destructors of other units may still log.
    static live_log* log = new live_log;
    return *log;
}

// The log and its fork hold are made while the library loads: a fork
// while another thread was still making them would leave the child waiting
// for good on the half-made static.
[[maybe_unused]] const live_log& log_at_load = the_log();

}  // namespace

std::vector<log_entry> log_history() { return the_log().history(); }
void clear_log_history() { the_log().clear(); }
void set_log_stderr_level(int level) { the_log().set_threshold(level); }
int log_stderr_level() { return the_log().threshold(); }

void load_log_settings() {
    const std::string text = reg_get_string("log", "stderr_level", "");
    int level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) set_log_stderr_level(level);
}

}  // namespace vek

log_access get_log() {
    vek::live_log& log = vek::the_log();
    return log_access(log.acquire(), &log);
}
