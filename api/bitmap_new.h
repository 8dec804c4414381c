// Named records, bitmaps and masked arrays: the building blocks of every image.
//
// `namedObject` is the base of the named records (images, their information
// block, marker sets, bitmaps). `bitmap<T>` is a two-dimensional array stored
// row by row that either owns its buffer or views a buffer owned elsewhere.
// `arrayWithBkgr<T>` pairs a value bitmap with a byte mask in which a non-zero
// byte marks an invalid (background) pixel; the loop templates at the end
// apply an element functor pixel by pixel and respect that mask.
//
// Errors: sizes that are negative or too large for memory raise vek::DimError;
// a value bitmap and its mask of different sizes raise vek::DimError
// "Array and bkgr have different dimensions!"; operands of different sizes in
// the loops raise vek::IndexError "Index error!". Nothing of the target has
// changed when one of them is thrown. Element access does not check indices:
// callers keep (c, r) inside, which `inside` tells.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "image_memory.h"
#include "vek_errors.h"

namespace vek {

namespace bitmap_new_sites {
// Throw sites of this unit whose lines are part of the error contract.
constexpr const char* unit = "bitmap_new";
constexpr int line_view_mismatch = 71;
constexpr int line_const_view_mismatch = 80;
constexpr int line_apply_in_roi_size = 379;
constexpr int line_apply_size = 408;
constexpr const char* dim_text = "Array and bkgr have different dimensions!";
constexpr const char* index_text = "Index error!";
}  // namespace bitmap_new_sites

// Base of the named records: a name and a memory-size query.
class namedObject {
public:
    namedObject() = default;
    virtual ~namedObject() = default;

    // Length of the name in characters; derived records add what they hold.
    virtual int64_t mem_size() const { return static_cast<int64_t>(name.size()); }

    std::string get_name() const { return name; }
    void set_name(const std::string& n) { name = n; }
    // Copies the name only.
    namedObject& assign(const namedObject& other) {
        name = other.name;
        return *this;
    }

protected:
    // Copies only through derived records, never by slicing a base reference.
    namedObject(const namedObject&) = default;
    namedObject(namedObject&&) = default;
    namedObject& operator=(const namedObject&) = default;
    namedObject& operator=(namedObject&&) = default;

    std::string name;
};

// Width and height of a bitmap or image, compared entry by entry.
struct size2d {
    int32_t width = 0;
    int32_t height = 0;

    constexpr size2d() = default;
    constexpr size2d(int32_t w, int32_t h) : width(w), height(h) {}

    // From a dims-style array of n entries: an absent entry counts 0.
    static size2d from_dims(const int32_t* dims, std::size_t n) {
        return size2d(n > 0 ? dims[0] : 0, n > 1 ? dims[1] : 0);
    }

    friend constexpr bool operator==(size2d a, size2d b) { return a.width == b.width && a.height == b.height; }
    friend constexpr bool operator!=(size2d a, size2d b) { return !(a == b); }
};

// A named two-dimensional array of T, row after row without gaps: element
// (c, r) is data[c + r * stride]. An owning bitmap frees its buffer; a view
// never does. Copies go through `assign` (deep); moves hand the buffer over.
template <class T>
class bitmap : public namedObject {
public:
    using value_type = T;

    // Empty: no buffer, 0 x 0.
    bitmap() = default;

    // With no data, a new uninitialised buffer of size.width x size.height
    // (none for 0 elements); with data, a view of it (own false) or taking it
    // over (own true, the buffer must come from new T[]). Buffers the bitmap
    // allocates itself come from the image memory (image_memory.h).
    explicit bitmap(size2d size, T* data_ = nullptr, bool own = false) { create(size, data_, own); }

    ~bitmap() override { release(); }

    bitmap(const bitmap&) = delete;
    bitmap& operator=(const bitmap&) = delete;

    bitmap(bitmap&& other) noexcept : namedObject(std::move(other)) { take(other); }
    bitmap& operator=(bitmap&& other) noexcept {
        if (this != &other) {
            release();
            namedObject::operator=(std::move(other));
            take(other);
        }
        return *this;
    }

    // Gives the bitmap the size and the buffer (see the constructor). A buffer
    // the bitmap still owns is released first. Negative sizes and sizes
    // beyond the address space raise vek::DimError before anything changes.
    void create(size2d size, T* data_ = nullptr, bool own = false) {
        const int64_t n = checked_count(size);
        T* buffer = data_;
        bool owns = own;
        if (!data_) {
            buffer = n > 0 ? new_elements(static_cast<std::size_t>(n)) : nullptr;
            owns = buffer != nullptr;
        }
        const bool from_image_memory = !data_ && owns;
        release();
        width = size.width;
        height = size.height;
        dims = {width, height};
        step = 1;
        stride = width;
        count = n;
        data = buffer;
        owned = owns;
        pooled = from_image_memory;
    }
    void create(const int32_t size[2], T* data_ = nullptr, bool own = false) {
        create(size2d(size[0], size[1]), data_, own);
    }

    // Frees an owned buffer and returns to the empty state; the name stays.
    void release() {
        if (owned && pooled) {
            delete_elements(data, static_cast<std::size_t>(count));
        } else if (owned) {
            delete[] data;
        }
        data = nullptr;
        owned = false;
        pooled = false;
        width = height = step = stride = 0;
        dims = {0, 0};
        count = 0;
    }

    // A new owned, uninitialised buffer of width x height.
    void resize(int32_t w, int32_t h) {
        requested = {w, h};
        create(size2d(requested[0], requested[1]));
    }

    // Copies the source's elements and name. A target of another size is
    // released and gets a new owned buffer; one of the same size (also a
    // view) keeps its buffer and receives the elements. An empty source
    // leaves the target empty and its name unchanged.
    // The source may view this bitmap's own buffer (its top rows, say): a new
    // buffer is filled before the old one goes, and elements copied within
    // one buffer are copied in the direction that reads each before it is
    // overwritten.
    bitmap& assign(const bitmap& source) {
        if (this == &source) return *this;
        if (size() != source.size()) {
            bitmap fresh(source.size());
            if (fresh.data) std::copy_n(source.data, static_cast<std::size_t>(fresh.count), fresh.data);
            const std::array<int32_t, 2> kept_request = requested;
            release();
            take(fresh);
            requested = kept_request;
        } else if (source.data && source.data != data) {
            const std::size_t n = static_cast<std::size_t>(count);
            if (std::less<const T*>()(data, source.data)) {
                std::copy(source.data, source.data + n, data);
            } else {
                std::copy_backward(source.data, source.data + n, data + n);
            }
        }
        if (source.data) name = source.name;
        return *this;
    }

    // Whether this bitmap's elements and other's share any byte of memory.
    template <class U>
    bool meets(const bitmap<U>& other) const {
        if (!data || !other.get_data() || count == 0 || other.get_count() == 0) return false;
        const auto begin = reinterpret_cast<std::uintptr_t>(data);
        const auto end = begin + static_cast<std::uintptr_t>(count) * sizeof(T);
        const auto other_begin = reinterpret_cast<std::uintptr_t>(other.get_data());
        const auto other_end = other_begin + static_cast<std::uintptr_t>(other.get_count()) * sizeof(U);
        return begin < other_end && other_begin < end;
    }
    // Whether an element-wise pass that writes this bitmap could read an
    // element of other that it has already changed: they share memory and
    // are not one buffer of one layout (where element k is read before it
    // is written).
    template <class U>
    bool aliased_by(const bitmap<U>& other) const {
        if (!meets(other)) return false;
        return !(std::is_same<T, U>::value && static_cast<const void*>(data) == other.get_data() &&
                 size() == other.size());
    }

    // Name length plus the elements' bytes.
    int64_t mem_size() const override {
        return static_cast<int64_t>(name.size()) + count * static_cast<int64_t>(sizeof(T));
    }

    T& at(int c, int r) { return data[index(c, r)]; }
    const T& at(int c, int r) const { return data[index(c, r)]; }
    T get(int c, int r) const { return data[index(c, r)]; }
    void set(int c, int r, const T& v) { data[index(c, r)] = v; }
    bool inside(int c, int r) const { return c >= 0 && c < width && r >= 0 && r < height; }

    void fill(const T& v) {
        if (data) std::fill_n(data, static_cast<std::size_t>(count), v);
    }

    size2d size() const { return size2d(width, height); }
    T* get_data() { return data; }
    const T* get_data() const { return data; }
    bool is_empty() const { return data == nullptr; }
    bool is_owned() const { return owned; }
    int32_t get_width() const { return width; }
    int32_t get_height() const { return height; }
    int32_t get_step() const { return step; }
    int32_t get_stride() const { return stride; }
    int64_t get_count() const { return count; }
    const std::array<int32_t, 2>& get_dims() const { return dims; }

    // Row r as a pointer to its first element (the rows follow each other).
    T* row(int r) { return data + static_cast<std::ptrdiff_t>(r) * stride; }
    const T* row(int r) const { return data + static_cast<std::ptrdiff_t>(r) * stride; }

private:
    std::ptrdiff_t index(int c, int r) const { return c + static_cast<std::ptrdiff_t>(r) * stride; }

    static int64_t checked_count(size2d size) {
        if (size.width < 0 || size.height < 0) {
            throw DimError(bitmap_new_sites::unit, __LINE__, "Invalid bitmap dimensions!");
        }
        const int64_t n = static_cast<int64_t>(size.width) * size.height;
        const int64_t max_elements = std::numeric_limits<std::ptrdiff_t>::max() / static_cast<int64_t>(sizeof(T));
        if (n > max_elements) throw DimError(bitmap_new_sites::unit, __LINE__, "Invalid bitmap dimensions!");
        return n;
    }

    // n elements, default-initialised as new T[n] would leave them.
    static T* new_elements(std::size_t n) {
        static_assert(alignof(T) <= 16, "image memory aligns to 16 bytes");
        T* p = static_cast<T*>(image_memory::allocate(n * sizeof(T)));
        std::uninitialized_default_construct_n(p, n);
        return p;
    }
    static void delete_elements(T* p, std::size_t n) noexcept {
        std::destroy_n(p, n);
        image_memory::release(p, n * sizeof(T));
    }

    // Takes other's buffer and size; other is left empty.
    void take(bitmap& other) noexcept {
        data = std::exchange(other.data, nullptr);
        owned = std::exchange(other.owned, false);
        pooled = std::exchange(other.pooled, false);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        requested = other.requested;
        step = std::exchange(other.step, 0);
        stride = std::exchange(other.stride, 0);
        dims = std::exchange(other.dims, {0, 0});
        count = std::exchange(other.count, 0);
    }

    T* data = nullptr;                       // first element; null when empty
    bool owned = false;                      // the bitmap frees data
    bool pooled = false;                     // data came from the image memory (else new T[])
    int32_t width = 0;                       // columns
    int32_t height = 0;                      // rows
    std::array<int32_t, 2> requested{0, 0};  // size last asked for by resize
    int32_t step = 0;                        // 1 for every created bitmap, 0 when empty
    int32_t stride = 0;                      // elements per row
    std::array<int32_t, 2> dims{0, 0};       // width, height
    int64_t count = 0;                       // width * height
};

// A value bitmap paired with its background mask (non-zero byte = invalid).
// Both bitmaps have the same size; the loops below check it.
template <class T>
struct arrayWithBkgr {
    bitmap<T> values;
    bitmap<unsigned char> bkgr;

    arrayWithBkgr() = default;

    // Views of the given buffers (not owned). Different sizes raise
    // vek::DimError "Array and bkgr have different dimensions!".
    arrayWithBkgr(bitmap<T>& v, bitmap<unsigned char>& b) {
        if (v.size() != b.size()) {
            throw DimError(bitmap_new_sites::unit, bitmap_new_sites::line_view_mismatch, bitmap_new_sites::dim_text);
        }
        values.create(v.size(), v.get_data(), false);
        bkgr.create(b.size(), b.get_data(), false);
    }
    // The same over constant bitmaps, for reading: the pair does not write
    // through these views unless its user does.
    arrayWithBkgr(const bitmap<T>& v, const bitmap<unsigned char>& b) {
        if (v.size() != b.size()) {
            throw DimError(bitmap_new_sites::unit, bitmap_new_sites::line_const_view_mismatch,
                           bitmap_new_sites::dim_text);
        }
        values.create(v.size(), const_cast<T*>(v.get_data()), false);
        bkgr.create(b.size(), const_cast<unsigned char*>(b.get_data()), false);
    }

    arrayWithBkgr(const arrayWithBkgr&) = delete;
    arrayWithBkgr& operator=(const arrayWithBkgr&) = delete;
    arrayWithBkgr(arrayWithBkgr&&) noexcept = default;
    arrayWithBkgr& operator=(arrayWithBkgr&&) noexcept = default;

    // Deep copy of values and mask. When other views this pair's buffers
    // crosswise (its mask over these values, say), it is copied aside first:
    // assigning the values could free or overwrite what its mask shows.
    arrayWithBkgr& assign(const arrayWithBkgr& other) {
        if (this == &other) return *this;
        if (values.meets(other.bkgr) || bkgr.meets(other.values)) {
            arrayWithBkgr copy;
            copy.assign(other);
            return assign(copy);
        }
        values.assign(other.values);
        bkgr.assign(other.bkgr);
        return *this;
    }
    // Whether any buffer of this pair shares memory with one of other's.
    template <class U>
    bool meets(const arrayWithBkgr<U>& other) const {
        return values.meets(other.values) || values.meets(other.bkgr) || bkgr.meets(other.values) ||
               bkgr.meets(other.bkgr);
    }

    // New owned buffers of width x height for both; contents uninitialised.
    void resize(int width, int height) {
        values.resize(width, height);
        bkgr.resize(width, height);
    }

    bool is_valid(int c, int r) const { return values.inside(c, r) && bkgr.get(c, r) == 0; }
    // Stores v only into a valid pixel.
    void set(int c, int r, const T& v) {
        if (is_valid(c, r)) values.set(c, r, v);
    }
    void set_bkgr(int c, int r, unsigned char flag) { bkgr.set(c, r, flag); }

    // Raises vek::DimError when the mask does not match the values.
    void check_mask(int line) const {
        if (values.size() != bkgr.size()) throw DimError(bitmap_new_sites::unit, line, bitmap_new_sites::dim_text);
    }
};

// Element functors: called with (a, b, flag) where flag starts false; a
// functor raises flag when the pixel is to become background.
struct second {
    template <class T>
    T operator()(const T&, const T& b, bool&) const {
        return b;
    }
};
struct plus {
    template <class T>
    T operator()(const T& a, const T& b, bool&) const {
        return a + b;
    }
};
struct plus_scaled {
    float k;
    template <class T>
    T operator()(const T& a, const T& b, bool&) const {
        return a + k * b;
    }
};
struct minus {
    template <class T>
    T operator()(const T& a, const T& b, bool&) const {
        return a - b;
    }
};
struct multiplies {
    template <class T>
    T operator()(const T& a, const T& b, bool&) const {
        return a * b;
    }
};
struct divides {
    template <class T>
    T operator()(const T& a, const T& b, bool& flag) const {
        flag = b == T(0);
        return flag ? a : a / b;
    }
};
struct below {
    template <class T>
    T operator()(const T& a, const T& b, bool& flag) const {
        flag = a < b;
        return a;
    }
};
struct minimum {
    template <class T>
    T operator()(const T& a, const T& b, bool&) const {
        return a > b ? b : a;
    }
};
struct maximum {
    template <class T>
    T operator()(const T& a, const T& b, bool&) const {
        return a < b ? b : a;
    }
};

namespace detail {

// Whole-image loops over masks go 16 pixels at a time: masks come in long
// runs (the model's outline, a rectangular region), so nearly every block is
// found wholly visited or wholly skipped by two word tests, and only blocks
// at an edge are tested pixel by pixel.
constexpr std::size_t mask_block = 16;

// Whether one of the eight bytes of x is 0.
inline bool has_zero_byte(uint64_t x) { return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0; }
// The 16 mask bytes at p: all 0, or none 0.
inline bool all_zero(const unsigned char* p) {
    uint64_t w[2];
    std::memcpy(w, p, sizeof w);
    return (w[0] | w[1]) == 0;
}
inline bool none_zero(const unsigned char* p) {
    uint64_t w[2];
    std::memcpy(w, p, sizeof w);
    return !has_zero_byte(w[0]) && !has_zero_byte(w[1]);
}

enum class blockKind { every, none, mixed };

// Over pixels 0 .. n - 1 in order: kind(i) tells for the block at i whether
// every pixel or none is visited; whole(i) runs a block of every pixel,
// each(k) one pixel of a mixed block or of the tail (and tests it itself).
// Always inlined, so that what the callers accumulate stays in registers.
template <class Kind, class Whole, class Each>
[[gnu::always_inline]] inline void for_blocks(std::size_t n, Kind kind, Whole whole, Each each) {
    std::size_t i = 0;
    for (; i + mask_block <= n; i += mask_block) {
        switch (kind(i)) {
            case blockKind::every:
                whole(i);
                break;
            case blockKind::none:
                break;
            case blockKind::mixed:
                for (std::size_t k = i; k < i + mask_block; ++k) each(k);
                break;
        }
    }
    for (; i < n; ++i) each(i);
}

// Whether every pixel of the block at i is valid (mask byte 0) and, with a
// region, inside it (region byte not 0), or none is.
inline blockKind valid_block_kind(const unsigned char* mask, const unsigned char* roi, std::size_t i) {
    if (all_zero(mask + i) && (!roi || none_zero(roi + i))) return blockKind::every;
    if (none_zero(mask + i) || (roi && all_zero(roi + i))) return blockKind::none;
    return blockKind::mixed;
}

// Visits the pixels that are valid and, with a region, inside it: whole(i)
// for a block of 16 such pixels, one(k) for each single one.
template <class Whole, class One>
[[gnu::always_inline]] inline void for_valid_pixels(std::size_t n, const unsigned char* mask, const unsigned char* roi,
                                                    Whole whole, One one) {
    for_blocks(
        n, [&](std::size_t i) { return valid_block_kind(mask, roi, i); }, whole,
        [&](std::size_t k) {
            if (mask[k] == 0 && (!roi || roi[k] != 0)) one(k);
        });
}

// source itself, or a copy of it in copy when writing target could change an
// element of source before it is read (source views target's buffers
// otherwise than element for element).
template <class T, class U>
const bitmap<U>& unaliased(const arrayWithBkgr<T>& target, const bitmap<U>& source, bitmap<U>& copy) {
    if (!target.values.aliased_by(source) && !target.bkgr.aliased_by(source)) return source;
    copy.assign(source);
    return copy;
}

// a := f(a, s(k)) at each valid pixel k (inside roi when given), whose mask
// byte becomes the functor's flag.
template <class T, class Source, class F>
void apply_at_valid(arrayWithBkgr<T>& a, const unsigned char* roi, Source s, F f) {
    T* av = a.values.get_data();
    unsigned char* am = a.bkgr.get_data();
    const std::size_t n = static_cast<std::size_t>(a.values.get_count());
    auto whole = [&](std::size_t i) {
        // The flags go to the mask after the block: stores through a byte
        // pointer could alias the values and would keep the loop serial.
        unsigned char flags[mask_block];
        for (std::size_t k = 0; k < mask_block; ++k) {
            bool flag = false;
            av[i + k] = f(av[i + k], s(i + k), flag);
            flags[k] = flag;
        }
        std::memcpy(am + i, flags, mask_block);
    };
    for_valid_pixels(n, am, roi, whole, [&](std::size_t k) {
        bool flag = false;
        av[k] = f(av[k], s(k), flag);
        am[k] = flag;
    });
}

}  // namespace detail

// The loops visit the pixels of the target's values in row order (the rows
// follow each other without gaps). A visited pixel takes the functor's result
// and its flag as mask byte.

// a := f(a, b) where the pixel is valid in both; a pixel background in either
// operand ends as background.
template <class T, class F>
arrayWithBkgr<T>& apply(arrayWithBkgr<T>& a, const arrayWithBkgr<T>& b, F f) {
    if (a.values.size() != b.values.size()) {
        throw IndexError(bitmap_new_sites::unit, bitmap_new_sites::line_apply_size, bitmap_new_sites::index_text);
    }
    a.check_mask(__LINE__);
    b.check_mask(__LINE__);
    // b is read as it was before a changes, whatever of a it views.
    bitmap<T> values_copy;
    bitmap<unsigned char> mask_copy;
    const T* bv = detail::unaliased(a, b.values, values_copy).get_data();
    const unsigned char* bm = detail::unaliased(a, b.bkgr, mask_copy).get_data();
    // First the background of either operand, as 1, into a's mask; then the
    // pixels still valid in a are valid in both.
    unsigned char* am = a.bkgr.get_data();
    const std::size_t n = static_cast<std::size_t>(a.values.get_count());
    detail::for_blocks(
        n,
        [&](std::size_t i) {
            return detail::all_zero(am + i) && detail::all_zero(bm + i) ? detail::blockKind::none
                                                                        : detail::blockKind::mixed;
        },
        [](std::size_t) {}, [&](std::size_t k) { am[k] = (am[k] | bm[k]) != 0; });
    detail::apply_at_valid(
        a, nullptr, [bv](std::size_t k) { return bv[k]; }, f);
    return a;
}

// Inside the region (roi byte non-zero), each valid pixel of a takes f(a, b);
// b has no mask here. Other pixels are not touched.
template <class T, class F>
arrayWithBkgr<T>& apply_in_roi(arrayWithBkgr<T>& a, const bitmap<T>& b, const bitmap<unsigned char>& roi, F f) {
    if (a.values.size() != b.size() || a.values.size() != roi.size()) {
        throw IndexError(bitmap_new_sites::unit, bitmap_new_sites::line_apply_in_roi_size,
                         bitmap_new_sites::index_text);
    }
    a.check_mask(__LINE__);
    bitmap<T> values_copy;
    bitmap<unsigned char> roi_copy;
    const T* bv = detail::unaliased(a, b, values_copy).get_data();
    detail::apply_at_valid(
        a, detail::unaliased(a, roi, roi_copy).get_data(), [bv](std::size_t k) { return bv[k]; }, f);
    return a;
}

namespace detail {
// Each valid pixel of a (inside the region when roi is given) takes f(a, s).
template <class T, class F>
arrayWithBkgr<T>& apply_scalar_masked(arrayWithBkgr<T>& a, const T& s, const bitmap<unsigned char>* roi, F f) {
    a.check_mask(__LINE__);
    if (roi && roi->size() != a.values.size()) {
        throw IndexError(bitmap_new_sites::unit, __LINE__, bitmap_new_sites::index_text);
    }
    bitmap<unsigned char> roi_copy;
    apply_at_valid(
        a, roi ? unaliased(a, *roi, roi_copy).get_data() : nullptr, [s](std::size_t) { return s; }, f);
    return a;
}
}  // namespace detail

template <class T, class F>
arrayWithBkgr<T>& apply_scalar(arrayWithBkgr<T>& a, const T& s, F f) {
    return detail::apply_scalar_masked(a, s, nullptr, f);
}

// The region must have a's size (vek::IndexError otherwise).
template <class T, class F>
arrayWithBkgr<T>& apply_scalar_in_roi(arrayWithBkgr<T>& a, const T& s, const bitmap<unsigned char>& roi, F f) {
    return detail::apply_scalar_masked(a, s, &roi, f);
}

}  // namespace vek
