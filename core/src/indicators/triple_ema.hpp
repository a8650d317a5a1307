// Triple exponential average over three chained exponential stages.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/bands.hpp"

namespace trelvan {

// (e1 * 3 - e2 * 3) + e3 of three chained Ema stages of one period; no
// warm-up: the first result is the first input.
struct Tema {
    explicit Tema(std::uint64_t period) : e1(period), e2(period), e3(period) {}
    double next(double x) {
        const double a = e1.next(x);
        const double b = e2.next(a);
        const double c = e3.next(b);
        return (a * 3.0 - b * 3.0) + c;
    }

    Ema e1;
    Ema e2;
    Ema e3;
};

}  // namespace trelvan
