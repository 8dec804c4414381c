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
    enum : int {
        forward,   // 2-D, complex
        backward,  // 2-D, complex
        // Two real windows packed in one complex buffer, by stages: the rows
        // that hold the windows (the other half are zero), then every column;
        // back from the half spectrum of the real result: every column, then
        // the rows that the centred result takes, two real rows in one
        // complex transform.
        window_rows,
        columns_forward,
        half_columns_backward,
        row_pairs_backward,
        count
    };
    fftwf_plan plan[count] = {};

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

// Both made while the program loads: a fork while another thread was still
// making one would leave the child waiting for good on the half-made static.
[[maybe_unused]] const std::mutex& planner_mutex_at_load = planner_mutex();
[[maybe_unused]] const auto& plan_cache_at_load = plan_cache();

fftwf_complex* as_fftw(fft_convolver::cell* p) { return reinterpret_cast<fftwf_complex*>(p); }

// The rows of a real result that copy_centred takes (H / 2 of them), two to
// a complex row.
int row_pairs(int H) { return (H / 2 + 1) / 2; }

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
    using P = fft_convolver::plan_pair;
    const int half_w = W / 2 + 1;
    const std::size_t n_half = static_cast<std::size_t>(half_w) * static_cast<std::size_t>(H);
    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n);
    fftwf_complex* columns = fftwf_alloc_complex(n);
    fftwf_complex* half = fftwf_alloc_complex(n_half);
    int status = fft_ok;
    auto plans = std::make_shared<fft_convolver::plan_pair>();
    if (!in || !spectrum || !columns || !half) {
        status = fft_no_memory;
    } else {
        // Rows first: H rows of W cells each, row-major.
        plans->plan[P::forward] = fftwf_plan_dft_2d(H, W, in, spectrum, FFTW_FORWARD, FFTW_MEASURE);
        plans->plan[P::backward] = fftwf_plan_dft_2d(H, W, spectrum, in, FFTW_BACKWARD, FFTW_MEASURE);
        plans->plan[P::window_rows] =
            fftwf_plan_many_dft(1, &W, H / 2, in, nullptr, 1, W, spectrum, nullptr, 1, W, FFTW_FORWARD, FFTW_MEASURE);
        plans->plan[P::columns_forward] = fftwf_plan_many_dft(1, &H, W, spectrum, nullptr, W, 1, columns, nullptr, W, 1,
                                                     FFTW_FORWARD, FFTW_MEASURE);
        plans->plan[P::half_columns_backward] = fftwf_plan_many_dft(1, &H, half_w, half, nullptr, half_w, 1, half, nullptr,
                                                           half_w, 1, FFTW_BACKWARD, FFTW_MEASURE);
        plans->plan[P::row_pairs_backward] = fftwf_plan_many_dft(1, &W, row_pairs(H), in, nullptr, 1, W, in, nullptr, 1,
                                                                 W, FFTW_BACKWARD, FFTW_MEASURE);
        for (int k = 0; k < fft_convolver::plan_pair::count; ++k) {
            if (!plans->plan[k]) status = fft_plan_failed;
        }
    }
    fftwf_free(in);
    fftwf_free(spectrum);
    fftwf_free(columns);
    fftwf_free(half);
    if (status != fft_ok) {
        // Destroyed here, without a second lock of the planner's mutex.
        for (int k = 0; k < fft_convolver::plan_pair::count; ++k) {
            if (plans->plan[k]) fftwf_destroy_plan(plans->plan[k]);
            plans->plan[k] = nullptr;
        }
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
#ifdef __SSE2__
    // The same four partial sums, one to a lane.
    {
        const __m128 vshift = _mm_set1_ps(shift);
        __m128 vs = _mm_setzero_ps();
        __m128 vq = _mm_setzero_ps();
        for (; j + 4 <= n; j += 4) {
            const __m128 d = _mm_sub_ps(_mm_loadu_ps(src + j), vshift);
            vs = _mm_add_ps(vs, d);
            vq = _mm_add_ps(vq, _mm_mul_ps(d, d));
        }
        _mm_storeu_ps(s, vs);
        _mm_storeu_ps(q, vq);
    }
#endif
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
#ifdef __SSE2__
// The products of two pairs at once: z holds (re, im, re, im) of Z(k), Z(k')
// and mq those of Z(-k'), Z(-k) as they lie in memory, scale the factors
// (half, half, quarter, quarter); the result holds P(k), P(k') as
// (re, im, re, im).
inline __m128 product_pair(__m128 z, __m128 mq, __m128 scale) {
    const __m128 m = _mm_shuffle_ps(mq, mq, _MM_SHUFFLE(1, 0, 3, 2));                      // Z(-k), Z(-k')
    const __m128 cross = _mm_mul_ps(_mm_shuffle_ps(z, z, _MM_SHUFFLE(2, 3, 0, 1)), m);     // zi mr, zr mi, ...
    const __m128 dsq = _mm_sub_ps(_mm_mul_ps(m, m), _mm_mul_ps(z, z));                     // mr^2 - zr^2, ...
    // The sums of the lanes of each cell: (re, re', im, im').
    const __m128 sums = _mm_add_ps(_mm_shuffle_ps(cross, dsq, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm_shuffle_ps(cross, dsq, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128 scaled = _mm_mul_ps(sums, scale);
    return _mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(3, 1, 2, 0));  // re, im, re', im'
}
#endif

// One product cell from Z(k) and Z(-k) (see split_product).
inline fft_convolver::cell product_cell(fft_convolver::cell z, fft_convolver::cell m, float half, float quarter) {
    const float zr = z.real(), zi = z.imag();
    const float mr = m.real(), mi = m.imag();
    return fft_convolver::cell((zr * mi + zi * mr) * half, ((mr * mr + mi * mi) - (zr * zr + zi * zi)) * quarter);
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
    const __m128 vscale = _mm_set_ps(quarter, quarter, half, half);
    const __m128 negate_im = _mm_castsi128_ps(_mm_set_epi32(INT_MIN, 0, INT_MIN, 0));
    float* pf = reinterpret_cast<float*>(p);
    float* qf = reinterpret_cast<float*>(q);
    for (; j + 2 <= n; j += 2) {
        const __m128 at_p = product_pair(_mm_loadu_ps(pf + 2 * j), _mm_loadu_ps(qf - 2 * (j + 1)), vscale);
        const __m128 conj = _mm_xor_ps(at_p, negate_im);
        _mm_storeu_ps(pf + 2 * j, at_p);
        _mm_storeu_ps(qf - 2 * (j + 1), _mm_shuffle_ps(conj, conj, _MM_SHUFFLE(1, 0, 3, 2)));
    }
#endif
    for (; j < n; ++j) {
        const fft_convolver::cell c = product_cell(p[j], q[-j], half, quarter);
        p[j] = c;
        q[-j] = std::conj(c);
    }
}

// The same product for n cells z[j] paired with q[-j], into out[j]; nothing
// is written in place.
void half_product(const fft_convolver::cell* z, const fft_convolver::cell* q, fft_convolver::cell* out, int n,
                  float factor) {
    const float half = 0.5f * factor;
    const float quarter = 0.25f * factor;
    int j = 0;
#ifdef __SSE2__
    const __m128 vscale = _mm_set_ps(quarter, quarter, half, half);
    const float* zf = reinterpret_cast<const float*>(z);
    const float* qf = reinterpret_cast<const float*>(q);
    float* of = reinterpret_cast<float*>(out);
    for (; j + 2 <= n; j += 2) {
        _mm_storeu_ps(of + 2 * j, product_pair(_mm_loadu_ps(zf + 2 * j), _mm_loadu_ps(qf - 2 * (j + 1)), vscale));
    }
#endif
    for (; j < n; ++j) out[j] = product_cell(z[j], q[-j], half, quarter);
}

float value_of(const fft_convolver::cell& c) { return c.real(); }
float value_of(float v) { return v; }

// A spectrum cell normalised to unit magnitude; cells of magnitude 1e-10 or
// less become 0.
fft_convolver::cell unit_cell(fft_convolver::cell c) {
    const double re = c.real(), im = c.imag();
    const double m = std::sqrt(re * re + im * im);
    return m > 1e-10 ? fft_convolver::cell(static_cast<float>(re / m), static_cast<float>(im / m))
                     : fft_convolver::cell(0.0f, 0.0f);
}

// Every second float from a start: one part of a row of complex cells.
struct strided_row {
    const float* start;
    float operator[](int j) const { return start[2 * j]; }
};

// The centring of copy_centred: out(i, j) = real value at column
// (W/2 + W/4 + j) mod W of row_of(i), the source row that output row i takes,
// for the W/2 x H/2 cells of out.
template <class Row>
void copy_centred_rows(vek::bitmap<float>& out, int W, int H, Row row_of) {
    // Output column j reads column (start + j) mod W: two runs without wrapping.
    const int start = (W / 2 + W / 4) % W;
    const int first_run = std::min(W / 2, W - start);
    for (int i = 0; i < H / 2; ++i) {
        const auto src = row_of(i);
        float* dst = out.row(i);
        for (int j = 0; j < first_run; ++j) dst[j] = value_of(src[start + j]);
        for (int j = first_run; j < W / 2; ++j) dst[j] = value_of(src[start + j - W]);
    }
}

// The full row z = y1 + i y2 of W cells from the halves (columns 0 .. W / 2)
// of two Hermitian rows; the imaginary parts of columns 0 and W / 2, which a
// real row cannot have, are left out.
void pair_rows(const fft_convolver::cell* y1, const fft_convolver::cell* y2, fft_convolver::cell* z, int W) {
    using cell = fft_convolver::cell;
    z[0] = cell(y1[0].real(), y2[0].real());
    for (int j = 1; j < W / 2; ++j) {
        const float a = y1[j].real(), b = y1[j].imag(), c = y2[j].real(), d = y2[j].imag();
        z[j] = cell(a - d, b + c);
        z[W - j] = cell(a + d, c - b);
    }
    if (W > 1) z[W / 2] = cell(y1[W / 2].real(), y2[W / 2].real());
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
    std::lock_guard<std::mutex> lock(planner_mutex());
    for (int k = 0; k < count; ++k) {
        if (plan[k]) fftwf_destroy_plan(plan[k]);
    }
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
    half_storage.reset();
    pairs_storage.reset();
    const std::size_t n_half = static_cast<std::size_t>(padded_w / 2 + 1) * static_cast<std::size_t>(padded_h);
    half_storage.reset(reinterpret_cast<cell*>(fftwf_alloc_complex(n_half)));
    pairs_storage.reset(reinterpret_cast<cell*>(
        fftwf_alloc_complex(static_cast<std::size_t>(padded_w) * static_cast<std::size_t>(row_pairs(padded_h)))));
    if (!half_storage || !pairs_storage) check_dfti_status(fft_no_memory);
    spectrum1_lower_clear = false;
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

namespace {

// How a window's pixels become cells: (v - offset) * factor, and the energy
// of the cells.
struct window_form {
    float offset = 0.0f;
    float factor = 1.0f;
    double energy = 0;
    bool usable = true;  // false for a flat window that was to be normalised
};

window_form form_of(const vek::bitmap<float>& source, int x0, int y0, int qw, int qh, bool normalise) {
    window_sums t;
    t.shift = qw > 0 && qh > 0 ? source.get(x0, y0) : 0.0f;
    for (int i = 0; i < qh; ++i) add_row(source.row(y0 + i) + x0, qw, t);
    const window_moments m = make_moments(t.sum, t.sum_sq, t.count, t.shift);
    window_form f;
    f.energy = t.energy();
    if (normalise) {
        f.offset = static_cast<float>(m.mean);
        f.factor = m.flat ? 0.0f : static_cast<float>(1.0 / m.deviation);
        f.energy = m.flat ? 0.0 : static_cast<double>(m.count);
        f.usable = !m.flat;
    }
    return f;
}

// The power of two (as its exponent) that brings a second window's energy
// to the first's: riding in the imaginary part of the first, neither then
// drowns in the other's rounding.
int packing_exponent(double energy1, double energy2) {
    const double ratio = energy1 / energy2;
    if (energy1 > 0 && energy2 > 0 && std::isfinite(ratio)) {
        return static_cast<int>(std::clamp(std::round(0.5 * std::log2(ratio)), -60.0, 60.0));
    }
    return 0;
}

}  // namespace

bool fft_convolver::fill_window(cell_bitmap& buffer, const vek::bitmap<float>& source, int x0, int y0,
                                bool normalise) {
    const int qw = buffer.get_width() / 2;
    const int qh = buffer.get_height() / 2;
    if (x0 < 0 || y0 < 0 || x0 > source.get_width() - qw || y0 > source.get_height() - qh) {
        throw vek::IndexError(unit, __LINE__, "Index error!");
    }
    clear_outside(buffer);
    const window_form f = form_of(source, x0, y0, qw, qh, normalise);
    for (int i = 0; i < qh; ++i) {
        const float* src = source.row(y0 + i) + x0;
        cell* dst = buffer.row(i);
        for (int j = 0; j < qw; ++j) dst[j] = cell((src[j] - f.offset) * f.factor, 0.0f);
    }
    if (buffer_state* known = state_of(buffer)) *known = buffer_state{true, true, f.energy};
    return f.usable;
}

float fft_convolver::fill_packed(const vek::bitmap<float>& a, const vek::bitmap<float>& b, bool normalise,
                                 bool& usable) {
    check_window(a, 0, 0);
    check_window(b, 0, 0);
    clear_outside(buffer1);
    const window_form fa = form_of(a, 0, 0, w, h, normalise);
    const window_form fb = form_of(b, 0, 0, w, h, normalise);
    const int exponent = packing_exponent(fa.energy, fb.energy);
    const float up = std::ldexp(1.0f, exponent);
    for (int i = 0; i < h; ++i) {
        const float* ra = a.row(i);
        const float* rb = b.row(i);
        cell* dst = buffer1.row(i);
        for (int j = 0; j < w; ++j) dst[j] = cell((ra[j] - fa.offset) * fa.factor, (rb[j] - fb.offset) * fb.factor * up);
    }
    known1 = buffer_state{false, true, 0.0};
    usable = fa.usable && fb.usable;
    return std::ldexp(1.0f, -exponent);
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

float fft_convolver::pack_windows() {
    const int exponent = packing_exponent(known1.energy, known2.energy);
    const float up = std::ldexp(1.0f, exponent);
    for (int i = 0; i < padded_h / 2; ++i) {
        cell* row1 = buffer1.row(i);
        const cell* row2 = buffer2.row(i);
        for (int j = 0; j < padded_w / 2; ++j) row1[j] = cell(row1[j].real(), row2[j].real() * up);
    }
    known1 = buffer_state{};
    return std::ldexp(1.0f, -exponent);
}

bool fft_convolver::both_windows_real() const {
    return known1.real && known2.real && known1.zero_outside && known2.zero_outside;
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
    spectrum1_lower_clear = false;

    if (both_windows_real()) {
        // Two real windows (the usual case) share one forward transform.
        const float down = pack_windows() * scale;
        fftwf_execute_dft(descriptor->plan[plan_pair::forward], as_fftw(b1), as_fftw(s1));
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
        fftwf_execute_dft(descriptor->plan[plan_pair::forward], as_fftw(b1), as_fftw(s1));
        fftwf_execute_dft(descriptor->plan[plan_pair::forward], as_fftw(b2), as_fftw(s2));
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
        for (std::size_t k = 0; k < n; ++k) s1[k] = unit_cell(s1[k]);
    }
    fftwf_execute_dft(descriptor->plan[plan_pair::backward], as_fftw(s1), as_fftw(b1));
    known1 = buffer_state{};
}

void fft_convolver::transform_packed(bool phase, int cut, float unpack) {
    const int W = padded_w;
    const int H = padded_h;
    const int hw = W / 2 + 1;
    cell* s1 = spectrum1.get_data();
    cell* s2 = spectrum2.get_data();
    cell* half = half_storage.get();
    const float down = unpack * static_cast<float>(1.0 / (static_cast<double>(W) * H));

    // Forward: the packed windows fill the upper half of the rows; the lower
    // half stays zero, so only the upper rows are transformed before the
    // columns.
    if (!spectrum1_lower_clear) {
        std::fill(s1 + static_cast<std::size_t>(H / 2) * W, s1 + static_cast<std::size_t>(H) * W, cell(0.0f, 0.0f));
        spectrum1_lower_clear = true;
    }
    fftwf_execute_dft(descriptor->plan[plan_pair::window_rows], as_fftw(buffer1.get_data()), as_fftw(s1));
    fftwf_execute_dft(descriptor->plan[plan_pair::columns_forward], as_fftw(s1), as_fftw(s2));

    // The product of the two spectra (see split_product) on the half of the
    // spectrum that a real result keeps: columns 0 .. W / 2.
    for (int i = 0; i < H; ++i) {
        const int mi = i == 0 ? 0 : H - i;
        const cell* z = s2 + static_cast<std::size_t>(i) * W;
        const cell* m = s2 + static_cast<std::size_t>(mi) * W;
        cell* out = half + static_cast<std::size_t>(i) * hw;
        half_product(z, m, out, 1, down);                   // column 0 pairs with itself
        half_product(z + 1, m + W - 1, out + 1, hw - 1, down);  // column j with W - j
    }
    if (phase) {
        const std::size_t n = static_cast<std::size_t>(H) * hw;
        for (std::size_t k = 0; k < n; ++k) half[k] = unit_cell(half[k]);
    }
    // The removed low frequencies. The real part of the result is the
    // transform of the spectrum's conjugate-symmetric part, so a cell whose
    // mirror cell (-i, -j) stays keeps half its value.
    auto removed = [&](int i, int j) { return (i <= cut && j <= cut) || (i >= H - cut && j >= W - cut); };
    for (int i = 0; i < H; ++i) {
        if (!(i <= cut || i >= H - cut)) continue;
        const int mi = i == 0 ? 0 : H - i;
        cell* out = half + static_cast<std::size_t>(i) * hw;
        for (int j = 0; j < hw; ++j) {
            const int mj = j == 0 ? 0 : W - j;
            const int kept = (removed(i, j) ? 0 : 1) + (removed(mi, mj) ? 0 : 1);
            if (kept != 2) out[j] *= 0.5f * static_cast<float>(kept);
        }
    }
    fftwf_execute_dft(descriptor->plan[plan_pair::half_columns_backward], as_fftw(half), as_fftw(half));
    // Row r of the real result is the inverse of the Hermitian row half[r]
    // (columns 0 .. W / 2 given, W - j the conjugate of j). Two such rows y1
    // and y2 come out of one complex inverse as y1 + i y2; the rows are those
    // copy_centred reads, in its order.
    cell* pairs = pairs_storage.get();
    const int rows = H / 2;
    for (int k = 0; k < row_pairs(H); ++k) {
        const cell* y1 = half + static_cast<std::size_t>(centred_row(2 * k)) * hw;
        const cell* y2 = 2 * k + 1 < rows ? half + static_cast<std::size_t>(centred_row(2 * k + 1)) * hw : y1;
        pair_rows(y1, y2, pairs + static_cast<std::size_t>(k) * W, W);
    }
    fftwf_execute_dft(descriptor->plan[plan_pair::row_pairs_backward], as_fftw(pairs), as_fftw(pairs));
    known1 = buffer_state{};
}

int fft_convolver::centred_row(int i) const { return (padded_h / 2 + padded_h / 4 + i) % padded_h; }

void fft_convolver::copy_centred(vek::bitmap<float>& out, const cell_bitmap& buffer) const {
    const int W = buffer.get_width();
    const int H = buffer.get_height();
    if (out.get_width() < W / 2 || out.get_height() < H / 2) throw vek::IndexError(unit, __LINE__, "Index error!");
    if (W == 0 || H == 0) return;
    copy_centred_rows(out, W, H, [&](int i) { return buffer.row((H / 2 + H / 4 + i) % H); });
}

void fft_convolver::copy_centred_pairs(vek::bitmap<float>& out) const {
    // Row i of the centred result is the real part (i even) or the imaginary
    // part (i odd) of pair row i / 2.
    const float* pairs = reinterpret_cast<const float*>(pairs_storage.get());
    const std::size_t W = static_cast<std::size_t>(padded_w);
    copy_centred_rows(out, padded_w, padded_h, [&](int i) {
        return strided_row{pairs + static_cast<std::size_t>(i / 2) * 2 * W + static_cast<std::size_t>(i % 2)};
    });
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
    if (!planned) check_dfti_status(fft_not_planned);
    bool usable = true;
    const float unpack = fill_packed(a, b, normalise, usable);
    if (!usable) {
        for (int i = 0; i < h; ++i) std::fill_n(out.row(i), w, 0.0f);
        return false;
    }
    transform_packed(false, low_cut ? 2 : 0, unpack);
    copy_centred_pairs(out);
    return true;
}

void fft_convolver::phase_correlation(vek::bitmap<float>& out, const vek::bitmap<float>& a,
                                      const vek::bitmap<float>& b, bool low_cut) {
    phase_correlation_cut(out, a, b, low_cut ? 2 : 0);
}

void fft_convolver::phase_correlation_cut(vek::bitmap<float>& out, const vek::bitmap<float>& a,
                                          const vek::bitmap<float>& b, int cut) {
    if (out.get_width() < w || out.get_height() < h) throw vek::IndexError(unit, __LINE__, "Index error!");
    if (!planned) check_dfti_status(fft_not_planned);
    bool usable = true;
    const float unpack = fill_packed(a, b, false, usable);
    transform_packed(true, cut, unpack);
    copy_centred_pairs(out);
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
