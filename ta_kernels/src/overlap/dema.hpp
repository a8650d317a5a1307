// Double exponential moving average over a whole series.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/ema.hpp"

namespace trelvan {

struct DemaOutput {
    TRELVAN_INLINE double operator()(const std::array<double, 2>& e) const { return (e[0] + e[0]) - e[1]; }
};
using DemaKernelState = EmaCascadeState<2, DemaOutput>;

// Two chained stages with k = 2 / (1 + n); NaN at 0 .. 2n-3, then
// (e1 + e1) - e2.
// Errors: n < 2 ("timeperiod", "must be >= 2 for DEMA"); len <= 2n-2 (2n-1, len).
TaResult<std::vector<double>> dema(std::span<const double> values, std::uint64_t timeperiod);

}  // namespace trelvan
