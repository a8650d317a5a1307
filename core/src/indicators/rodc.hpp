// Rate of direction changes of the price within a window.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Counts the runs of the price over the last `window_size` + 1 values (a
// reversal counts once the move against the run reaches `threshold`),
// scales the count to 100 per `window_size` bars and smooths it with a
// running simple mean. 0.0 for the first `window_size` bars.
struct Rodc {
    Rodc(std::uint64_t window_size, double threshold, std::uint64_t smooth_period);
    double next(double value);

    Sma sma;
    RingBuffer prices_window;
    std::uint64_t window_size;
    double threshold;
};

}  // namespace trelvan
