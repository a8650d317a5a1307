// Hamming-windowed moving average with a pedestal in degrees.
#pragma once

#include <cstdint>

#include "core/src/indicators/weighted_window.hpp"

namespace trelvan {

// Passes the input through until `period` values are held, then returns the
// weighted average; weight i = sin((pedestal + i (180 - 2 pedestal) /
// max(period - 1, 1)) pi / 180). The input itself when |weight sum| <= 1e-10.
struct Hamming {
    Hamming(std::uint64_t period, double pedestal_) : w(period), pedestal(pedestal_) {}
    double next(double x);

    WeightedWindow w;
    double pedestal;
};

}  // namespace trelvan
