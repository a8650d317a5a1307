// Simple moving average over a whole series.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/simd.hpp"
#include "ta_kernels/src/overlap/stepping.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

// Running state of `sma` (period n >= 1): the first window is a four-lane
// sum, later windows add the difference of the entering and leaving values.
struct SmaKernelState {
    explicit SmaKernelState(std::uint64_t n) : n(n), nd(static_cast<double>(n)) {}

    template <class Src>
    TRELVAN_INLINE double step(std::uint64_t i, const Src& v) {
        if (i + 1 < n) return kKernelNaN;
        if (i + 1 == n) {
            sum = lane_sum_by(n, [&v](std::uint64_t j) { return v(j); });
            return sum / nd;
        }
        return steady(i, v);
    }

    std::uint64_t steady_from() const { return n; }
    template <class Src>
    TRELVAN_INLINE double steady(std::uint64_t i, const Src& v) {
        sum = sum + (v(i) - v(i - n));
        return sum / nd;
    }

    std::uint64_t n;
    double nd;
    double sum = 0.0;
};

// NaN at 0 .. n-2, then the average of the last n values.
// Errors: n = 0 ("timeperiod", "must be >= 1"); len < n (n, len).
TaResult<std::vector<double>> sma(std::span<const double> values, std::uint64_t timeperiod);

}  // namespace trelvan
