// Extremes over a range of positions of a window, passing over NaN values.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// The largest finite double: the start of a scan for a window extreme.
inline constexpr double kLargestDouble = 1.7976931348623157e308;

// Largest value at positions [from, to); -kLargestDouble when none is a number.
inline double window_highest(const RingBuffer& w, std::uint64_t from, std::uint64_t to) noexcept {
    double m = -kLargestDouble;
    for (std::uint64_t i = from; i < to; ++i) {
        const double v = w.at(i);
        if (v > m) m = v;
    }
    return m;
}

// Smallest value at positions [from, to); kLargestDouble when none is a number.
inline double window_lowest(const RingBuffer& w, std::uint64_t from, std::uint64_t to) noexcept {
    double m = kLargestDouble;
    for (std::uint64_t i = from; i < to; ++i) {
        const double v = w.at(i);
        if (v < m) m = v;
    }
    return m;
}

}  // namespace trelvan
