/*
 * Checks solve_small, which takes a row-major n-by-n matrix and a right-hand side and, when it
 * returns true, leaves the answer in the right-hand side's array. Each solvable case builds b from
 * a known x and expects x back within 1e-9. Hand-picked cases cover zero or tiny first pivots and
 * permuted rows, and random diagonally dominant systems cover sizes 2, 6, 10 and 38. Singular
 * matrices must make it return false.
 */
#include "small_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace marker_detail;

// a holds n*n entries and x holds n; nothing checks these sizes, so a mismatch reads past the
// vectors.
struct system_case {
    const char* name;
    int n;
    std::vector<double> a;  // row-major
    std::vector<double> x;  // the answer
};

// Lets gtest name a failing case by its name instead of dumping the vectors' bytes.
void PrintTo(const system_case& c, std::ostream* os) { *os << c.name; }

class SmallSystem : public ::testing::TestWithParam<system_case> {};

// b is made from the known answer; the solve gives that answer back, also
// where the first pivot is 0 or far smaller than a later row's.
TEST_P(SmallSystem, SolvesAKnownSystem) {
    const system_case& c = GetParam();
    // solve_small is given writable pointers, so the case's own matrix is copied first. b starts
    // at zero because the loop below adds up a times x into it.
    std::vector<double> a = c.a, b(static_cast<std::size_t>(c.n), 0.0);
    for (int r = 0; r < c.n; ++r)
        for (int k = 0; k < c.n; ++k)
            b[static_cast<std::size_t>(r)] +=
                c.a[static_cast<std::size_t>(r * c.n + k)] * c.x[static_cast<std::size_t>(k)];
    // ASSERT stops the test here, so a refused solve never leads to reading b as an answer.
    ASSERT_TRUE(solve_small(a.data(), b.data(), c.n));
    for (int k = 0; k < c.n; ++k)
        EXPECT_NEAR(b[static_cast<std::size_t>(k)], c.x[static_cast<std::size_t>(k)], 1e-9) << "x" << k;
}

// In tiny_first_pivot, b is (1e-14 + 2, 3) for x = (1, 2). Taking the 1e-14 row as pivot would
// scale by 1e14, so only a solve that exchanges rows gets x back within 1e-9.
INSTANTIATE_TEST_SUITE_P(
    Systems, SmallSystem,
    ::testing::Values(system_case{"one", 1, {4}, {-2.5}},
                      system_case{"diagonal", 3, {2, 0, 0, 0, -5, 0, 0, 0, 0.25}, {1, 2, 3}},
                      system_case{"zero_first_pivot", 3, {0, 1, 2, 1, 0, 3, 4, -3, 8}, {1, -1, 0.5}},
                      system_case{"tiny_first_pivot", 2, {1e-14, 1, 1, 1}, {1, 2}},
                      system_case{"permuted", 4, {0, 0, 0, 3, 0, 0, 2, 0, 0, 7, 0, 0, 1, 0, 0, 0}, {4, -3, 2, 1}},
                      system_case{"symmetric_normal", 3, {10, 2, 1, 2, 8, 0.5, 1, 0.5, 6}, {0.1, -0.2, 0.3}}),
    [](const ::testing::TestParamInfo<system_case>& info) { return std::string(info.param.name); });

// Random well-conditioned systems of the sizes the refinement solves (the
// surfaces of 6 and 10 terms, bells of a group of 8 over a background).
TEST(SmallSystemRandom, SolvesDiagonallyDominantSystems) {
    // The fixed seed 11 makes every run draw the same systems.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const int n : {2, 6, 10, 38}) {
        SCOPED_TRACE(n);
        std::vector<double> a(static_cast<std::size_t>(n * n)), x(static_cast<std::size_t>(n)),
            b(static_cast<std::size_t>(n), 0.0);
        for (double& v : a) v = u(random);
        // The off-diagonal entries lie in (-1, 1), so each row's n-1 of them sum below n-1 in
        // size. The diagonal, raised by n, is above n-1, so every matrix is strictly diagonally
        // dominant and therefore solvable.
        for (int r = 0; r < n; ++r) a[static_cast<std::size_t>(r * n + r)] += n;
        for (double& v : x) v = 100 * u(random);
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < n; ++k)
                b[static_cast<std::size_t>(r)] +=
                    a[static_cast<std::size_t>(r * n + k)] * x[static_cast<std::size_t>(k)];
        ASSERT_TRUE(solve_small(a.data(), b.data(), n));
        for (int k = 0; k < n; ++k) EXPECT_NEAR(b[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(k)], 1e-9);
    }
}

struct singular_case {
    const char* name;
    int n;
    std::vector<double> a;
};

void PrintTo(const singular_case& c, std::ostream* os) { *os << c.name; }

class SmallSystemSingular : public ::testing::TestWithParam<singular_case> {};

// A system with no single answer is refused, not answered with infinities.
TEST_P(SmallSystemSingular, IsRefused) {
    const singular_case& c = GetParam();
    // With a singular matrix, b of all ones has either no answer or many, and either way the solve
    // must return false.
    std::vector<double> a = c.a, b(static_cast<std::size_t>(c.n), 1.0);
    EXPECT_FALSE(solve_small(a.data(), b.data(), c.n));
}

// Each matrix is singular. For example, in sum_of_rows the third row (1, 3, 3) is (1, 2, 0) + (0,
// 1, 3), and in rank_one every row is a multiple of (1, 2, 3, 4).
INSTANTIATE_TEST_SUITE_P(
    Systems, SmallSystemSingular,
    ::testing::Values(singular_case{"zero", 1, {0}}, singular_case{"all_zero", 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      singular_case{"zero_row", 3, {1, 2, 3, 0, 0, 0, 4, 5, 6}},
                      singular_case{"zero_column", 3, {1, 0, 3, 2, 0, 5, 4, 0, 6}},
                      singular_case{"equal_rows", 3, {1, 2, 3, 1, 2, 3, 0, 1, 1}},
                      singular_case{"multiple_rows", 3, {1, 2, 3, 2, 4, 6, 1, 0, 1}},
                      singular_case{"sum_of_rows", 3, {1, 2, 0, 0, 1, 3, 1, 3, 3}},
                      singular_case{"rank_one", 4, {4, 8, 12, 16, 2, 4, 6, 8, 1, 2, 3, 4, -1, -2, -3, -4}}),
    [](const ::testing::TestParamInfo<singular_case>& info) { return std::string(info.param.name); });

}  // namespace
