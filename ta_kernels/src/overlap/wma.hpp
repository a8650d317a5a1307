// Linearly weighted moving average over a whole series.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/stepping.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

// Running state of `wma` (weights 1 .. n, newest heaviest): a weighted sum W
// and a plain sum T carried from the first value on.
struct WmaKernelState {
    explicit WmaKernelState(std::uint64_t n)
        : n(n), nd(static_cast<double>(n)), divisor(((1.0 + nd) * nd) * 0.5) {}

    template <class Src>
    TRELVAN_INLINE double step(std::uint64_t i, const Src& v) {
        if (i < n) {
            const double x = v(i);
            weighted = static_cast<double>(i + 1) * x + weighted;
            total = total + x;
            return i + 1 == n ? weighted / divisor : kKernelNaN;
        }
        return steady(i, v);
    }

    std::uint64_t steady_from() const { return n; }
    template <class Src>
    TRELVAN_INLINE double steady(std::uint64_t i, const Src& v) {
        const double x = v(i);
        weighted = (weighted + x * nd) - total;
        const double out = weighted / divisor;
        total = (x + total) - v(i - n);
        return out;
    }

    std::uint64_t n;
    double nd;
    double divisor;
    double weighted = 0.0;
    double total = 0.0;
};

// NaN at 0 .. n-2, then the weighted average of the last n values.
// Errors: n = 0 ("timeperiod", "must be >= 1"); len < n (n, len).
TaResult<std::vector<double>> wma(std::span<const double> values, std::uint64_t timeperiod);

}  // namespace trelvan
