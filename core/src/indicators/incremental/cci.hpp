// Commodity channel index.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/utils/change_count.hpp"

namespace trelvan {

// (tp - mean) / (0.015 * mean deviation) over the last `period` typical
// prices; the mean comes from a running total, the deviation is recomputed
// every bar. NaN during the first period - 1 bars and for ever when period < 2;
// 0.0 on a window of equal typical prices (and where the mean deviation is
// not above 0, as when a NaN or an infinity has entered the total).
struct Cci {
    explicit Cci(std::uint64_t period);
    double next(double high, double low, double close);
    // Block step: when no input of the n rows is NaN, n calls of next (result
    // i into out[i], the same values) and true; otherwise false and the state
    // untouched. Past the warm-up the bars run as one loop over the store.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);

    // Circular store of the last `period` typical prices; it grows to its
    // full length during the warm-up (position t holds bar t) and is then
    // overwritten at the write position.
    std::vector<double> typical;
    std::uint64_t period;
    std::uint64_t write_pos = 0;
    double total = 0.0;
    std::uint64_t count = 0;
    ChangeCount changes;  // of the stored typical prices, oldest to newest
};

}  // namespace trelvan
