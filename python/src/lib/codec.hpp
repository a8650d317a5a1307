// The binding encoding: big-endian numbers, lists with a signed 32-bit
// count, optional values with a tag byte, records as their fields in order.
// Writers append to a library-owned buffer; readers check an argument's
// bytes and read them in place.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"

namespace trelvan::binding {

inline constexpr const char* kOutOfRangeIntegral = "out of range integral type conversion attempted";
inline constexpr const char* kUnexpectedBool = "unexpected byte for Boolean";
inline constexpr std::uint64_t kMaxListItems = 2147483647;

// An argument whose content cannot be converted: reported as
// "Failed to convert arg '<name>':\n<reason>".
struct ConversionFailure : std::exception {
    ConversionFailure(const char* name, std::string reason) : name(name), reason(std::move(reason)) {}
    const char* what() const noexcept override { return reason.c_str(); }
    const char* name;
    std::string reason;
};

std::string short_buffer_text(std::uint64_t remaining, std::uint64_t needed);
std::string leftover_text(std::uint64_t remaining);

inline std::uint64_t load_u64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}
inline std::uint32_t load_u32(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}
inline double load_f64(const std::uint8_t* p) noexcept { return std::bit_cast<double>(load_u64(p)); }
inline void store_u64(std::uint8_t* p, std::uint64_t v) noexcept {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}
inline void store_u32(std::uint8_t* p, std::uint32_t v) noexcept {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Appends encoded values to a new buffer the library owns (not registered
// while it is filled). The buffer is freed unless `finish` hands it out.
struct ByteWriter {
    explicit ByteWriter(std::uint64_t initial_capacity) : buffer(allocate_owned(initial_capacity, false)) {}
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;
    ~ByteWriter() { free_owned(buffer); }

    std::uint8_t* room(std::uint64_t n) {
        if (buffer.capacity - buffer.len < n) grow(n);
        std::uint8_t* p = buffer.data + buffer.len;
        buffer.len += n;
        return p;
    }
    void u8(std::uint8_t v) { *room(1) = v; }
    void u32(std::uint32_t v) { store_u32(room(4), v); }
    void u64(std::uint64_t v) { store_u64(room(8), v); }
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    // A list's count; more than 2^31 - 1 items cannot be written.
    void count(std::uint64_t n) {
        if (n > kMaxListItems) throw BindingError(kOutOfRangeIntegral);
        u32(static_cast<std::uint32_t>(n));
    }
    // Hands the buffer out (freed, with AllocationFailure, when it cannot be
    // registered).
    LumenBuffer finish() {
        const LumenBuffer out = buffer;
        buffer = LumenBuffer{0, 0, nullptr};
        return hand_out(out);
    }

private:
    void grow(std::uint64_t n);
    LumenBuffer buffer;
};

// Writes into room already reserved in a ByteWriter (fixed-size items of a
// batch result), without a capacity test per value.
struct SpanWriter {
    std::uint8_t* p;
    void u8(std::uint8_t v) { *p++ = v; }
    void u32(std::uint32_t v) {
        store_u32(p, v);
        p += 4;
    }
    void u64(std::uint64_t v) {
        store_u64(p, v);
        p += 8;
    }
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
};

// Encoders of the element types (records add their own `write`), for either
// writer W.
template <class W>
void write(W& w, double v) {
    w.f64(v);
}
template <class W>
void write(W& w, std::uint64_t v) {
    w.u64(v);
}
template <class W>
void write(W& w, std::uint32_t v) {
    w.u32(v);
}
template <class W>
void write(W& w, std::int32_t v) {
    w.u32(static_cast<std::uint32_t>(v));
}
template <class W>
void write(W& w, std::int8_t v) {
    w.u8(static_cast<std::uint8_t>(v));
}
template <class W>
void write(W& w, bool v) {
    w.u8(v ? 1 : 0);
}
template <class T>
void write(ByteWriter& w, const std::optional<T>& v) {
    if (!v) {
        w.u8(0);
        return;
    }
    w.u8(1);
    write(w, *v);
}
template <class T>
void write(ByteWriter& w, const std::vector<T>& items) {
    w.count(items.size());
    for (const T& item : items) write(w, item);
}

// A value lowered into a new buffer of its own.
template <class T>
LumenBuffer lower(const T& value) {
    // A record of fixed size is written into a buffer of its size, allocated
    // once; anything else starts at 16 bytes and grows.
    std::uint64_t initial = 16;
    if constexpr (requires { T::kEncodedSize; }) {
        if (T::kEncodedSize != 0) initial = T::kEncodedSize;
    }
    ByteWriter w(initial);
    write(w, value);
    return w.finish();
}

// A checked list argument read in place: `count` items of `Width` bytes
// from `items`.
template <class T>
struct ListView {
    const std::uint8_t* items = nullptr;
    std::uint64_t count = 0;
    T operator[](std::uint64_t i) const noexcept {
        if constexpr (std::is_same_v<T, double>) {
            return load_f64(items + i * 8);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            return load_u64(items + i * 8);
        } else {
            return items[i] != 0;
        }
    }
};

// Checks the bytes of a list of f64 (width 8), u64 (8) or bool (1) as the
// item-by-item reader would read them, and returns the view. Throws
// ConversionFailure(name, reason) with the reader's text.
template <class T>
ListView<T> check_list(const char* name, const std::uint8_t* data, std::uint64_t len) {
    constexpr std::uint64_t width = std::is_same_v<T, bool> ? 1 : 8;
    if (len < 4) throw ConversionFailure(name, short_buffer_text(len, 4));
    const auto count = static_cast<std::int32_t>(load_u32(data));
    if (count < 0) throw ConversionFailure(name, kOutOfRangeIntegral);
    const std::uint64_t r = len - 4;
    const std::uint64_t available = r / width;
    const auto n = static_cast<std::uint64_t>(count);
    const std::uint8_t* items = data + 4;
    if constexpr (width == 1) {
        const std::uint64_t checked = available < n ? available : n;
        for (std::uint64_t i = 0; i < checked; ++i)
            if (items[i] > 1) throw ConversionFailure(name, kUnexpectedBool);
    }
    if (available < n) throw ConversionFailure(name, short_buffer_text(r - available * width, width));
    if (r > n * width) throw ConversionFailure(name, leftover_text(r - n * width));
    return ListView<T>{items, n};
}

// Reads a whole list into a vector (for callers that keep the values).
template <class T>
std::vector<T> read_list(const char* name, const std::uint8_t* data, std::uint64_t len) {
    ListView<T> view = check_list<T>(name, data, len);
    std::vector<T> out;
    out.reserve(view.count);
    for (std::uint64_t i = 0; i < view.count; ++i) out.push_back(view[i]);
    return out;
}

// The filter modes of the Swiss-army-knife filter, in declaration order.
enum class SwissMode : std::int32_t { EMA = 1, SMA, Gauss, Butterworth, Smooth, HighPass, TwoPoleHighPass, BandPass, BandStop };

// Reads a SwissMode: exactly 4 bytes holding 1 .. 9.
SwissMode lift_swiss_mode(const char* name, const std::uint8_t* data, std::uint64_t len);

// A bool passed by value: 0 or 1.
inline bool convert_bool(const char* name, std::int8_t byte) {
    if (byte == 0) return false;
    if (byte == 1) return true;
    throw ConversionFailure(name, kUnexpectedBool);
}

}  // namespace trelvan::binding
