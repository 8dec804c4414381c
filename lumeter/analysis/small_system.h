// Small dense linear systems and the terms of low-order surfaces, shared by
// the stages of marker refinement.
#pragma once

namespace marker_detail {

// Solves a x = b for a small dense system (n x n, row-major) by Gaussian
// elimination with partial pivoting; x replaces b. False when it is
// singular.
bool solve_small(double* a, double* b, int n);

// The terms 1, u, v, u^2, v^2, u v of a quadratic surface at (u, v).
inline void quadratic_terms(double u, double v, double* t) {
    t[0] = 1;
    t[1] = u;
    t[2] = v;
    t[3] = u * u;
    t[4] = v * v;
    t[5] = u * v;
}

}  // namespace marker_detail
