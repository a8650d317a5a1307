// Ultimate oscillator.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/incremental/tail_list.hpp"

namespace trelvan {

// Weighted buying-pressure / true-range ratios over three periods (weights 4,
// 2 and 1 by parameter position); the first value comes on bar P + 1, P the
// longest period. A period whose true ranges are all 0 adds 0, whatever
// residue its finite running sums carry.
struct Ultosc {
    Ultosc(std::uint64_t timeperiod1, std::uint64_t timeperiod2, std::uint64_t timeperiod3);
    double next(double high, double low, double close);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);

    std::optional<double> prev_close;
    // Both lists start with one 0.0; only the newest P + 1 entries are kept.
    TailList bp_list;
    TailList tr_list;
    std::uint64_t timeperiod1;
    std::uint64_t timeperiod2;
    std::uint64_t timeperiod3;
    std::uint64_t longest;
    double bp_sum1 = 0.0, tr_sum1 = 0.0;
    double bp_sum2 = 0.0, tr_sum2 = 0.0;
    double bp_sum3 = 0.0, tr_sum3 = 0.0;
    // True ranges in each period's window that are not 0 (a NaN counts).
    std::uint64_t tr_nonzero1 = 0, tr_nonzero2 = 0, tr_nonzero3 = 0;
    bool primed = false;
};

}  // namespace trelvan
