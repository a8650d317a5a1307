// Williams' %R.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/indicators/incremental/tracked_extreme_blocks.hpp"

namespace trelvan {

// (highest - close) * -100 / (highest - lowest) over the last `period` bars
// (0.0 for a range that is not above 0); NaN during the first period - 1 bars
// and for ever when period < 2.
struct Willr {
    explicit Willr(std::uint64_t period);
    double next(double high, double low, double close);
    // next on bars the steady pair does not take (the warm-up, NaN, its
    // start), the lists and extremes brought up to date first.
    [[gnu::noinline]] double next_listed(double high, double low, double close);
    // Block step: when no input of the n rows is NaN, n calls of next (result
    // i into out[i], the same values) and true; otherwise false and the state
    // untouched. Past the warm-up, with no NaN in the window, each row takes
    // the extremes from the candidate queues alone and the lists get the
    // block's values at its end.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);
    // Ends the steady pair's steps: the lists hold their window again and
    // the extremes are as the bars since its start leave them.
    void catch_up();

    TailList highs;
    TailList lows;
    std::uint64_t period;
    TrackedExtreme<true> highest;
    TrackedExtreme<false> lowest;
    std::uint64_t trailing = 0;  // first position of the next bar's window
    // The steps over full windows without NaN; while it is live the lists
    // only count the bars and the extremes are left behind.
    SteadyExtremePair<false> steady;
};

}  // namespace trelvan
