/*
 * Streams MACD bar by bar through one step, macd_step. It sums the seed prices until bar M, seeds
 * both averages there from those sums, then updates them exponentially and seeds and updates the
 * signal line. The fused and plain per-bar and block entry points all wrap that same step.
 */
#include "core/src/indicators/incremental/macd.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/block_driver.hpp"
#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr MacdOutput kNaNTriple{kNaN, kNaN, kNaN};

double ema_alpha(std::uint64_t p) { return 2.0 / (static_cast<double>(p) + 1.0); }
}  // namespace

// With fast 12, slow 26 and signal 9, M is 26, the first MACD value comes at bar index 25, and the
// ninth, which seeds the signal, at index 33 = 9 + 26 - 2.
Macd::Macd(std::uint64_t f, std::uint64_t s, std::uint64_t sig)
    : fast(f),
      slow(s),
      signal(sig),
      short_period(f < s ? f : s),
      long_period(f < s ? s : f),
      alpha_fast(ema_alpha(short_period)),
      alpha_slow(ema_alpha(long_period)),
      alpha_signal(ema_alpha(sig)),
      signal_start(sig + long_period - 2) {}

// Keeps the seed and signal timing the periods give but replaces the two smoothing constants;
// MacdFix passes 0.15 and 0.075 here.
Macd Macd::with_constants(std::uint64_t m, std::uint64_t big_m, std::uint64_t sig, double af,
                          double as) {
    Macd out(m, big_m, sig);
    out.alpha_fast = af;
    out.alpha_slow = as;
    return out;
}

namespace {
// One bar of `Macd`, compiled for the fused and the plain path.
TRELVAN_INLINE MacdOutput macd_step(Macd& s, double x) {
    const std::uint64_t n = s.bar_count;
    s.bar_count = n + 1;
    const std::uint64_t m = s.short_period;
    const std::uint64_t big_m = s.long_period;
    const std::uint64_t seed_bar = big_m - 1;  // wraps to the largest value for M = 0

    if (n <= seed_bar) {
        // The price list: every input up to bar M; the fast seed covers the
        // last m of them (bars M - m .. M - 1).
        s.price_sum += x;
        // With M = 26 and m = 12, indices 14 through 25 feed the fast seed, which is 12 prices.
        if (n >= big_m - m) s.fast_seed_sum += x;
        if (n < seed_bar) return kNaNTriple;
        s.slow_avg = s.price_sum / static_cast<double>(big_m);
        s.fast_avg = s.fast_seed_sum / static_cast<double>(m);
        const double macd = s.fast_avg - s.slow_avg;
        s.record_macd(macd);
        // A one-bar signal line is seeded on this same bar, since signal_start then equals
        // seed_bar and the later branch never sees it.
        if (s.signal == 1) {
            s.signal_avg = macd;
            return {macd, macd, 0.0};
        }
        return kNaNTriple;
    }

    // Each average moves a fraction alpha of the way toward the price: avg + alpha * (x - avg).
    s.slow_avg = std::fma(s.alpha_slow, x - s.slow_avg, s.slow_avg);
    s.fast_avg = std::fma(s.alpha_fast, x - s.fast_avg, s.fast_avg);
    const double macd = s.fast_avg - s.slow_avg;
    s.record_macd(macd);
    // record_macd keeps adding to the seed sum until macd_count reaches signal, so the sum is
    // complete when n reaches signal_start.
    if (n < s.signal_start) return kNaNTriple;
    if (n == s.signal_start) {
        s.signal_avg = s.macd_seed_sum / static_cast<double>(s.signal);
        return {macd, s.signal_avg, macd - s.signal_avg};
    }
    s.signal_avg = std::fma(s.alpha_signal, macd - s.signal_avg, s.signal_avg);
    return {macd, s.signal_avg, macd - s.signal_avg};
}

}  // namespace

TRELVAN_FMA_TARGET MacdOutput Macd::next_fused(double x) { return macd_step(*this, x); }
MacdOutput Macd::next_plain(double x) { return macd_step(*this, x); }

namespace {
TRELVAN_INLINE bool macd_run(Macd& s, const double* x, double* macd, double* signal, double* histogram,
                             std::uint64_t n) {
    return drive_on_copy(s, n, [&](Macd& m, std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        // x != x holds only for NaN; the false result is how the block step refuses a block
        // holding a NaN.
        if (x[i] != x[i]) return false;
        const MacdOutput o = macd_step(m, x[i]);
        macd[i] = o.macd;
        signal[i] = o.signal;
        histogram[i] = o.histogram;
        return true;
    });
}
}  // namespace

TRELVAN_FMA_TARGET bool Macd::next_run_fused(const double* x, double* macd, double* signal, double* histogram,
                                             std::uint64_t n) {
    return macd_run(*this, x, macd, signal, histogram, n);
}
bool Macd::next_run_plain(const double* x, double* macd, double* signal, double* histogram, std::uint64_t n) {
    return macd_run(*this, x, macd, signal, histogram, n);
}

}  // namespace trelvan
