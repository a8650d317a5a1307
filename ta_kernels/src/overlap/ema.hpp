// Exponential moving average over a whole series, and the cascade of
// exponential stages shared with the double, triple and T3 averages.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/simd.hpp"
#include "ta_kernels/src/overlap/stepping.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

// One exponential step: e + k * (x - e) as a single fused multiply-add.
TRELVAN_INLINE double ema_step(double k, double x, double e) { return std::fma(k, x - e, e); }

// S chained exponential stages with period n and factor k. Stage 1 is seeded
// at index n-1 with the four-lane mean of the first n values; stage s+1 is
// seeded at index (s+1)(n-1) with the mean of the n stage-s values at indices
// s(n-1) .. (s+1)(n-1), summed one at a time from the stage-s seed while the
// earlier stages keep stepping. From index S(n-1) on, `combine` turns the
// stage values into the output; before it the output is NaN.
template <std::size_t S, class Combine>
struct EmaCascadeState {
    EmaCascadeState(std::uint64_t n, double k, Combine combine)
        : n(n), nd(static_cast<double>(n)), k(k), combine(combine) {
        for (std::size_t s = 0; s < S; ++s) seed_at[s] = sat_mul(s + 1, n - 1);
    }

    template <class Src>
    TRELVAN_INLINE double step(std::uint64_t i, const Src& v) {
        if (i < seed_at[0]) return kKernelNaN;
        if (i > seed_at[S - 1]) return steady(i, v);
        if (i == seed_at[0]) {
            e[0] = lane_sum_by(n, [&v](std::uint64_t j) { return v(j); }) / nd;
            if constexpr (S > 1) acc[1] = e[0];
        } else {
            e[0] = ema_step(k, v(i), e[0]);
            for (std::size_t s = 1; s < S; ++s) {
                if (i > seed_at[s]) {
                    e[s] = ema_step(k, e[s - 1], e[s]);
                } else if (i > seed_at[s - 1]) {
                    acc[s] = acc[s] + e[s - 1];
                    if (i == seed_at[s]) {
                        e[s] = acc[s] / nd;
                        if (s + 1 < S) acc[s + 1] = e[s];
                    }
                } else {
                    break;
                }
            }
        }
        return i >= seed_at[S - 1] ? combine(e) : kKernelNaN;
    }

    // Past the last seed every stage steps.
    std::uint64_t steady_from() const { return sat_add(seed_at[S - 1], 1); }
    template <class Src>
    TRELVAN_INLINE double steady(std::uint64_t i, const Src& v) {
        e[0] = ema_step(k, v(i), e[0]);
        for (std::size_t s = 1; s < S; ++s) e[s] = ema_step(k, e[s - 1], e[s]);
        return combine(e);
    }

    std::uint64_t n;
    double nd;
    double k;
    Combine combine;
    std::array<double, S> e{};
    std::array<double, S> acc{};
    std::array<std::uint64_t, S> seed_at{};
};

struct EmaOutput {
    TRELVAN_INLINE double operator()(const std::array<double, 1>& e) const { return e[0]; }
};
using EmaKernelState = EmaCascadeState<1, EmaOutput>;

// NaN at 0 .. n-2; the four-lane mean of the first n values at n-1; then
// exponential steps with factor k (not checked).
// Errors: n = 0 ("timeperiod", "must be >= 1"); len < n (n, len).
TaResult<std::vector<double>> ema(std::span<const double> values, std::uint64_t timeperiod, double k);

}  // namespace trelvan
