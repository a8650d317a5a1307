// Trendflex: mean distance of the smoothed price from its last `length`
// values, on the state shared with Reflex.
#pragma once

#include <cstdint>

#include "core/src/indicators/reflex.hpp"

namespace trelvan {

// 0.0 for `length` bars, then the RMS-normalised mean of f - f[i], i = 1 .. length.
struct Trendflex {
    explicit Trendflex(std::uint64_t length) : state(length) {}
    double next(double x);

    FlexState state;
};

}  // namespace trelvan
