// Williams' %R.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/tail_list.hpp"

namespace trelvan {

// (highest - close) * -100 / (highest - lowest) over the last `period` bars
// (0.0 for a range that is not above 0); NaN during the first period - 1 bars
// and for ever when period < 2.
struct Willr {
    explicit Willr(std::uint64_t period);
    double next(double high, double low, double close);

    TailList highs;
    TailList lows;
    std::uint64_t period;
    TrackedExtreme<true> highest;
    TrackedExtreme<false> lowest;
    std::uint64_t trailing = 0;
};

}  // namespace trelvan
