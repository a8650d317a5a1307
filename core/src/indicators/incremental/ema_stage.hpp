// Exponential-average stage seeded with the simple mean of its first values.
#pragma once

#include <cstdint>

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

// NaN until `period` values have been taken; the `period`-th value returns
// their simple mean, later values step last = alpha * (x - last) + last as
// one fused multiply-add. A NaN input (or period 0) returns NaN and leaves
// the stage untouched.
struct EmaStage {
    explicit EmaStage(std::uint64_t period);
    double next(double x) { return fma_path_enabled() ? next_fused(x) : next_plain(x); }
    // The same step on the fused-multiply-add path and on the plain one.
    double next_fused(double x);
    double next_plain(double x);

    std::uint64_t period;
    double alpha;
    std::uint64_t warmup;     // period - 1 (0 for period 0)
    std::uint64_t seen = 0;   // values taken so far
    double seed_sum = 0.0;
    double last;              // current average, NaN until seeded
};

}  // namespace trelvan
