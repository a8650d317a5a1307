// Triple exponential moving average over a whole series.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/ema.hpp"

namespace trelvan {

struct TemaOutput {
    TRELVAN_INLINE double operator()(const std::array<double, 3>& e) const {
        return (3.0 * e[0] - 3.0 * e[1]) + e[2];
    }
};
using TemaKernelState = EmaCascadeState<3, TemaOutput>;

// Three chained stages with k = 2 / (1 + n); NaN at 0 .. 3n-4, then
// (3 e1 - 3 e2) + e3.
// Errors: n < 2 ("timeperiod", "must be >= 2 for TEMA"); len <= 3n-3 (3n-2, len).
TaResult<std::vector<double>> tema(std::span<const double> values, std::uint64_t timeperiod);

}  // namespace trelvan
