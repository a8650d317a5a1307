// Correlation of the recent price with one cycle of a cosine and a sine wave,
// the phase angle they give, and the trend/cycle state from its speed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct CorrelationCycleOutput {
    double real;
    double imaginary;
    double angle;
};

// (0, 0, 0) while fewer than `period` inputs are held; then the Pearson
// correlations of the last `period` inputs (newest first) with cos(2 pi i / n)
// and -sin(2 pi i / n), and the phase angle in degrees, which from bar
// `period` + 2 on may not run backwards by less than 270 degrees.
struct CorrelationCycle {
    explicit CorrelationCycle(std::uint64_t period);
    CorrelationCycleOutput next(double x);
    // Correlation of the window's first n values with table[0 .. n - 1];
    // 0.0 unless the product of the two variances is strictly positive.
    double correlate(std::uint64_t n, const std::vector<double>& table) const;

    RingBuffer window;  // inputs, newest first
    // cos(2 pi i / period) and -sin(2 pi i / period), i = 0 .. period - 1;
    // made on the first bar with a full window.
    std::vector<double> cos_table, sin_table;
    std::uint64_t period;
    double angle = 0.0;
    std::uint64_t count = 0;
};

// -1.0 (angle below 0) or +1.0 while the angle moves by less than
// `threshold` per bar, else 0.0.
struct MarketState {
    MarketState(std::uint64_t period, double threshold_) : cycle(period), threshold(threshold_) {}
    double next(double x);

    CorrelationCycle cycle;
    double prev_angle = 0.0;
    double threshold;
};

}  // namespace trelvan
