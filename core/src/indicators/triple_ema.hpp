// Triple exponential average over three chained exponential stages.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/bands.hpp"

namespace trelvan {

// (e1 * 3 - e2 * 3) + e3 of three chained Ema stages of one period; no
// warm-up: the first result is the first input.
struct Tema {
    explicit Tema(std::uint64_t period) : e1(period), e2(period), e3(period) {}
    double next(double x);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);

    Ema e1;
    Ema e2;
    Ema e3;
};

}  // namespace trelvan
