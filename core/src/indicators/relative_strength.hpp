// Relative strength index with Wilder's smoothing.
#pragma once

#include <cstdint>
#include <optional>

namespace trelvan {

// Simple averages of gains and losses over the first `period` changes, then
// Wilder's smoothing (gain + (period - 1) * average) / period. The first call
// only keeps its input; calls 1 .. period return NaN. A period below 2 gives
// NaN for every input and changes nothing.
struct Rsi {
    explicit Rsi(std::uint64_t period);
    double next(double x);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);

    std::optional<double> previous;
    std::uint64_t period;
    double period_f;
    double avg_gain = 0.0;
    double avg_loss = 0.0;
    std::uint64_t count = 0;
    double sum_gain = 0.0;
    double sum_loss = 0.0;
};

}  // namespace trelvan
