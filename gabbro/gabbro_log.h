// The live process log behind get_log(): every committed record is kept in a
// ring of the most recent records (which tests and diagnostics read) and
// written to standard error when its level is at or below a threshold.
// Safe to use from several threads.
#pragma once

#include <string>
#include <vector>

namespace vek {

struct log_entry {
    unsigned long long seq;  // 1 for the first record of the process, then counting up
    int level;               // 0 fatal ... 5 debug
    std::string text;        // the record's text, at most 500 characters
};

// The most recent committed records, oldest first (at most log_history_size).
constexpr size_t log_history_size = 1024;
std::vector<log_entry> log_history();
void clear_log_history();

// Records whose level is at most this are also written to standard error,
// with their level letter. The program sets it from its settings; default 1.
void set_log_stderr_level(int level);
int log_stderr_level();

// Takes the standard-error threshold from the settings (key "log", value
// "stderr_level", a decimal level); a missing or unreadable value keeps the
// threshold as it is.
void load_log_settings();

}  // namespace vek
