// Deviation-scaled moving average.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// An exponential average whose factor is the super-smoothed two-bar momentum
// scaled by its RMS over `period` bars (at most 1). Returns the first input.
struct Dsma {
    explicit Dsma(std::uint64_t period);
    double next(double x);

    RingBuffer prices;   // the last four inputs, newest first (zeros at first)
    // The last `period` filter values, newest first, of which only those
    // computed are held: the zeros the list starts with add nothing to the
    // sum of squares, which runs newest first and so meets them last.
    RingBuffer filters;
    std::uint64_t period;
    double c1, c2, c3;
    double zeros1 = 0.0;
    double filt1 = 0.0, filt2 = 0.0;
    double previous = 0.0;
    std::uint64_t count = 0;
};

}  // namespace trelvan
