#include "messages.h"

#include <iostream>
#include <mutex>

#include "fork_hold.h"

namespace vek {
namespace {

void default_inform(const std::string& text) { std::cerr << text << std::endl; }

bool default_ask(const std::string& text) {
    std::cerr << text << " [answered no]" << std::endl;
    return false;
}

struct message_funs {
    std::mutex mutex;
    inform_fun inform = default_inform;
    ask_fun ask = default_ask;
    fork_hold<std::mutex> fork_hold_{mutex};
};

message_funs& funs() {
    static message_funs* f = new message_funs;
    return *f;
}

// Made while the library loads: a fork while another thread was still making
// them would leave the child waiting for good on the half-made static.
[[maybe_unused]] const message_funs& funs_at_load = funs();

}  // namespace

bool message(const std::string& text, bool ask) {
    inform_fun inform;
    ask_fun question;
    {
        std::lock_guard<std::mutex> lock(funs().mutex);
        inform = funs().inform;
        question = funs().ask;
    }
    if (ask) return question(text);
    inform(text);
    return true;
}

void set_custom_message_fun(inform_fun inform, ask_fun ask) {
    std::lock_guard<std::mutex> lock(funs().mutex);
    funs().inform = inform ? std::move(inform) : inform_fun(default_inform);
    funs().ask = ask ? std::move(ask) : ask_fun(default_ask);
}

void set_default_message_fun() { set_custom_message_fun(nullptr, nullptr); }

}  // namespace vek
