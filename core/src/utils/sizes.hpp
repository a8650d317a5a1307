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

// The count itself when a list of that many doubles can be addressed.
inline std::uint64_t list_len(std::uint64_t count) {
    if (count > kMaxListLen) throw_capacity_overflow();
    return count;
}

}  // namespace trelvan
