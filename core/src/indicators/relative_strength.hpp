// Relative strength index with Wilder's smoothing.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

// Gain and loss of a change: a change above 0 is a gain, any other its
// negation a loss.
struct GainLoss {
    double gain = 0.0;
    double loss = 0.0;
};
TRELVAN_INLINE GainLoss gain_loss(double change) {
    GainLoss r;
    if (change > 0.0) r.gain = change;
    else r.loss = -change;
    return r;
}
// Wilder's smoothing of an average over `period`: (v + (period - 1) * avg) / period.
TRELVAN_INLINE double wilder_smooth(double v, double avg, double period) {
    return (v + (period - 1.0) * avg) / period;
}
// The index from the two averages: 100 when the average loss is 0.
TRELVAN_INLINE double rsi_from_averages(double avg_gain, double avg_loss) {
    return avg_loss != 0.0 ? 100.0 - 100.0 / (avg_gain / avg_loss + 1.0) : 100.0;
}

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
