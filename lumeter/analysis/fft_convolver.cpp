#include "fft_convolver.h"

#include <fftw3.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    static auto* cache = new std::map<plan_key, std::weak_ptr<fft_convolver::plan_pair>>;
    return *cache;
}

fftwf_complex* as_fftw(fft_convolver::cell* p) { return reinterpret_cast<fftwf_complex*>(p); }

// The transforms for W x H cells, made once and shared while anyone holds
// them (FFTW keeps what it measured, so planning the same size again later
// is quick). Returns a status.
int shared_plans(int W, int H, std::shared_ptr<fft_convolver::plan_pair>& out) {
    std::lock_guard<std::mutex> lock(planner_mutex());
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
        plans->forward = plans->backward = nullptr;
        return status;
    }
    slot = plans;
    out = std::move(plans);
    return fft_ok;
}

// Real parts of the valid cells of the quarter become (v - mean) / deviation;
// a flat window becomes all 0. Returns the energy of the result.
template <class Valid>
double normalise_quarter(fft_convolver::cell_bitmap& buffer, int w, int h, const window_moments& m, Valid valid) {
    const float mean = static_cast<float>(m.mean);
    const float inv = m.flat ? 0.0f : static_cast<float>(1.0 / m.deviation);
    for (int i = 0; i < h; ++i) {
        fft_convolver::cell* row = buffer.row(i);
        for (int j = 0; j < w; ++j) {
            if (!valid(i, j)) continue;
            row[j] = fft_convolver::cell((row[j].real() - mean) * inv, 0.0f);
        }
    }
    return m.flat ? 0.0 : static_cast<double>(m.count);
}

// Running sums of a window's pixels taken relative to a shift.
struct window_sums {
    double sum = 0;     // of v - shift
    double sum_sq = 0;  // of (v - shift)^2
    long long count = 0;
    double shift = 0;

    // The sum of v^2, for the scaling of the transforms only.
    double energy() const { return sum_sq + 2 * shift * sum + count * shift * shift; }
};

// Adds n values to the sums; four partial sums keep the additions from
// waiting on each other.
void add_row(const float* src, int n, window_sums& t) {
    const float shift = static_cast<float>(t.shift);
    float s[4] = {0, 0, 0, 0};
    float q[4] = {0, 0, 0, 0};
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        for (int u = 0; u < 4; ++u) {
            const float d = src[j + u] - shift;
            s[u] += d;
            q[u] += d * d;
        }
    }
    for (; j < n; ++j) {
        const float d = src[j] - shift;
        s[0] += d;
        q[0] += d * d;
    }
    t.sum += static_cast<double>(s[0] + s[1]) + static_cast<double>(s[2] + s[3]);
    t.sum_sq += static_cast<double>(q[0] + q[1]) + static_cast<double>(q[2] + q[3]);
    t.count += n;
}

// The product of the spectra of two real windows from the transform Z of
// the one packed as real part and the other as imaginary part:
// A(k) = (Z(k) + conj Z(-k)) / 2, B(k) = (Z(k) - conj Z(-k)) / 2i, so that
// P(k) = conj(A(k)) B(k) = Im(Z(k) Z(-k)) / 2 - i (|Z(k)|^2 - |Z(-k)|^2) / 4
// and P(-k) = conj(P(k)); both are multiplied by factor. Cell p[j] pairs with
// q[-j] for j = 0 .. n-1; each pair is read, then written in place, and the
// two runs must not overlap (unless n = 1 and p = q).
void split_product(fft_convolver::cell* p, fft_convolver::cell* q, int n, float factor) {
    const float half = 0.5f * factor;
    const float quarter = 0.25f * factor;
    int j = 0;
#ifdef __SSE2__
    // Two pairs at a time: lanes (re, im, re, im) of p[j], p[j+1] and of
    // q[-j], q[-j-1].
    const __m128 vhalf = _mm_set1_ps(half);
    const __m128 vquarter = _mm_set1_ps(quarter);
    const __m128 negate_im = _mm_castsi128_ps(_mm_set_epi32(INT_MIN, 0, INT_MIN, 0));
    float* pf = reinterpret_cast<float*>(p);
    float* qf = reinterpret_cast<float*>(q);
    for (; j + 2 <= n; j += 2) {
        const __m128 z = _mm_loadu_ps(pf + 2 * j);
        const __m128 mq = _mm_loadu_ps(qf - 2 * (j + 1));                 // q[-j-1], q[-j]
        const __m128 m = _mm_shuffle_ps(mq, mq, _MM_SHUFFLE(1, 0, 3, 2));  // q[-j], q[-j-1]
        const __m128 cross = _mm_mul_ps(_mm_shuffle_ps(z, z, _MM_SHUFFLE(2, 3, 0, 1)), m);
        const __m128 msq = _mm_mul_ps(m, m);
        const __m128 zsq = _mm_mul_ps(z, z);
        // Sums of the lanes of each cell: (a0+a1, ., a2+a3, .).
        const __m128 re = _mm_add_ps(cross, _mm_shuffle_ps(cross, cross, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 dsq = _mm_sub_ps(msq, zsq);
        const __m128 im = _mm_add_ps(dsq, _mm_shuffle_ps(dsq, dsq, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128 packed =
            _mm_shuffle_ps(_mm_mul_ps(re, vhalf), _mm_mul_ps(im, vquarter), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 at_p = _mm_shuffle_ps(packed, packed, _MM_SHUFFLE(3, 1, 2, 0));  // re0, im0, re1, im1
        const __m128 conj = _mm_xor_ps(at_p, negate_im);
        _mm_storeu_ps(pf + 2 * j, at_p);
        _mm_storeu_ps(qf - 2 * (j + 1), _mm_shuffle_ps(conj, conj, _MM_SHUFFLE(1, 0, 3, 2)));
    }
#endif
    for (; j < n; ++j) {
        const float zr = p[j].real(), zi = p[j].imag();
        const float mr = q[-j].real(), mi = q[-j].imag();
        const float re = (zr * mi + zi * mr) * half;
        const float im = ((mr * mr + mi * mi) - (zr * zr + zi * zi)) * quarter;
        p[j] = fft_convolver::cell(re, im);
        q[-j] = fft_convolver::cell(re, -im);
    }
}

}  // namespace

window_moments make_moments(double sum, double sum_sq, long long count, double shift) {
    window_moments m;
    m.count = count;
    if (count <= 0) return m;
    const double mean = sum / count;
    const double variance = sum_sq / count - mean * mean;
    m.mean = shift + mean;
    m.deviation = variance > 0 ? std::sqrt(variance) : 0.0;
    m.flat = !(m.deviation >= flat_deviation) || !std::isfinite(m.mean);
    return m;
}

fft_convolver::plan_pair::~plan_pair() {
    if (!forward && !backward) return;
    std::lock_guard<std::mutex> lock(planner_mutex());
    if (forward) fftwf_destroy_plan(forward);
    if (backward) fftwf_destroy_plan(backward);
}

void fft_convolver::aligned_cells::operator()(cell* p) const { fftwf_free(p); }

fft_convolver::fft_convolver() = default;

fft_convolver::fft_convolver(int w_, int h_) : w(w_), h(h_) { plan(); }

fft_convolver::~fft_convolver() = default;

void fft_convolver::resize(int w_, int h_) {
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
    buffer.release();
    storage.reset();
    const std::size_t n = static_cast<std::size_t>(padded_w) * static_cast<std::size_t>(padded_h);
    storage.reset(reinterpret_cast<cell*>(fftwf_alloc_complex(n)));
    if (!storage) check_dfti_status(fft_no_memory);
    std::fill_n(storage.get(), n, cell(0.0f, 0.0f));
    buffer.create(vek::size2d(padded_w, padded_h), storage.get(), false);
}

void fft_convolver::plan() {
    release_descriptor();
    // Both dimensions of the padded buffers must fit an int, and so must
    // their product (FFTW's lengths and our indices).
    const long long cells = 4LL * w * h;
    if (w < 1 || h < 1 || w > INT_MAX / 2 || h > INT_MAX / 2 || cells > INT_MAX) check_dfti_status(fft_bad_length);
    padded_w = 2 * w;
    padded_h = 2 * h;
    make_buffer(storage1, buffer1);
    make_buffer(storage2, buffer2);
    make_buffer(storage3, spectrum1);
    make_buffer(storage4, spectrum2);
    known1 = known2 = buffer_state{};
    check_dfti_status(shared_plans(padded_w, padded_h, descriptor));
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
            return "";
    }
}

void fft_convolver::check_dfti_status(int status) {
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
    if (x0 < 0 || y0 < 0 || x0 > source.get_width() - w || y0 > source.get_height() - h) {
        throw vek::IndexError(unit, __LINE__, "Index error!");
    }
}

fft_convolver::buffer_state* fft_convolver::state_of(const cell_bitmap& buffer) {
    if (&buffer == &buffer1) return &known1;
    if (&buffer == &buffer2) return &known2;
    return nullptr;
}

void fft_convolver::clear_outside(cell_bitmap& buffer) {
    buffer_state* known = state_of(buffer);
    if (known && known->zero_outside) return;
    const int W = buffer.get_width();
    const int H = buffer.get_height();
    const cell zero(0.0f, 0.0f);
    for (int r = 0; r < H / 2; ++r) std::fill(buffer.row(r) + W / 2, buffer.row(r) + W, zero);
    if (H > 0) std::fill(buffer.row(H / 2), buffer.row(H - 1) + W, zero);
}

bool fft_convolver::fill_window(cell_bitmap& buffer, const vek::bitmap<float>& source, int x0, int y0,
                                bool normalise) {
    const int qw = buffer.get_width() / 2;
    const int qh = buffer.get_height() / 2;
    if (x0 < 0 || y0 < 0 || x0 > source.get_width() - qw || y0 > source.get_height() - qh) {
        throw vek::IndexError(unit, __LINE__, "Index error!");
    }
    clear_outside(buffer);
    window_sums t;
    t.shift = qw > 0 && qh > 0 ? source.get(x0, y0) : 0.0f;
    for (int i = 0; i < qh; ++i) add_row(source.row(y0 + i) + x0, qw, t);
    const window_moments m = make_moments(t.sum, t.sum_sq, t.count, t.shift);
    // Cells become (v - offset) * factor: the window itself, or normalised.
    float offset = 0.0f, factor = 1.0f;
    double energy = t.energy();
    if (normalise) {
        offset = static_cast<float>(m.mean);
        factor = m.flat ? 0.0f : static_cast<float>(1.0 / m.deviation);
        energy = m.flat ? 0.0 : static_cast<double>(m.count);
    }
    for (int i = 0; i < qh; ++i) {
        const float* src = source.row(y0 + i) + x0;
        cell* dst = buffer.row(i);
        for (int j = 0; j < qw; ++j) dst[j] = cell((src[j] - offset) * factor, 0.0f);
    }
    if (buffer_state* known = state_of(buffer)) *known = buffer_state{true, true, energy};
    return !normalise || !m.flat;
}

bool fft_convolver::fill_window_masked(cell_bitmap& buffer, const vek::bitmap<float>& values,
                                       const vek::bitmap<unsigned char>& background, int x0, int y0,
                                       bool normalise) {
    if (values.size() != background.size()) {
        throw vek::DimError(unit, __LINE__, vek::bitmap_new_sites::dim_text);
    }
    const int qw = buffer.get_width() / 2;
    const int qh = buffer.get_height() / 2;
    if (x0 < 0 || y0 < 0 || x0 > values.get_width() - qw || y0 > values.get_height() - qh) {
        throw vek::IndexError(unit, __LINE__, "Index error!");
    }
    clear_outside(buffer);
    double sum = 0, sum_sq = 0, energy = 0, shift = 0;
    long long count = 0;
    for (int i = 0; i < qh; ++i) {
        const float* src = values.row(y0 + i) + x0;
        const unsigned char* mask = background.row(y0 + i) + x0;
        cell* dst = buffer.row(i);
        for (int j = 0; j < qw; ++j) {
            if (mask[j] != 0) {
                dst[j] = cell(0.0f, 0.0f);
                continue;
            }
            const float v = src[j];
            dst[j] = cell(v, 0.0f);
            if (count == 0) shift = v;
            const double d = v - shift;
            sum += d;
            sum_sq += d * d;
            energy += static_cast<double>(v) * v;
            ++count;
        }
    }
    bool usable = true;
    if (normalise) {
        const window_moments m = make_moments(sum, sum_sq, count, shift);
        energy = normalise_quarter(buffer, qw, qh, m,
                                   [&](int i, int j) { return background.get(x0 + j, y0 + i) == 0; });
        usable = !m.flat;
    }
    if (buffer_state* known = state_of(buffer)) *known = buffer_state{true, true, energy};
    return usable;
}

void fft_convolver::cross_correlate(int cut) { transform(false, cut); }

void fft_convolver::phase_correlate(int cut) { transform(true, cut); }

bool fft_convolver::correlate(int cut, bool phase) {
    transform(phase, cut);
    return true;
}

void fft_convolver::transform(bool phase, int cut) {
    if (!planned) check_dfti_status(fft_not_planned);
    const int W = padded_w;
    const int H = padded_h;
    cell* b1 = buffer1.get_data();
    cell* b2 = buffer2.get_data();
    cell* s1 = spectrum1.get_data();
    cell* s2 = spectrum2.get_data();
    const float scale = static_cast<float>(1.0 / (static_cast<double>(W) * H));

    if (known1.real && known2.real && known1.zero_outside && known2.zero_outside) {
        // Two real windows (the usual case) share one forward transform: the
        // second rides in the imaginary part, scaled by a power of two to the
        // first's energy so that neither drowns in the other's rounding.
        int exponent = 0;
        const double ratio = known1.energy / known2.energy;
        if (known1.energy > 0 && known2.energy > 0 && std::isfinite(ratio)) {
            exponent = static_cast<int>(std::clamp(std::round(0.5 * std::log2(ratio)), -60.0, 60.0));
        }
        const float up = std::ldexp(1.0f, exponent);
        for (int i = 0; i < H / 2; ++i) {
            cell* row1 = buffer1.row(i);
            const cell* row2 = buffer2.row(i);
            for (int j = 0; j < W / 2; ++j) row1[j] = cell(row1[j].real(), row2[j].real() * up);
        }
        fftwf_execute_dft(descriptor->forward, as_fftw(b1), as_fftw(s1));
        const float down = std::ldexp(1.0f, -exponent) * scale;
        for (int i = 0; i <= H / 2; ++i) {
            const int mi = i == 0 ? 0 : H - i;
            cell* row = s1 + static_cast<std::size_t>(i) * W;
            cell* mrow = s1 + static_cast<std::size_t>(mi) * W;
            split_product(row, mrow, 1, down);
            if (mi != i) {
                split_product(row + 1, mrow + W - 1, W - 1, down);
            } else {
                // A row that is its own mirror: columns j and W - j pair up,
                // and W / 2 with itself.
                split_product(row + 1, row + W - 1, W / 2 - 1, down);
                split_product(row + W / 2, row + W / 2, 1, down);
            }
        }
    } else {
        fftwf_execute_dft(descriptor->forward, as_fftw(b1), as_fftw(s1));
        fftwf_execute_dft(descriptor->forward, as_fftw(b2), as_fftw(s2));
        const std::size_t n = static_cast<std::size_t>(W) * H;
        for (std::size_t k = 0; k < n; ++k) {
            const float a = s1[k].real(), b = s1[k].imag();
            const float c = s2[k].real(), d = s2[k].imag();
            s1[k] = cell((a * c + b * d) * scale, (a * d - b * c) * scale);
        }
    }
    // The lowest frequencies: the corner block at the origin and the one
    // diagonally opposite.
    const cell zero(0.0f, 0.0f);
    for (int i = 0; i <= std::min(cut, H - 1); ++i) {
        for (int j = 0; j <= std::min(cut, W - 1); ++j) spectrum1.set(j, i, zero);
    }
    for (int i = std::max(H - cut, 0); i < H; ++i) {
        for (int j = std::max(W - cut, 0); j < W; ++j) spectrum1.set(j, i, zero);
    }
    if (phase) {
        const std::size_t n = static_cast<std::size_t>(W) * H;
        for (std::size_t k = 0; k < n; ++k) {
            const double re = s1[k].real(), im = s1[k].imag();
            const double m = std::sqrt(re * re + im * im);
            s1[k] = m > 1e-10 ? cell(static_cast<float>(re / m), static_cast<float>(im / m)) : zero;
        }
    }
    fftwf_execute_dft(descriptor->backward, as_fftw(s1), as_fftw(b1));
    known1 = buffer_state{};
}

void fft_convolver::copy_centred(vek::bitmap<float>& out, const cell_bitmap& buffer) const {
    const int W = buffer.get_width();
    const int H = buffer.get_height();
    if (out.get_width() < W / 2 || out.get_height() < H / 2) throw vek::IndexError(unit, __LINE__, "Index error!");
    if (W == 0 || H == 0) return;
    // Output column j reads column (start + j) mod W: two runs without wrapping.
    const int start = (W / 2 + W / 4) % W;
    const int first_run = std::min(W / 2, W - start);
    for (int i = 0; i < H / 2; ++i) {
        const cell* src = buffer.row((H / 2 + H / 4 + i) % H);
        float* dst = out.row(i);
        for (int j = 0; j < first_run; ++j) dst[j] = src[start + j].real();
        for (int j = first_run; j < W / 2; ++j) dst[j] = src[start + j - W].real();
    }
}

bool fft_convolver::correlate_images(const vek::bitmap<float>& a, const vek::bitmap<float>& b, int cut, bool phase,
                                     bool normalise) {
    if (!planned) check_dfti_status(fft_not_planned);
    check_window(a, 0, 0);
    check_window(b, 0, 0);
    const bool usable_a = fill_window(buffer1, a, 0, 0, normalise);
    const bool usable_b = fill_window(buffer2, b, 0, 0, normalise);
    if (!usable_a || !usable_b) return false;
    return correlate(cut, phase);
}

bool fft_convolver::correlation(vek::bitmap<float>& out, const vek::bitmap<float>& a, const vek::bitmap<float>& b,
                                bool low_cut, bool normalise) {
    if (out.get_width() < w || out.get_height() < h) throw vek::IndexError(unit, __LINE__, "Index error!");
    if (!correlate_images(a, b, low_cut ? 2 : 0, false, normalise)) {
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
    correlate_images(a, b, cut, true, false);
    copy_centred(out, buffer1);
}

bool fft_convolver::correlate_masked(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x0,
                                     int y0, int cut, bool phase, bool normalise) {
    if (!planned) check_dfti_status(fft_not_planned);
    if (!fill_window_masked(buffer1, a.values, a.bkgr, x0, y0, normalise)) return false;
    if (!fill_window_masked(buffer2, b.values, b.bkgr, x0, y0, normalise)) return false;
    return correlate(cut, phase);
}

bool fft_convolver::load_local_windows(const vek::arrayWithBkgr<float>& a, const vek::arrayWithBkgr<float>& b, int x,
                                       int y, int dx, int dy) {
    if (!planned) check_dfti_status(fft_not_planned);
    if (x < w / 2 || x >= a.values.get_width() - w / 2 || y < h / 2 || y >= a.values.get_height() - h / 2) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(padded_w) * static_cast<std::size_t>(padded_h);
    std::fill_n(buffer1.get_data(), n, cell(0.0f, 0.0f));
    std::fill_n(buffer2.get_data(), n, cell(0.0f, 0.0f));
    known1 = known2 = buffer_state{true, true, 0.0};
    const window_moments ma =
        read_local_window(a, x, y, w, h, [&](int r, int c, float v) { buffer1.set(c, r, cell(v, 0.0f)); });
    const window_moments mb = read_local_window(b, x + dx, y + dy, w, h,
                                                [&](int r, int c, float v) { buffer2.set(c, r, cell(v, 0.0f)); });
    if (ma.count == 0 || mb.count == 0) return false;
    known1.energy = normalise_quarter(buffer1, w, h, ma, [](int, int) { return true; });
    known2.energy = normalise_quarter(buffer2, w, h, mb, [](int, int) { return true; });
    return !ma.flat && !mb.flat;
}

void fft_convolver::smooth5x5(const vek::bitmap<float>& source, vek::bitmap<float>& destination, double k) {
    const int width = source.get_width();
    const int height = source.get_height();
    double weight[5][5];
    double total = 0;
    for (int u = -2; u <= 2; ++u) {
        for (int v = -2; v <= 2; ++v) {
            weight[u + 2][v + 2] = std::exp(-k * (u * u + v * v));
            total += weight[u + 2][v + 2];
        }
    }
    std::vector<float> out(static_cast<std::size_t>(source.get_count()));
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            float& o = out[static_cast<std::size_t>(i) * width + j];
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
    if (destination.size() != source.size()) destination.resize(width, height);
    std::copy(out.begin(), out.end(), destination.get_data());
}
