// Sub-pixel displacement between two small image windows by the optical-flow
// relation: the difference of the windows at a pixel is close to the
// displacement times the gradient of the first window.
//
// Failures are results, never logged: load_windows returns false for a point
// too close to the edge of the first image, a window without valid pixels or
// a flat window; estimate returns false, with a zero shift, when a pixel of
// the fit reads an invalid one, when fewer than 4 pixels are usable or when
// they do not determine the fit.
#pragma once

#include <vector>

#include "approximation.h"
#include "bitmap_new.h"

class gradient_shift {
public:
    // Unsized: resize must come first.
    gradient_shift();
    gradient_shift(int w, int h);
    // Windows of w x h pixels; an odd size covers 2(w/2) x 2(h/2) pixels of the
    // images, and its last column (row) takes no part in the fit. Every cell
    // starts valid, so that windows prepared directly take part whole.
    void resize(int w, int h);

    // The window centred on (x, y) of a into first, the one centred on
    // (x + dx, y + dy) of b into second, each normalised to zero mean and
    // unit deviation over the cells valid in both windows (invalid cells
    // hold the normalised 0 of their image and never reach the fit).
    bool load_windows(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x, int y, int dx,
                      int dy);
    // shift[0] along x (columns), shift[1] along y (rows): the d for which
    // second(p) ~ first(p + d) + an offset.
    bool estimate(float shift[2]);

    int window_width() const { return w; }
    int window_height() const { return h; }
    // The windows as loaded; writable so that windows can be prepared directly.
    vek::bitmap<float>& first_window() { return first; }
    vek::bitmap<float>& second_window() { return second; }
    // The pixels the last estimate accepted: gradients and differences.
    const std::vector<fit_point>& accepted_gradients() const { return points; }
    const std::vector<double>& accepted_differences() const { return values; }
    // c0 (offset), c1 (shift along x), c2 (shift along y) of the last fit.
    const std::vector<double>& fit_coefficients() const { return coefficients; }

private:
    std::vector<double> values;        // frame difference of each accepted pixel
    std::vector<fit_point> points;     // gradient (gx, gy) of each accepted pixel
    std::vector<double> coefficients;  // c0, c1, c2
    int w = 0;
    int h = 0;
    vek::bitmap<float> first;   // normalised window of the first image
    vek::bitmap<float> second;  // normalised window of the second image
    // Row by row, what each window cell holds: 1 a valid pixel, 0 an invalid
    // one, 2 a cell an odd size leaves uncovered. An invalid cell is no value
    // at all: a difference or gradient that reads one would put an edge into
    // the fit that the images do not have.
    std::vector<unsigned char> valid_first;
    std::vector<unsigned char> valid_second;
};
