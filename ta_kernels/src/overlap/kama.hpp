// Kaufman's adaptive moving average over a whole series.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/stepping.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

// 2/31, 2/3 - 2/31 and (2/31)^2 as evaluated in double precision.
inline constexpr double kKamaSlow = 0.06451612903225806;
inline constexpr double kKamaSpan = 0.6021505376344085;
inline constexpr double kKamaFloor = 0.004162330905306971;

// Running state of `kama` (n >= 2): the noise is the sum of the last n
// absolute one-bar changes, updated by differences.
struct KamaKernelState {
    explicit KamaKernelState(std::uint64_t n) : n(n) {}

    TRELVAN_INLINE double smoothing(double move) const {
        if (noise > 0.0) {
            const double t = (move / noise) * kKamaSpan + kKamaSlow;
            return t * t;
        }
        return kKamaFloor;
    }

    template <class Src>
    TRELVAN_INLINE double step(std::uint64_t i, const Src& v) {
        if (i > n) return steady(i, v);
        const double x = v(i);
        if (i == 0) return kKernelNaN;
        noise = noise + std::fabs(x - v(i - 1));
        if (i < n) return kKernelNaN;
        const double sc = smoothing(std::fabs(x - v(i - n)));
        const double p = v(n - 1);
        value = (x - p) * sc + p;
        return value;
    }

    std::uint64_t steady_from() const { return sat_add(n, 1); }
    template <class Src>
    TRELVAN_INLINE double steady(std::uint64_t i, const Src& v) {
        const double x = v(i);
        noise = noise + (std::fabs(x - v(i - 1)) - std::fabs(v(i - n) - v(i - n - 1)));
        const double sc = smoothing(std::fabs(x - v(i - n)));
        value = value + (x - value) * sc;
        return value;
    }

    std::uint64_t n;
    double noise = 0.0;
    double value = 0.0;
};

// NaN at 0 .. n-1, then the adaptive average.
// Errors: n < 2 ("timeperiod", "must be >= 2"); len <= n (n+1, len).
TaResult<std::vector<double>> kama(std::span<const double> values, std::uint64_t timeperiod);

}  // namespace trelvan
