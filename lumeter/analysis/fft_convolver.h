// Correlation of two image windows through two-dimensional FFTs.
//
// Each w x h window is copied (optionally normalised to zero mean and unit
// deviation) into the top-left quarter of a zero-padded complex buffer of
// 2w x 2h cells, so that the circular correlation of the buffers equals the
// linear correlation of the windows for every shift smaller than the window.
// The product of the spectra may be normalised to unit magnitude (phase
// correlation) and its lowest frequencies removed before the inverse
// transform; copy_centred takes the real part with the zero shift in the
// middle.
//
// Errors: a transform that cannot be planned raises vek::SystemError
// "FFT error!" (unit fft_convolver, line 70) whose code is the status (see
// fft_status), after a level-1 log record. Windows that do not fit in their
// source and output bitmaps smaller than w x h raise vek::IndexError before
// anything is read or written. Unusable windows (no valid pixel, or all
// pixels equal when normalising) are results, not errors: the functions
// that take them return false.
//
// Transforms are single precision, out of place, unscaled, row-major. Plans
// are shared per size by every convolver in the process; the planner runs
// under one mutex, so convolvers may live on different threads (one
// convolver per thread).
#pragma once

#include <complex>
#include <memory>

#include "bitmap_new.h"

namespace fft_sites {
constexpr const char* unit = "fft_convolver";
constexpr int line_status = 70;
constexpr const char* error_text = "FFT error!";
}  // namespace fft_sites

// Statuses of the transform calls; 0 is success. Codes below 100 form the
// predefined error class and have a text (fft_status_message).
enum fft_status : int {
    fft_ok = 0,
    fft_bad_length = 1,      // a window dimension below 1 or too large
    fft_no_memory = 2,       // the buffers could not be allocated
    fft_plan_failed = 3,     // the planner returned no plan
    fft_not_planned = 4,     // a transform asked of an unplanned convolver
};

// Windows of this deviation or less count as flat: normalising them would
// divide by (nearly) zero, so they match nothing.
constexpr double flat_deviation = 1.1920928955078125e-6;

// Mean and population deviation of the valid pixels of a window.
struct window_moments {
    double mean = 0;
    double deviation = 0;
    long long count = 0;  // valid pixels
    bool flat = true;     // no valid pixel, or a deviation below flat_deviation (NaN included)
};

// From the sums of (v - shift) and (v - shift)^2 over count pixels; shift,
// any value near the pixels' (the first pixel's), keeps the sums free of
// cancellation.
window_moments make_moments(double sum, double sum_sq, long long count, double shift);

// Reads the window of 2(w/2) x 2(h/2) pixels of image whose centre is (x, y):
// rows y - h/2 .. y + h/2 - 1, columns x - w/2 .. x + w/2 - 1. Each pixel
// inside the image and not background is handed to put(row, column, value),
// row and column counted in the window; the result describes those pixels.
template <class Put>
window_moments read_local_window(const vek::arrayWithBkgr<float>& image, int x, int y, int w, int h, Put put) {
    image.check_mask(__LINE__);
    const int hw = w / 2;
    const int hh = h / 2;
    double sum = 0, sum_sq = 0, shift = 0;
    long long count = 0;
    for (int r = -hh; r < hh; ++r) {
        for (int c = -hw; c < hw; ++c) {
            if (!image.is_valid(x + c, y + r)) continue;
            const float v = image.values.get(x + c, y + r);
            put(hh + r, hw + c, v);
            if (count == 0) shift = v;
            const double d = v - shift;
            sum += d;
            sum_sq += d * d;
            ++count;
        }
    }
    return make_moments(sum, sum_sq, count, shift);
}

class fft_convolver {
public:
    using cell = std::complex<float>;  // real part, then imaginary part
    using cell_bitmap = vek::bitmap<cell>;

    // Unplanned: resize must come before any other operation.
    fft_convolver();
    // Planned for windows of w x h.
    fft_convolver(int w, int h);
    ~fft_convolver();
    fft_convolver(const fft_convolver&) = delete;
    fft_convolver& operator=(const fft_convolver&) = delete;

    // Releases the plan, stores the size and plans again.
    void resize(int w, int h);
    // (Re)creates the four buffers at 2w x 2h and takes the transforms for
    // that size.
    void plan();
    // Gives the transforms back; the convolver is unplanned.
    void release_descriptor();
    bool is_planned() const { return planned; }
    int window_width() const { return w; }
    int window_height() const { return h; }

    // Status check: 0 returns; anything else is logged (level 1) and thrown
    // as vek::SystemError with the status as code.
    static void check_dfti_status(int status);
    // Text of a status of the predefined class (empty for any other).
    static const char* fft_status_message(int status);

    // Zeroes the buffer and copies the w x h window of source at (x0, y0)
    // (column, row) into its top-left quarter as real parts. With normalise
    // the window becomes (v - mean) / deviation; a flat window becomes 0 and
    // the result is false.
    bool fill_window(cell_bitmap& buffer, const vek::bitmap<float>& source, int x0, int y0, bool normalise);
    // The same, copying only pixels whose background byte is 0 (the others
    // stay 0); with normalise, mean and deviation come from the valid pixels
    // and only they are normalised. False (and a zeroed quarter) with
    // normalise when the window has no valid pixel or is flat.
    bool fill_window_masked(cell_bitmap& buffer, const vek::bitmap<float>& values,
                            const vek::bitmap<unsigned char>& background, int x0, int y0, bool normalise);

    // Correlation of buffer1 with buffer2 into buffer1: r(t) = sum over x of
    // a(x) * b(x + t), t modulo the padded size. Spectrum cells (i, j) with
    // i, j <= cut, or i >= 2h - cut and j >= 2w - cut, are removed first.
    void cross_correlate(int cut);
    // The same with every product cell normalised to unit magnitude (cells of
    // magnitude 1e-10 or less become 0).
    void phase_correlate(int cut);
    bool correlate(int cut, bool phase);
    // out(i, j) = real part of the buffer cell at the shift (j - w/2, i - h/2),
    // for the w x h cells of out's top-left corner.
    void copy_centred(vek::bitmap<float>& out, const cell_bitmap& buffer) const;

    // Complete operations on the windows at (0, 0) of a and b (each at least
    // w x h), the centred result in out. low_cut removes the spectrum cells of
    // cut 2. False when a normalised window is flat: out is then all 0. Only
    // the real part of the correlation is wanted here, so two real windows
    // go through real-to-complex transforms and buffer1 does not keep the
    // result.
    bool correlation(vek::bitmap<float>& out, const vek::bitmap<float>& a, const vek::bitmap<float>& b,
                     bool low_cut, bool normalise);
    void phase_correlation(vek::bitmap<float>& out, const vek::bitmap<float>& a, const vek::bitmap<float>& b,
                           bool low_cut);
    void phase_correlation_cut(vek::bitmap<float>& out, const vek::bitmap<float>& a, const vek::bitmap<float>& b,
                               int cut);
    // As correlation, the result left in buffer1; false for a flat
    // normalised window (nothing is transformed then).
    bool correlate_images(const vek::bitmap<float>& a, const vek::bitmap<float>& b, int cut, bool phase,
                          bool normalise);
    // The windows at (x0, y0) of two masked images; false as soon as either
    // window is unusable.
    bool correlate_masked(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x0, int y0,
                          int cut, bool phase, bool normalise);
    // Windows centred on (x, y) of a and on (x + dx, y + dy) of b, each
    // normalised over its valid pixels (invalid ones take the window's
    // normalised 0). False, with the buffers untouched, when (x, y) lies
    // within half a window of a's edge; false when a window has no valid
    // pixel or is flat.
    bool load_local_windows(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x, int y,
                            int dx, int dy);

    // Weighted 5 x 5 mean with weights exp(-k (u^2 + v^2)); the two rows and
    // columns along each edge are copied unchanged. destination takes the
    // source's size; it may be the source itself.
    static void smooth5x5(const vek::bitmap<float>& source, vek::bitmap<float>& destination, double k);

    const cell_bitmap& get_buffer1() const { return buffer1; }
    const cell_bitmap& get_buffer2() const { return buffer2; }
    // Writable buffers. Each call makes the convolver forget what it knew of
    // the buffer's contents (real, zero outside the quarter); a reference kept
    // across a later fill of the same buffer must not be written through.
    cell_bitmap& get_buffer1() {
        known1 = buffer_state{};
        return buffer1;
    }
    cell_bitmap& get_buffer2() {
        known2 = buffer_state{};
        return buffer2;
    }

    struct plan_pair;  // the forward and backward transforms of one size

private:
    // Storage of one buffer, aligned for the transforms.
    struct aligned_cells {
        void operator()(cell* p) const;
    };
    using cell_storage = std::unique_ptr<cell[], aligned_cells>;

    // What the convolver knows of a buffer's contents, from its own fills.
    struct buffer_state {
        bool real = false;          // every imaginary part is 0
        bool zero_outside = false;  // every cell outside the top-left quarter is 0
        double energy = 0;          // sum of the squared cells (when real)
    };

    void transform(bool phase, int cut);
    // The real part of the correlation of the two windows packed in buffer1
    // (the first as real parts, the second as imaginary parts times 1 /
    // unpack), through the half spectrum of a real result: the rows
    // copy_centred takes, in its order, two to a row of pairs_storage (real
    // and imaginary parts).
    void transform_packed(bool phase, int cut, float unpack);
    // copy_centred of the result of transform_packed.
    void copy_centred_pairs(vek::bitmap<float>& out) const;
    bool both_windows_real() const;
    // The buffer row that row i of copy_centred's output takes.
    int centred_row(int i) const;
    // Packs buffer2's window into buffer1's imaginary parts (scaled); returns
    // the factor that undoes the scaling.
    float pack_windows();
    // The windows at (0, 0) of a and b, formed as fill_window forms them,
    // packed into buffer1 in one pass (buffer2 is not used); returns the
    // factor that undoes the second window's scaling. usable as fill_window's
    // results.
    float fill_packed(const vek::bitmap<float>& a, const vek::bitmap<float>& b, bool normalise, bool& usable);
    void make_buffer(cell_storage& storage, cell_bitmap& buffer);
    void check_window(const vek::bitmap<float>& source, int x0, int y0) const;
    buffer_state* state_of(const cell_bitmap& buffer);
    // Zeroes buffer outside its quarter unless it is known to be so.
    void clear_outside(cell_bitmap& buffer);

    std::shared_ptr<plan_pair> descriptor;  // shared with convolvers of the same size
    bool planned = false;
    int w = 0;  // window width
    int h = 0;  // window height
    int padded_w = 0;  // 2w: columns of the buffers
    int padded_h = 0;  // 2h: rows of the buffers

    cell_bitmap buffer1;    // first window, later the correlation
    cell_bitmap buffer2;    // second window
    cell_bitmap spectrum1;  // transform of buffer1, then the product
    cell_bitmap spectrum2;  // transform of buffer2 (for two packed windows, their column transforms)
    cell_storage storage1, storage2, storage3, storage4;  // owned by the buffers' views above
    cell_storage half_storage;    // 2h x (w + 1): the half spectrum of a real result
    cell_storage pairs_storage;   // (h + 1) / 2 x 2w: rows of a real result, two to a row
    bool spectrum1_lower_clear = false;  // rows h .. 2h - 1 of spectrum1 are 0
    buffer_state known1, known2;
};
