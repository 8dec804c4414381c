/*
 * Correlates windows of float images through 2-D FFTs of single-precision complex cells. A
 * convolver sized w x h owns four FFTW-aligned buffers of 2w x 2h cells. It also shares a pair of
 * plans for that padded size, cached by size so that convolvers of equal size plan once. After
 * sizing, the fill functions place each window, optionally normalised, in the top-left quarter of
 * buffer1 and buffer2. transform then leaves the correlation in buffer1, and copy_centred cuts out
 * the w x h lags around zero. Failures raise vek exceptions.
 */
#include "fft_convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "log_access.h"
#include "vek_system_error.h"

// The transforms of one padded size, shared by every convolver of that size.
// FFTW's planner and plan destruction are not thread-safe, so both run under
// planner_mutex(); executing a plan on new arrays is.
struct fft_convolver::plan_pair {
    // Null until planned; the destructor destroys only the plans that are set.
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;

    plan_pair() = default;
    plan_pair(const plan_pair&) = delete;
    plan_pair& operator=(const plan_pair&) = delete;
    ~plan_pair();
};

namespace {

constexpr const char* unit = fft_sites::unit;

// Never destroyed: convolvers with static storage may release their plans
// after the end of main.
std::mutex& planner_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

using plan_key = std::pair<int, int>;  // padded width, padded height
std::map<plan_key, std::weak_ptr<fft_convolver::plan_pair>>& plan_cache() {
    // Holds weak references only, so a plan pair is destroyed as soon as the last convolver of its
    // size releases it. Like the mutex, the map is never destroyed.
    static auto* cache = new std::map<plan_key, std::weak_ptr<fft_convolver::plan_pair>>;
    return *cache;
}

// Relies on cell having the layout of two floats, real part then imaginary part, as fftwf_complex
// has.
fftwf_complex* as_fftw(fft_convolver::cell* p) { return reinterpret_cast<fftwf_complex*>(p); }

// The transforms for W x H cells, made once and shared while anyone holds
// them (FFTW keeps what it measured, so planning the same size again later
// is quick). Returns a status.
int shared_plans(int W, int H, std::shared_ptr<fft_convolver::plan_pair>& out) {
    std::lock_guard<std::mutex> lock(planner_mutex());
    // operator[] adds an empty slot for a new size. lock() yields null when the size was never
    // planned or every holder has released it.
    std::weak_ptr<fft_convolver::plan_pair>& slot = plan_cache()[plan_key(W, H)];
    if (auto existing = slot.lock()) {
        out = std::move(existing);
        return fft_ok;
    }
    // Measuring overwrites the arrays: plan on scratch arrays of the same
    // (FFTW) alignment as the convolvers' buffers.
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n);
    int status = fft_ok;
    auto plans = std::make_shared<fft_convolver::plan_pair>();
    // On a failed allocation no plan is made and the status is fft_no_memory.
    if (!in || !spectrum) {
        status = fft_no_memory;
    } else {
        // Rows first: H rows of W cells each, row-major.
        plans->forward = fftwf_plan_dft_2d(H, W, in, spectrum, FFTW_FORWARD, FFTW_MEASURE);
        plans->backward = fftwf_plan_dft_2d(H, W, spectrum, in, FFTW_BACKWARD, FFTW_MEASURE);
        if (!plans->forward || !plans->backward) status = fft_plan_failed;
    }
    fftwf_free(in);
    fftwf_free(spectrum);
    if (status != fft_ok) {
        // Destroyed here, without a second lock of the planner's mutex.
        if (plans->forward) fftwf_destroy_plan(plans->forward);
        if (plans->backward) fftwf_destroy_plan(plans->backward);
        // Nulling both makes ~plan_pair skip its own lock of planner_mutex(), which this function
        // still holds; locking that std::mutex a second time from the same thread would deadlock.
        plans->forward = plans->backward = nullptr;
        return status;
    }
    // Only a successful pair enters the cache.
    slot = plans;
    out = std::move(plans);
    return fft_ok;
}

// Zeroes every cell of buffer that lies outside its top-left w x h quarter.
void zero_outside_quarter(fft_convolver::cell_bitmap& buffer, int w, int h) {
    const int W = buffer.get_width();
    const int H = buffer.get_height();
    const fft_convolver::cell zero(0.0f, 0.0f);
    // Rows above h keep their first w cells, which the caller overwrites next.
    for (int r = 0; r < h; ++r) std::fill(buffer.row(r) + w, buffer.row(r) + W, zero);
    for (int r = h; r < H; ++r) std::fill(buffer.row(r), buffer.row(r) + W, zero);
}

// Real parts of the valid cells of the quarter become (v - mean) / deviation;
// a flat window becomes all 0.
template <class Valid>
void normalise_quarter(fft_convolver::cell_bitmap& buffer, int w, int h, const window_moments& m, Valid valid) {
    const float mean = static_cast<float>(m.mean);
    // A flat window gets a zero factor, so a zero deviation is never divided by.
    const float inv = m.flat ? 0.0f : static_cast<float>(1.0 / m.deviation);
    for (int i = 0; i < h; ++i) {
        fft_convolver::cell* row = buffer.row(i);
        for (int j = 0; j < w; ++j) {
            // Rejected cells keep their current value; the masked fill has already set them to 0.
            if (!valid(i, j)) continue;
            row[j] = fft_convolver::cell(m.flat ? 0.0f : (row[j].real() - mean) * inv, 0.0f);
        }
    }
}

// One product cell after the cut, the scaling and the phase normalisation.
inline fft_convolver::cell finish_product(float re, float im, bool removed, float scale, bool phase) {
    // Removed frequencies are zeroed before any scaling or phase step.
    if (removed) return fft_convolver::cell(0.0f, 0.0f);
    // scale is 1/(W*H). FFTW's backward transform is unnormalised, and this factor makes the round
    // trip return values on the input's scale.
    re *= scale;
    im *= scale;
    if (phase) {
        const double m = std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im);
        // Phase correlation keeps only the unit phase. A magnitude of at most 1e-10, or NaN, gives
        // 0 instead of a division by almost nothing.
        if (!(m > 1e-10)) return fft_convolver::cell(0.0f, 0.0f);
        re = static_cast<float>(re / m);
        im = static_cast<float>(im / m);
    }
    return fft_convolver::cell(re, im);
}

}  // namespace

window_moments make_moments(long double sum, long double sum_sq, long long count) {
    window_moments m;
    m.count = count;
    // With no cells, the result carries the count and the defaults of window_moments, so callers
    // test count before using the other fields.
    if (count <= 0) return m;
    const long double mean = sum / count;
    // Variance is computed as E[v²] − mean² in long double. Example: values 1, 2, 3 give sum 6,
    // sum_sq 14, mean 2, variance 14/3 − 4 ≈ 0.667 and deviation ≈ 0.816. A negative variance from
    // rounding gives deviation 0.
    const long double variance = sum_sq / count - mean * mean;
    m.mean = static_cast<double>(mean);
    m.deviation = variance > 0 ? static_cast<double>(std::sqrt(variance)) : 0.0;
    // The test is written as !(>=) so that a NaN deviation also counts as flat, as does a
    // non-finite mean.
    m.flat = !(m.deviation >= flat_deviation) || !std::isfinite(m.mean);
    return m;
}

fft_convolver::plan_pair::~plan_pair() {
    // A pair that never received a plan skips the planner's lock.
    if (!forward && !backward) return;
    std::lock_guard<std::mutex> lock(planner_mutex());
    if (forward) fftwf_destroy_plan(forward);
    if (backward) fftwf_destroy_plan(backward);
}

// Frees buffers that come from fftwf_alloc_complex.
void fft_convolver::aligned_cells::operator()(cell* p) const { fftwf_free(p); }

fft_convolver::fft_convolver() = default;

fft_convolver::fft_convolver(int w_, int h_) : w(w_), h(h_) { plan(); }

fft_convolver::~fft_convolver() = default;

void fft_convolver::resize(int w_, int h_) {
    // The plans for the old size are released before the new size is planned.
    release_descriptor();
    w = w_;
    h = h_;
    plan();
}

void fft_convolver::release_descriptor() {
    descriptor.reset();
    planned = false;
}

void fft_convolver::make_buffer(cell_storage& storage, cell_bitmap& buffer) {
    // The bitmap view is dropped before its storage is freed, and is then rebuilt over the new
    // cells.
    buffer.release();
    storage.reset();
    const std::size_t n = static_cast<std::size_t>(padded_w) * static_cast<std::size_t>(padded_h);
    storage.reset(reinterpret_cast<cell*>(fftwf_alloc_complex(n)));
    // check_status throws here, so the fill below never sees a null pointer.
    if (!storage) check_status(fft_no_memory);
    std::fill_n(storage.get(), n, cell(0.0f, 0.0f));
    buffer.create(vek::size2d(padded_w, padded_h), storage.get(), false);
}

void fft_convolver::plan() {
    release_descriptor();
    // Both dimensions of the padded buffers must fit an int, and so must
    // their product (FFTW's lengths and our indices).
    const long long cells = 4LL * w * h;
    // Example: w = h = 30000 gives 3.6e9 cells, which is above INT_MAX, so fft_bad_length is
    // raised before any allocation.
    if (w < 1 || h < 1 || w > INT_MAX / 2 || h > INT_MAX / 2 || cells > INT_MAX) check_status(fft_bad_length);
    padded_w = 2 * w;
    padded_h = 2 * h;
    make_buffer(storage1, buffer1);
    make_buffer(storage2, buffer2);
    make_buffer(storage3, spectrum1);
    make_buffer(storage4, spectrum2);
    // If any step throws, planned stays false, so a later transform raises fft_not_planned.
    check_status(shared_plans(padded_w, padded_h, descriptor));
    planned = true;
}

const char* fft_convolver::fft_status_message(int status) {
    switch (status) {
        case fft_bad_length:
            return "Inconsistent transform length";
        case fft_no_memory:
            return "Memory allocation failed";
        case fft_plan_failed:
            return "The transform could not be planned";
        case fft_not_planned:
            return "The transform has not been planned";
        default:
            // An unknown status gives an empty text, and check_status logs a generic line for it.
            return "";
    }
}

void fft_convolver::check_status(int status) {
    if (status == fft_ok) return;
    {
        log_access log = get_log();
        log.set_level(log_critical);
        const char* text = fft_status_message(status);
        if (*text) {
            log.put("FFT error message =");
            log.put(text);
        } else {
            log.put("FFT Error Status is not a member of Predefined Error Class");
        }
    }
    throw vek::SystemError(unit, fft_sites::line_status, fft_sites::error_text, status);
}

void fft_convolver::check_window(const vek::bitmap<float>& source, int x0, int y0) const {
    // The window's top-left corner must leave w x h cells inside source. For example, a source 100
    // cells wide with w = 32 allows x0 from 0 to 68.
    if (x0 < 0 || y0 < 0 || x0 > source.get_width() - w || y0 > source.get_height() - h) {
        throw vek::IndexError(unit, __LINE__, "Index error!");
    }
}

bool fft_convolver::fill_window(cell_bitmap& buffer, const vek::bitmap<float>& source, int x0, int y0,
                                bool normalise) {
    // The buffer is 2w x 2h, so qw = w and qh = h.
    const int qw = buffer.get_width() / 2;
    const int qh = buffer.get_height() / 2;
    if (x0 < 0 || y0 < 0 || x0 > source.get_width() - qw || y0 > source.get_height() - qh) {
        throw vek::IndexError(unit, __LINE__, "Index error!");
    }
    // Zero padding to twice the window size makes the FFT's circular correlation equal the linear
    // one for every lag smaller than the window, with no wrap-around.
    zero_outside_quarter(buffer, qw, qh);
    long double sum = 0, sum_sq = 0;
    for (int i = 0; i < qh; ++i) {
        const float* src = source.row(y0 + i) + x0;
        cell* dst = buffer.row(i);
        for (int j = 0; j < qw; ++j) {
            const float v = src[j];
            dst[j] = cell(v, 0.0f);
            sum += v;
            sum_sq += static_cast<long double>(v) * v;
        }
    }
    // Without normalisation every window counts as usable.
    if (!normalise) return true;
    const window_moments m = make_moments(sum, sum_sq, static_cast<long long>(qw) * qh);
    normalise_quarter(buffer, qw, qh, m, [](int, int) { return true; });
    // Returns false for a flat window, which the caller treats as unusable.
    return !m.flat;
}

bool fft_convolver::fill_window_masked(cell_bitmap& buffer, const vek::bitmap<float>& values,
                                       const vek::bitmap<unsigned char>& background, int x0, int y0,
                                       bool normalise) {
    // The mask is read at the same offsets as the values, so both bitmaps must have the same
    // dimensions.
    if (values.size() != background.size()) {
        throw vek::DimError(unit, __LINE__, vek::bitmap_new_sites::dim_text);
    }
    const int qw = buffer.get_width() / 2;
    const int qh = buffer.get_height() / 2;
    if (x0 < 0 || y0 < 0 || x0 > values.get_width() - qw || y0 > values.get_height() - qh) {
        throw vek::IndexError(unit, __LINE__, "Index error!");
    }
    zero_outside_quarter(buffer, qw, qh);
    long double sum = 0, sum_sq = 0;
    long long count = 0;
    for (int i = 0; i < qh; ++i) {
        const float* src = values.row(y0 + i) + x0;
        const unsigned char* mask = background.row(y0 + i) + x0;
        cell* dst = buffer.row(i);
        for (int j = 0; j < qw; ++j) {
            // A non-zero mask marks background. The cell stays 0 and is left out of the moments,
            // so the mean and deviation cover only the measured cells.
            if (mask[j] != 0) {
                dst[j] = cell(0.0f, 0.0f);
                continue;
            }
            const float v = src[j];
            dst[j] = cell(v, 0.0f);
            sum += v;
            sum_sq += static_cast<long double>(v) * v;
            ++count;
        }
    }
    if (!normalise) return true;
    const window_moments m = make_moments(sum, sum_sq, count);
    normalise_quarter(buffer, qw, qh, m,
                      [&](int i, int j) { return background.get(x0 + j, y0 + i) == 0; });
    return !m.flat;
}

void fft_convolver::cross_correlate(int cut) { transform(false, cut); }

void fft_convolver::phase_correlate(int cut) { transform(true, cut); }

bool fft_convolver::correlate(int cut, bool phase) {
    transform(phase, cut);
    return true;
}

void fft_convolver::transform(bool phase, int cut) {
    if (!planned) check_status(fft_not_planned);
    const int W = padded_w;
    const int H = padded_h;
    const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    cell* b1 = buffer1.get_data();
    cell* b2 = buffer2.get_data();
    cell* s1 = spectrum1.get_data();
    cell* s2 = spectrum2.get_data();
    const float scale = static_cast<float>(1.0 / (static_cast<double>(W) * H));
    // Removes the low-frequency corners. With cut = 2 these are the cells with i, j ≤ 2 and those
    // with i ≥ H−2 and j ≥ W−2. With cut = 0 only the zero-frequency cell (0,0) is removed.
    auto removed = [&](int i, int j) { return (i <= cut && j <= cut) || (i >= H - cut && j >= W - cut); };

    // Two real windows (the usual case) share one forward transform: the
    // second rides in the imaginary part, scaled by a power of two to the
    // first's energy so that neither drowns in the other's rounding.
    bool real = true;
    double e1 = 0, e2 = 0;
    // The scan stops at the first non-zero imaginary part. The energies are needed only on the
    // real path, where the loop always runs to the end.
    for (std::size_t k = 0; k < n; ++k) {
        if (b1[k].imag() != 0.0f || b2[k].imag() != 0.0f) {
            real = false;
            break;
        }
        e1 += static_cast<double>(b1[k].real()) * b1[k].real();
        e2 += static_cast<double>(b2[k].real()) * b2[k].real();
    }

    if (real) {
        int exponent = 0;
        if (e1 > 0 && e2 > 0) {
            // exponent is half the log2 of the energy ratio, rounded, which matches the second
            // window's energy to the first's. Example: e1 = 1024 and e2 = 4 give log2 256 = 8,
            // exponent 4 and up = 16, and 16² × 4 = 1024. If either window's energy is zero,
            // exponent stays 0.
            exponent = std::clamp(static_cast<int>(std::lround(0.5 * std::log2(e1 / e2))), -60, 60);
        }
        const float up = std::ldexp(1.0f, exponent);
        const float down = std::ldexp(1.0f, -exponent);
        // The first window goes into the real parts and the scaled second window into the
        // imaginary parts of buffer1; buffer2 is only read.
        for (std::size_t k = 0; k < n; ++k) b1[k] = cell(b1[k].real(), b2[k].real() * up);
        fftwf_execute_dft(descriptor->forward, as_fftw(b1), as_fftw(s1));
        for (int i = 0; i < H; ++i) {
            // mi and mj index the frequencies −i and −j, taken modulo H and W.
            const int mi = i == 0 ? 0 : H - i;
            for (int j = 0; j < W; ++j) {
                const int mj = j == 0 ? 0 : W - j;
                const std::size_t k = static_cast<std::size_t>(i) * W + j;
                const std::size_t km = static_cast<std::size_t>(mi) * W + mj;
                // Each mirror pair is handled once, from its lower index. Self-mirrored cells such
                // as (0,0) and (H/2,W/2) have km == k.
                if (km < k) continue;  // done with its mirror
                // A = (Z(k) + conj Z(-k)) / 2, B = (Z(k) - conj Z(-k)) / 2i.
                const cell z = s1[k];
                const cell zm = s1[km];
                const float ar = 0.5f * (z.real() + zm.real());
                const float ai = 0.5f * (z.imag() - zm.imag());
                // down undoes the scaling by up.
                const float br = 0.5f * (z.imag() + zm.imag()) * down;
                const float bi = -0.5f * (z.real() - zm.real()) * down;
                // P = conj(A) B; at the mirror cell, conj(P).
                const float pr = ar * br + ai * bi;
                const float pi = ar * bi - ai * br;
                // spectrum2 receives the second window's spectrum, as the complex path also leaves
                // it.
                s2[k] = cell(br, bi);
                s1[k] = finish_product(pr, pi, removed(i, j), scale, phase);
                if (km != k) {
                    // A real window's spectrum is Hermitian, B(−k) = conj B(k), so the mirror cell
                    // needs no second unpacking.
                    s2[km] = cell(br, -bi);
                    s1[km] = finish_product(pr, -pi, removed(mi, mj), scale, phase);
                }
            }
        }
    } else {
        fftwf_execute_dft(descriptor->forward, as_fftw(b1), as_fftw(s1));
        fftwf_execute_dft(descriptor->forward, as_fftw(b2), as_fftw(s2));
        for (int i = 0; i < H; ++i) {
            for (int j = 0; j < W; ++j) {
                const std::size_t k = static_cast<std::size_t>(i) * W + j;
                const float a = s1[k].real(), b = s1[k].imag();
                const float c = s2[k].real(), d = s2[k].imag();
                // conj(s1)·s2, the same product as on the real path.
                s1[k] = finish_product(a * c + b * d, a * d - b * c, removed(i, j), scale, phase);
            }
        }
    }
    // The correlation overwrites buffer1.
    fftwf_execute_dft(descriptor->backward, as_fftw(s1), as_fftw(b1));
}

void fft_convolver::copy_centred(vek::bitmap<float>& out, const cell_bitmap& buffer) const {
    const int W = buffer.get_width();
    const int H = buffer.get_height();
    // out must hold at least w x h cells, half the buffer in each direction.
    if (out.get_width() < W / 2 || out.get_height() < H / 2) throw vek::IndexError(unit, __LINE__, "Index error!");
    for (int i = 0; i < H / 2; ++i) {
        // Reading starts three quarters into the buffer so that lags run from −w/2 upward. For
        // example, W = 8 (w = 4) reads columns 6, 7, 0, 1, which are lags −2, −1, 0, +1, and zero
        // lag lands in column 2.
        const cell* src = buffer.row((H / 2 + H / 4 + i) % H);
        float* dst = out.row(i);
        for (int j = 0; j < W / 2; ++j) dst[j] = src[(W / 2 + W / 4 + j) % W].real();
    }
}

bool fft_convolver::correlate_images(const vek::bitmap<float>& a, const vek::bitmap<float>& b, int cut, bool phase,
                                     bool normalise) {
    if (!planned) check_status(fft_not_planned);
    // Both images must be at least w x h; their top-left w x h windows are compared.
    check_window(a, 0, 0);
    check_window(b, 0, 0);
    const bool usable_a = fill_window(buffer1, a, 0, 0, normalise);
    const bool usable_b = fill_window(buffer2, b, 0, 0, normalise);
    // A flat window stops the call before any transform runs.
    if (!usable_a || !usable_b) return false;
    return correlate(cut, phase);
}

bool fft_convolver::correlation(vek::bitmap<float>& out, const vek::bitmap<float>& a, const vek::bitmap<float>& b,
                                bool low_cut, bool normalise) {
    if (out.get_width() < w || out.get_height() < h) throw vek::IndexError(unit, __LINE__, "Index error!");
    // low_cut removes the frequencies up to 2 in each corner (cut = 2).
    if (!correlate_images(a, b, low_cut ? 2 : 0, false, normalise)) {
        // Unusable windows leave a zeroed w x h result.
        for (int i = 0; i < h; ++i) std::fill_n(out.row(i), w, 0.0f);
        return false;
    }
    copy_centred(out, buffer1);
    return true;
}

void fft_convolver::phase_correlation(vek::bitmap<float>& out, const vek::bitmap<float>& a,
                                      const vek::bitmap<float>& b, bool low_cut) {
    phase_correlation_cut(out, a, b, low_cut ? 2 : 0);
}

void fft_convolver::phase_correlation_cut(vek::bitmap<float>& out, const vek::bitmap<float>& a,
                                          const vek::bitmap<float>& b, int cut) {
    if (out.get_width() < w || out.get_height() < h) throw vek::IndexError(unit, __LINE__, "Index error!");
    // With normalise false, fill_window returns true for both windows, so the transform runs on
    // every call that passes the size checks.
    correlate_images(a, b, cut, true, false);
    copy_centred(out, buffer1);
}

bool fft_convolver::correlate_masked(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x0,
                                     int y0, int cut, bool phase, bool normalise) {
    if (!planned) check_status(fft_not_planned);
    // Both windows are read at the same x0, y0. A flat window stops the call before the transform.
    if (!fill_window_masked(buffer1, a.values, a.bkgr, x0, y0, normalise)) return false;
    if (!fill_window_masked(buffer2, b.values, b.bkgr, x0, y0, normalise)) return false;
    return correlate(cut, phase);
}

bool fft_convolver::load_local_windows(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x,
                                       int y, int dx, int dy) {
    if (!planned) check_status(fft_not_planned);
    // x, y is the window's centre in a, which must lie at least w/2 and h/2 from the edge. For
    // example, width 100 and w = 32 allow x from 16 to 83.
    if (x < w / 2 || x >= a.values.get_width() - w / 2 || y < h / 2 || y >= a.values.get_height() - h / 2) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(padded_w) * static_cast<std::size_t>(padded_h);
    // Both whole buffers are zeroed first. The callbacks then set the cells that read_local_window
    // reports, by row r and column c.
    std::fill_n(buffer1.get_data(), n, cell(0.0f, 0.0f));
    std::fill_n(buffer2.get_data(), n, cell(0.0f, 0.0f));
    const window_moments ma =
        read_local_window(a, x, y, w, h, [&](int r, int c, float v) { buffer1.set(c, r, cell(v, 0.0f)); });
    const window_moments mb = read_local_window(b, x + dx, y + dy, w, h,
                                                [&](int r, int c, float v) { buffer2.set(c, r, cell(v, 0.0f)); });
    // A window with no cells read is unusable.
    if (ma.count == 0 || mb.count == 0) return false;
    // Both windows are always normalised here, over every cell of the w x h quarter.
    normalise_quarter(buffer1, w, h, ma, [](int, int) { return true; });
    normalise_quarter(buffer2, w, h, mb, [](int, int) { return true; });
    return !ma.flat && !mb.flat;
}

void fft_convolver::smooth5x5(const vek::bitmap<float>& source, vek::bitmap<float>& destination, double k) {
    const int width = source.get_width();
    const int height = source.get_height();
    double weight[5][5];
    double total = 0;
    for (int u = -2; u <= 2; ++u) {
        for (int v = -2; v <= 2; ++v) {
            // Gaussian weights exp(−k(u² + v²)) are divided by their total below, so they sum to
            // 1. k = 0 gives the plain 5 x 5 mean.
            weight[u + 2][v + 2] = std::exp(-k * (u * u + v * v));
            total += weight[u + 2][v + 2];
        }
    }
    // Results go to a separate array first, so destination may be the same bitmap as source.
    std::vector<float> out(static_cast<std::size_t>(source.get_count()));
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            float& o = out[static_cast<std::size_t>(i) * width + j];
            // The two-cell border has no full 5 x 5 neighbourhood and is copied unchanged.
            if (i <= 1 || j <= 1 || i >= height - 2 || j >= width - 2) {
                o = source.get(j, i);
                continue;
            }
            double s = 0;
            for (int u = -2; u <= 2; ++u) {
                const float* row = source.row(i + u);
                for (int v = -2; v <= 2; ++v) s += weight[u + 2][v + 2] * row[j + v];
            }
            o = static_cast<float>(s / total);
        }
    }
    // destination is resized to the source's size only when the two sizes differ.
    if (destination.size() != source.size()) destination.resize(width, height);
    std::copy(out.begin(), out.end(), destination.get_data());
}
