// Runs a piece of a test under a locale whose decimal separator is a comma,
// so the tests can show that file texts do not depend on the user's locale.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

namespace lumeter_test {

// Sets the C and the C++ global locale to a comma-decimal locale for its
// lifetime; available() is false when the system has none installed.
class comma_locale {
public:
    comma_locale() : old_global_(std::locale()) {
        const char* old_c = std::setlocale(LC_ALL, nullptr);
        old_c_ = old_c ? old_c : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            try {
                std::locale candidate(name);
                if (std::use_facet<std::numpunct<char>>(candidate).decimal_point() != ',') continue;
                if (!std::setlocale(LC_ALL, name)) continue;
                std::locale::global(candidate);
                name_ = name;
                break;
            } catch (const std::exception&) {
            }
        }
    }
    ~comma_locale() {
        if (name_.empty()) return;
        std::locale::global(old_global_);
        std::setlocale(LC_ALL, old_c_.c_str());
    }
    comma_locale(const comma_locale&) = delete;
    comma_locale& operator=(const comma_locale&) = delete;

    bool available() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    std::locale old_global_;
    std::string old_c_;
    std::string name_;
};

}  // namespace lumeter_test

// Skips the test when no comma-decimal locale is installed.
#define LUMETER_REQUIRE_COMMA_LOCALE(guard)                                                               \
    do {                                                                                                  \
        if (!(guard).available())                                                                         \
            GTEST_SKIP() << "no comma-decimal locale installed (generate de_DE.UTF-8 with locale-gen)"; \
    } while (0)
