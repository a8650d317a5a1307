// Rocket RSI: the Fisher transform of an RSI of the super-smoothed momentum.
#pragma once

#include <cstdint>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/my_rsi.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// 0.0 while the price window holds fewer than `rsi_length` values (the
// smoother is not stepped then) and while the RSI stage fills. `rsi_length`
// 0 has no momentum to take: every bar returns NaN and changes nothing.
struct RocketRsi {
    RocketRsi(std::uint64_t rsi_length, std::uint64_t smooth_length);
    double next(double x);

    RingBuffer prices;  // newest first, `rsi_length` values
    MyRsi rsi;
    SuperSmoother smoother;
};

}  // namespace trelvan
