// Triangle-windowed moving average.
#pragma once

#include <cstdint>

#include "core/src/indicators/weighted_window.hpp"

namespace trelvan {

// Passes the input through until `length` values are held, then returns the
// triangle-weighted average (weights 1, 2, .., peak, .., 2, 1); the input
// itself when |weight sum| <= 1e-10.
struct TriangleFilter {
    explicit TriangleFilter(std::uint64_t length) : w(length) {}
    double next(double x);

    WeightedWindow w;
};

}  // namespace trelvan
