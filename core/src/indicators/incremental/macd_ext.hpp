// MACD with fixed constants, and MACD with a moving-average type per average.
#pragma once

#include <cstdint>
#include <variant>

#include "core/src/indicators/incremental/ma_state.hpp"
#include "core/src/indicators/incremental/macd.hpp"

namespace trelvan {

// MACD over the fixed 12/26 averages with smoothing constants 0.15 and 0.075.
struct MacdFix {
    explicit MacdFix(std::uint64_t signalperiod);
    MacdOutput next(double x) { return core.next(x); }
    // The block step (see Macd::next_run).
    bool next_run(const double* x, double* macd, double* signal, double* histogram, std::uint64_t n) {
        return core.next_run(x, macd, signal, histogram, n);
    }

    Macd core;
};

// Three independent stages (codes other than all-exponential); the periods
// are used as given, without swapping.
struct MacdExtStages {
    MaState fast;
    MaState slow;
    MaState signal;
};

// With all three codes 1 this is exactly Macd; otherwise three MaState stages.
struct MacdExt {
    MacdExt(std::uint64_t fastperiod, std::uint8_t fastmatype, std::uint64_t slowperiod,
            std::uint8_t slowmatype, std::uint64_t signalperiod, std::uint8_t signalmatype);
    MacdOutput next(double x);
    // The stages' step on the fused-multiply-add path and on the plain one.
    static MacdOutput next_fused(MacdExtStages& s, double x);
    static MacdOutput next_plain(MacdExtStages& s, double x);
    // The block step: what n calls of `next` over x[0..n) give, one line per
    // array; false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* macd, double* signal, double* histogram, std::uint64_t n);
    // The stages' block step on the fused-multiply-add path and on the plain one.
    static bool next_run_fused(MacdExtStages& s, const double* x, double* macd, double* signal,
                               double* histogram, std::uint64_t n);
    static bool next_run_plain(MacdExtStages& s, const double* x, double* macd, double* signal,
                               double* histogram, std::uint64_t n);

    std::variant<Macd, MacdExtStages> form;
};

}  // namespace trelvan
