// Aroon up/down and the Aroon oscillator.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/indicators/incremental/tracked_extreme_blocks.hpp"

namespace trelvan {

// One side of Aroon over a window of period + 1 bars: the up side tracks the
// highest high, the down side the lowest low (ties go to the later bar).
template <bool Upper>
struct AroonPart {
    explicit AroonPart(std::uint64_t period);
    double next(double value);

    TailList values;
    std::uint64_t period;
    double factor;
    TrackedExtreme<Upper> extreme;
    std::uint64_t trailing = 0;  // first position of the next bar's window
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
    // next on bars the steady pair does not take (the warm-up, NaN, its
    // start), the parts brought up to date first.
    [[gnu::noinline]] AroonValues next_listed(double high, double low);
    // Block step: when no input of the n rows is NaN, n calls of next (the
    // down values into down[i], the up values into up[i]) and true;
    // otherwise false and the state untouched.
    bool next_run(const double* high, const double* low, double* down, double* up, std::uint64_t n);
    // Ends the steady pair's steps: the parts' lists hold their windows
    // again and their extremes are as the bars since its start leave them.
    void catch_up();

    AroonPart<true> up_part;
    AroonPart<false> down_part;
    // The steps over full windows without NaN; while it is live the parts'
    // lists only count the bars and their extremes are left behind.
    SteadyExtremePair<true> steady;
};

// Aroon up - Aroon down over one shared pair of lists.
struct Aroonosc {
    explicit Aroonosc(std::uint64_t period);
    double next(double high, double low);
    // next on bars the steady pair does not take, the lists and extremes
    // brought up to date first.
    [[gnu::noinline]] double next_listed(double high, double low);
    // Block step: when no input of the n rows is NaN, n calls of next (result
    // i into out[i]) and true; otherwise false and the state untouched.
    bool next_run(const double* high, const double* low, double* out, std::uint64_t n);
    // Ends the steady pair's steps, as Willr's.
    void catch_up();

    TailList highs;
    TailList lows;
    std::uint64_t period;
    TrackedExtreme<true> highest;
    TrackedExtreme<false> lowest;
    std::uint64_t trailing = 0;  // first position of the next bar's window
    double factor;
    SteadyExtremePair<true> steady;
};

}  // namespace trelvan
