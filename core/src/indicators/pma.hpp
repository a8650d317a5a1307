// Projected moving average: a simple average carried half a window forward
// along the regression slope, and a prediction from the slope's change.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct PmaOutput {
    double pma;
    double predict;
};

// (input, input) while the window fills. sx = sum of i and sxx = sum of i^2
// for i = 1 .. period are summed on the first full bar.
struct ProjectedMovingAverage {
    explicit ProjectedMovingAverage(std::uint64_t period);
    PmaOutput next(double x);

    RingBuffer window;  // newest first, `period` values
    RingBuffer slopes;  // newest first, three slopes (zeros at the start)
    std::uint64_t period;
    double sx = 0.0, sxx = 0.0;
    bool sums_ready = false;
};

}  // namespace trelvan
