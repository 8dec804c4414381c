// Checks on the labels of a colour scale, as a reader of the scale relies on
// them wherever the scale is drawn (the bar on screen, the exported picture).
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "VekFunctionBar.h"

namespace scale_test {

// A label read back: its value and the unit of its last digit.
struct read_label {
    bool ok = false;
    long double value = 0;  // wide enough for a label rounded beyond the largest double
    long double unit = 0;
    int significant = 0;  // digits from the first non-zero one to the last one written
};

inline read_label read_text(const QString& text) {
    read_label out;
    const std::string t = text.toStdString();
    const std::size_t e = t.find_first_of("eE");
    const std::string mantissa = t.substr(0, e);
    const int exponent = e == std::string::npos ? 0 : std::stoi(t.substr(e + 1));
    const std::size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    std::string digits;
    for (char ch : mantissa) {
        if (ch >= '0' && ch <= '9') {
            digits += ch;
        } else if (ch != '.' && ch != '-') {
            return out;  // "inf", "nan", anything else
        }
    }
    if (digits.empty()) return out;
    const std::size_t first = digits.find_first_not_of('0');
    out.significant = first == std::string::npos ? 1 : static_cast<int>(digits.size() - first);
    out.value = std::stold(t);
    out.unit = std::pow(10.0L, exponent - decimals);
    out.ok = true;
    return out;
}

// labels as VekFunctionBar::labels gives them for the range [min, max]:
// neighbouring labels differ, each states the value of its place to its
// last digit (the ends: min and max) and carries no digit beyond a float's
// precision. With exact_ends the end labels state the ends themselves.
inline void expect_sound_scale(const std::vector<VekFunctionBar::label>& labels, double min, double max,
                               bool exact_ends) {
    ASSERT_GE(labels.size(), 2u);
    std::vector<QString> column{labels[1].text};  // from the bottom up
    for (std::size_t i = 2; i < labels.size(); ++i) column.push_back(labels[i].text);
    column.push_back(labels[0].text);
    std::string all;
    for (const QString& t : column) all += " " + t.toStdString();
    SCOPED_TRACE("labels" + all);
    const int n = static_cast<int>(column.size());
    const double largest = std::max(std::fabs(min), std::fabs(max));
    for (int j = 0; j < n; ++j) {
        const QString& text = column[static_cast<std::size_t>(j)];
        if (j > 0) {
            EXPECT_NE(column[static_cast<std::size_t>(j - 1)], text);
        }
        const read_label l = read_text(text);
        ASSERT_TRUE(l.ok) << text.toStdString();
        EXPECT_LE(l.significant, 9) << text.toStdString();
        const double t = double(j) / (n - 1);
        const double middle = std::isfinite(max - min) ? min + j * ((max - min) / (n - 1)) : min * (1 - t) + max * t;
        const double place = j == 0 ? min : j == n - 1 ? max : middle;
        EXPECT_LE(std::fabs(l.value - place), 0.5L * l.unit + 1.2e-7L * largest)
            << text.toStdString() << " for " << place;
        if (exact_ends && (j == 0 || j == n - 1)) {
            EXPECT_LE(std::fabs(l.value - place), 1.2e-7L * largest) << text.toStdString() << " for " << place;
        }
    }
}

}  // namespace scale_test
