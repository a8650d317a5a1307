// Fractal adaptive moving average.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Exponential average whose factor follows the fractal dimension of the last
// n highs and lows (n = length rounded up to even); the close passes through
// until n bars and on the first full bar.
struct Frama {
    explicit Frama(std::uint64_t length);
    double next(double high, double low, double close);

    RingBuffer highs;  // newest first
    RingBuffer lows;
    std::uint64_t n;
    std::uint64_t half;
    double previous = 0.0;
    bool started = false;
};

}  // namespace trelvan
