// Simple, weighted and Hull moving averages.
#pragma once

#include <cstdint>
#include <limits>

#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Simple moving average with a running value from the first bar.
struct Sma {
    explicit Sma(std::uint64_t period);
    double next(double value);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
};

// sum + value, whose NaN, when both are NaN, is the sum's. The instruction
// gives its first operand's NaN and the compiler may put either operand of
// an addition first, differently where the same step is compiled into
// different callers (the per-bar step and a block step); the explicit choice
// gives every caller the same bits. The check is on the value, off the
// running sum's chain of dependent operations, and a branch (rarely taken).
TRELVAN_INLINE double add_to_sum(double sum, double value) {
    if (__builtin_expect(value != value, 0)) return sum != sum ? sum : sum + value;
    return sum + value;
}

// Running simple average of composite indicators: NaN until the window is
// full; the leaving value is subtracted before the new one is added.
struct SmaStage {
    explicit SmaStage(std::uint64_t period);
    double next(double value) { return step(value); }
    // One value, compiled into its caller (the composite states run their
    // stages inside their own step).
    TRELVAN_INLINE double step(double value) {
        if (period == 0) return std::numeric_limits<double>::quiet_NaN();
        // The sum stays in a register across the window's store.
        double s = sum;
        if (window.len() == period) [[likely]] {
            double oldest = window.replace_oldest(value);
            s = s - oldest;
        } else {
            window.push(value);
        }
        s = add_to_sum(s, value);
        sum = s;
        if (window.len() == period) return s / static_cast<double>(period);
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);


    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
};

// Linearly weighted moving average (running value from the first bar).
// While the window fills, no value has left it and every value keeps its
// weight, so the weighted sum and the weight total are running sums, added
// in the order a rescan adds them (the same bits); once values leave, each
// bar rescans the window.
struct Wma {
    explicit Wma(std::uint64_t period);
    double next(double value);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);

    RingBuffer window;
    std::uint64_t period;
    bool filling = true;
    double fill_weighted = 0.0;
    double fill_total = 0.0;
};

// Hull moving average built from three weighted averages.
struct Hma {
    explicit Hma(std::uint64_t period);
    double next(double value);

    Wma half;
    Wma full;
    Wma root;
};

}  // namespace trelvan
