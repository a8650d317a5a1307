// Exponential-average stage seeded with the simple mean of its first values.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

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
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(x, out, n) : next_run_plain(x, out, n);
    }
    bool next_run_fused(const double* x, double* out, std::uint64_t n);
    bool next_run_plain(const double* x, double* out, std::uint64_t n);

    // One value, compiled into its caller (the composite states run their
    // stages inside their own fused or plain step).
    TRELVAN_INLINE double step(double x) {
        if (period == 0 || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
        std::uint64_t k = seen;
        seen = k + 1;
        if (k < warmup) {
            seed_sum += x;
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (k == warmup) {
            seed_sum += x;
            last = seed_sum / static_cast<double>(period);
            return last;
        }
        last = smooth(alpha, x, last);
        return last;
    }

    // Whether the seed is done: every later value takes the fused step.
    bool seeded() const noexcept { return period != 0 && seen > warmup; }
    // The fused step of a seeded stage from its current average.
    TRELVAN_INLINE static double smooth(double alpha, double x, double last) { return std::fma(alpha, x - last, last); }

    std::uint64_t period;
    double alpha;
    std::uint64_t warmup;     // period - 1 (0 for period 0)
    std::uint64_t seen = 0;   // values taken so far
    double seed_sum = 0.0;
    double last;              // current average, NaN until seeded
};

}  // namespace trelvan
