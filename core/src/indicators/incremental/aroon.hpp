// Aroon up/down and the Aroon oscillator.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/tail_list.hpp"

namespace trelvan {

// One side of Aroon over a window of period + 1 bars: the up side tracks the
// highest high, the down side the lowest low (ties go to the later bar).
template <bool Upper>
struct AroonPart {
    explicit AroonPart(std::uint64_t period);
    double next(double value);
    // next on bars the blocks do not take alone (the warm-up, NaN, their
    // start), the list brought up to date first.
    [[gnu::noinline]] double next_listed(double value);

    TailList values;
    std::uint64_t period;
    double factor;
    TrackedExtreme<Upper> extreme;
    std::uint64_t trailing = 0;
};

extern template struct AroonPart<true>;
extern template struct AroonPart<false>;

struct AroonValues {
    double down;
    double up;
};

// Aroon down and up: 100 * (period - bars since the extreme) / period; first
// values on bar period + 1, NaN for ever when period < 2.
struct Aroon {
    explicit Aroon(std::uint64_t period);
    AroonValues next(double high, double low);
    // Block step: when no input of the n rows is NaN, n calls of next (the
    // down values into down[i], the up values into up[i]) and true;
    // otherwise false and the state untouched.
    bool next_run(const double* high, const double* low, double* down, double* up, std::uint64_t n);

    AroonPart<true> up_part;
    AroonPart<false> down_part;
};

// Aroon up - Aroon down over one shared pair of lists.
struct Aroonosc {
    explicit Aroonosc(std::uint64_t period);
    double next(double high, double low);
    // next on bars the blocks do not take alone, the lists brought up to
    // date first.
    [[gnu::noinline]] double next_listed(double high, double low);
    // Block step: when no input of the n rows is NaN, n calls of next (result
    // i into out[i]) and true; otherwise false and the state untouched.
    bool next_run(const double* high, const double* low, double* out, std::uint64_t n);

    TailList highs;
    TailList lows;
    std::uint64_t period;
    TrackedExtreme<true> highest;
    TrackedExtreme<false> lowest;
    std::uint64_t trailing = 0;
    double factor;
};

}  // namespace trelvan
