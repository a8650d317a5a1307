// Band-pass filter tuned to the dominant cycle found by autocorrelation.
#pragma once

#include <cstdint>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// The price is high-passed over `window`; the last 2 * `window` high-passed
// values are searched for the lag of most negative autocorrelation (half a
// cycle). The dominant cycle follows it by at most 2 per bar, never below 2,
// and centres a band-pass of relative width `bandwidth` on the price.
// 0.0 for the first 2 * `window` - 1 bars. Each bar costs `window`
// correlations of `window` terms.
//
// Throws std::length_error when 2 * `window` does not fit in 64 bits and
// std::bad_alloc when the window storage cannot be had.
struct AutoTuneFilter {
    AutoTuneFilter(std::uint64_t window, double bandwidth);
    double next(double value);

    RingBuffer hp_window;  // front-pushed: position 0 is the newest value
    std::uint64_t window;
    double bandwidth;
    HighPass hp;
    double dominant_cycle;
    double bp_in1 = 0.0;
    double bp_in2 = 0.0;
    double bp1 = 0.0;
    double bp2 = 0.0;
    std::uint64_t span;  // 2 * window
};

}  // namespace trelvan
