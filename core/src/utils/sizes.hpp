// Sizes of windows and lists computed from a caller's parameters: arithmetic
// that would wrap, and lists whose storage cannot be addressed, fail with
// std::length_error("capacity overflow") instead of yielding a wrong size.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "core/src/utils/convert.hpp"

namespace trelvan {

// Largest element count of a list of doubles whose byte size is addressable.
inline constexpr std::uint64_t kMaxListLen = (std::uint64_t{1} << 60) - 1;

[[noreturn]] inline void throw_capacity_overflow() { throw std::length_error("capacity overflow"); }

inline std::uint64_t size_sum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (add_overflows(a, b, &out)) throw_capacity_overflow();
    return out;
}

inline std::uint64_t size_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (mul_overflows(a, b, &out)) throw_capacity_overflow();
    return out;
}

// Largest number of values a state works through afresh on every bar (a
// spectrum or a scan over a range of periods, correlations over lags, the
// steps of a prediction ahead): 2^26. Such work and its result lists are
// never memory left untouched until used or time spent only once, so a
// larger count fails ("capacity overflow") on the first bar that would do
// the work, instead of exhausting the process.
inline constexpr std::uint64_t kMaxPerBarCount = std::uint64_t{1} << 26;

// The count itself when it is within kMaxPerBarCount.
inline std::uint64_t per_bar_count(std::uint64_t count) {
    if (count > kMaxPerBarCount) throw_capacity_overflow();
    return count;
}

// The count itself when a list of that many doubles can be addressed.
inline std::uint64_t list_len(std::uint64_t count) {
    if (count > kMaxListLen) throw_capacity_overflow();
    return count;
}

}  // namespace trelvan
