// Double and triple exponential, triangular and Kaufman adaptive averages.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// 2*e1 - e2 of two chained exponential stages; first value on bar 2*period - 1.
struct Dema {
    explicit Dema(std::uint64_t period);
    double next(double x) { return fma_path_enabled() ? next_fused(x) : next_plain(x); }
    double next_fused(double x);
    double next_plain(double x);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(x, out, n) : next_run_plain(x, out, n);
    }
    bool next_run_fused(const double* x, double* out, std::uint64_t n);
    bool next_run_plain(const double* x, double* out, std::uint64_t n);

    EmaStage first;
    EmaStage second;
    std::uint64_t period;
};

// Six chained exponential stages combined with the volume-factor
// coefficients; first value on bar 6*period - 5.
struct T3 {
    T3(std::uint64_t period, double v_factor);
    double next(double x) { return fma_path_enabled() ? next_fused(x) : next_plain(x); }
    double next_fused(double x);
    double next_plain(double x);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(x, out, n) : next_run_plain(x, out, n);
    }
    bool next_run_fused(const double* x, double* out, std::uint64_t n);
    bool next_run_plain(const double* x, double* out, std::uint64_t n);

    EmaStage stages[6];
    std::uint64_t period;
    double v_factor;
    // The coefficients of e3 .. e5 and v^3, computed once from v_factor.
    double c3;
    double c4;
    double c5;
    double v3;
};

// Kaufman's adaptive average. Only the last period + 1 inputs are ever read,
// so older ones are released; the history grows with the inputs (nothing is
// allocated up front, so any period can be built). Period 0 has no defined
// first value: every call throws std::out_of_range and leaves the state
// unchanged.
struct Kama {
    explicit Kama(std::uint64_t period);
    double next(double x);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);

    TailList history;  // every input by absolute position; old ones released
    std::uint64_t period;
    double fast = 2.0 / 3.0;
    double slow = 2.0 / 31.0;
    double last = 0.0;
};

// Triangular average: two chained simple stages; first value on bar period.
struct Trima {
    explicit Trima(std::uint64_t period);
    double next(double x);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);

    SmaStage first;
    SmaStage second;
    std::uint64_t period;
};

}  // namespace trelvan
