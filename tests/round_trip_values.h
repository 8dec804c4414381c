// Numbers that a text file must carry exactly: written and read back, each
// must come back with the very same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace lumeter_test {

// The ends of the range, the least subnormal and the least normal, a negative
// zero, values that need 17 significant digits, and random ones from a fixed
// seed: finite random bit patterns (every exponent, subnormals included) and
// random values of everyday size.
inline std::vector<double> round_trip_doubles(int random_count = 300) {
    using limits = std::numeric_limits<double>;
    std::vector<double> values = {limits::max(),
                                  -limits::max(),
                                  limits::denorm_min(),
                                  -limits::denorm_min(),
                                  limits::min(),
                                  -0.0,
                                  0.0,
                                  0.1 + 0.2,
                                  1.0 / 3.0,
                                  2.0 / 3.0,
                                  -1e-300,
                                  123456789012345678.0,
                                  9007199254740993.0,
                                  5e-324 * 3,
                                  std::nextafter(1.0, 2.0)};
    std::mt19937_64 random(20261213);
    while (static_cast<int>(values.size()) < random_count / 2) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    std::uniform_real_distribution<double> everyday(-1e6, 1e6);
    while (static_cast<int>(values.size()) < random_count) values.push_back(everyday(random));
    return values;
}

// The same as round_trip_doubles for floats.
inline std::vector<float> round_trip_floats(int random_count = 300) {
    using limits = std::numeric_limits<float>;
    std::vector<float> values = {limits::max(), -limits::max(), limits::denorm_min(), limits::min(), -0.0f,
                                 1.0f / 3.0f,   0.1f,           16777217.0f,          3.4e38f};
    std::mt19937 random(20261213);
    while (static_cast<int>(values.size()) < random_count) {
        const std::uint32_t bits = random();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    return values;
}

// Equal bit for bit: tells -0 from 0.
template <class T>
bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace lumeter_test
