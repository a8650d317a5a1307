// Tillson's T3 average over a whole series.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/ema.hpp"

namespace trelvan {

// Output of the six stages with volume factor v.
struct T3Output {
    explicit T3Output(double v) {
        v2 = v * v;
        v3 = v * v2;
        c2 = 3.0 * v2 + 3.0 * v3;
        c3 = ((-6.0 * v2) - 3.0 * v) - 3.0 * v3;
        c4 = ((1.0 + 3.0 * v) + v3) + 3.0 * v2;
    }
    TRELVAN_INLINE double operator()(const std::array<double, 6>& e) const {
        return ((c3 * e[3]) + (c2 * e[4] - v3 * e[5])) + c4 * e[2];
    }
    double v2, v3, c2, c3, c4;
};
using T3KernelState = EmaCascadeState<6, T3Output>;

// Six chained stages with k = 2 / (1 + n); NaN at 0 .. 6n-7, then the T3
// combination of stages 3 to 6. vfactor is not checked.
// Errors: n < 2 ("timeperiod", "must be >= 2 for T3"); len <= 6n-6 (6n-5, len).
TaResult<std::vector<double>> t3(std::span<const double> values, std::uint64_t timeperiod, double vfactor);

}  // namespace trelvan
