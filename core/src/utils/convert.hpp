// Defined conversions from doubles to integers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace trelvan {

// Truncates toward zero; NaN and values below 0 give 0, values beyond the
// range give the largest value.
inline std::uint64_t saturating_u64(double x) noexcept {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// Truncates toward zero; NaN gives 0, out-of-range values saturate.
inline std::int64_t saturating_i64(double x) noexcept {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (x < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

inline std::int32_t saturating_i32(double x) noexcept {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

inline std::uint32_t saturating_u32(double x) noexcept {
    if (!(x > 0.0)) return 0;
    if (x >= 4294967296.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(x);
}

inline std::uint8_t saturating_u8(double x) noexcept {
    if (!(x > 0.0)) return 0;
    if (x >= 256.0) return 255;
    return static_cast<std::uint8_t>(x);
}

// Index arithmetic that must not wrap: a + b, or nullopt-like max on overflow.
inline bool add_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t* out) noexcept {
    return __builtin_add_overflow(a, b, out);
}
inline bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t* out) noexcept {
    return __builtin_mul_overflow(a, b, out);
}

}  // namespace trelvan
