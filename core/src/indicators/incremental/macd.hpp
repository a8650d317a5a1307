// MACD with exponential averages.
#pragma once

#include <cstdint>

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

struct MacdOutput {
    double macd;
    double signal;
    double histogram;
};

// MACD line, signal line and histogram. The shorter of the two periods always
// drives the fast average. Both averages are seeded on bar M = max(fast, slow)
// (the slow one from all M prices, the fast one from the last m = min(fast,
// slow) of them); the signal line is seeded from the first `signal` MACD
// values. The seeds are summed as the inputs arrive, in the same order and
// with the same roundings as summing the stored lists, so the state keeps no
// growing lists.
struct Macd {
    Macd(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);
    MacdOutput next(double x) { return fma_path_enabled() ? next_fused(x) : next_plain(x); }
    // The same step on the fused-multiply-add path and on the plain one.
    MacdOutput next_fused(double x);
    MacdOutput next_plain(double x);
    // The block step: what n calls of `next` over x[0..n) give, one line per
    // array; false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* macd, double* signal, double* histogram, std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(x, macd, signal, histogram, n)
                                  : next_run_plain(x, macd, signal, histogram, n);
    }
    bool next_run_fused(const double* x, double* macd, double* signal, double* histogram, std::uint64_t n);
    bool next_run_plain(const double* x, double* macd, double* signal, double* histogram, std::uint64_t n);

    // Fixed short/long periods and smoothing constants (used by MacdFix).
    static Macd with_constants(std::uint64_t short_period, std::uint64_t long_period,
                               std::uint64_t signal, double alpha_fast, double alpha_slow);

    std::uint64_t fast;
    std::uint64_t slow;
    std::uint64_t signal;
    std::uint64_t short_period;  // m
    std::uint64_t long_period;   // M
    double alpha_fast;
    double alpha_slow;
    double alpha_signal;
    std::uint64_t signal_start;  // signal + M - 2, wrapping
    std::uint64_t bar_count = 0;
    double slow_avg = 0.0;
    double fast_avg = 0.0;
    double signal_avg = 0.0;
    double price_sum = 0.0;        // all prices up to bar M, oldest first
    double fast_seed_sum = 0.0;    // the last m of those prices, oldest first
    double macd_seed_sum = 0.0;    // the first `signal` MACD values
    std::uint64_t macd_count = 0;  // MACD values produced so far

    void record_macd(double macd) noexcept {
        if (macd_count < signal) {
            macd_seed_sum += macd;
            ++macd_count;
        }
    }
};

}  // namespace trelvan
