// Hann-windowed moving average.
#pragma once

#include <cstdint>

#include "core/src/indicators/weighted_window.hpp"

namespace trelvan {

// Hann weight i (i = 0 .. n-1) of a window of n: 1 - cos((i + 1) 2pi / (n + 1)).
double hann_weight(std::uint64_t i, std::uint64_t n) noexcept;

// Passes the input through until `period` values are held, then returns the
// Hann-weighted average (the input itself when the weight sum is exactly 0).
struct Hann {
    explicit Hann(std::uint64_t period) : w(period) {}
    double next(double x);

    WeightedWindow w;
};

}  // namespace trelvan
