// Rank-correlation noise eliminator (Kendall-type trend count).
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Over the last `period` inputs, counts +1 for each pair whose newer value
// is the larger and -1 for each whose older value is; returns the count over
// the pair count, 0.0 while fewer than `period` are held.
//
// The count is kept as an integer over the window as it is: the pairs of an
// entering value are added and those of a leaving one removed, O(period) per bar.
struct NoiseElimination {
    explicit NoiseElimination(std::uint64_t period);
    double next(double x);

    RingBuffer window;  // newest first
    std::uint64_t period;
    double pair_count;
    std::int64_t count = 0;  // sum over the pairs held in the window
};

}  // namespace trelvan
