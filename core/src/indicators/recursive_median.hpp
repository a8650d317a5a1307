// Recursive median filter and its high-pass oscillator.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Exponential average of the median of the last five inputs; the first four
// inputs pass through. While a NaN is among the five values the result is
// NaN and the average is kept as it was.
struct RecursiveMedian {
    explicit RecursiveMedian(std::uint64_t length);
    double next(double x);

    RingBuffer window;  // the last five inputs, newest first
    std::uint64_t length;
    double alpha;
    double previous = 0.0;
};

// Two-pole high-pass of the recursive median.
struct RecursiveMedianOscillator {
    RecursiveMedianOscillator(std::uint64_t lp_period, std::uint64_t hp_period);
    double next(double x);

    RecursiveMedian median;
    std::uint64_t lp_period;
    std::uint64_t hp_period;
    double alpha2;
    double rm1 = 0.0, rm2 = 0.0;
    double rmo1 = 0.0, rmo2 = 0.0;
};

}  // namespace trelvan
