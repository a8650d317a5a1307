// Ehlers' nonlinear distance-weighted filter.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Weighted average of the last `length` inputs, weight i being the sum of
// squared distances of the value i bars back to the length - 1 values before
// it. The input passes through for length 0 or 1 and while fewer than
// 2 length - 1 values are held, and when the weights sum to exactly 0.
//
// A weight depends only on its value and the length - 1 older ones, so this
// bar's weight i is the previous bar's weight i - 1: the weights are kept in
// a front-pushed ring and only the newest is computed, O(length) per bar.
struct EhlersFilter {
    explicit EhlersFilter(std::uint64_t length);
    double next(double x);

    RingBuffer window;        // the last 2 length inputs, newest first
    RingBuffer coefficients;  // the last `length` weights, newest first
    std::uint64_t length;
};

}  // namespace trelvan
