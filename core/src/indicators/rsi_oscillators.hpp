// RSI-like oscillators: the ultimate strength index and the RSI of the
// open-close midpoint.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/sma.hpp"

namespace trelvan {

// Ratio of ultimate-smoothed four-bar means of up and down moves; holds its
// last value (0.0 at the start) whenever either smoothed move or their sum
// is too small to divide by.
struct Usi {
    explicit Usi(std::uint64_t length);
    double next(double x);

    std::optional<double> previous;
    Sma up;
    Sma down;
    UltimateSmoother up_smoother;
    UltimateSmoother down_smoother;
    double last = 0.0;
};

// Wilder RSI of (close + open) / 2: NaN for `period` bars (and for ever when
// `period` is below 2), first value on bar `period` + 1.
struct OcPriceRsi {
    explicit OcPriceRsi(std::uint64_t period);
    double next(double close, double open);

    std::optional<double> previous;
    std::uint64_t period;
    double period_d;
    double average_gain = 0.0, average_loss = 0.0;
    std::uint64_t filled = 0;
    double gain_sum = 0.0, loss_sum = 0.0;
};

}  // namespace trelvan
