#include "core/src/indicators/incremental/macd.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr MacdOutput kNaNTriple{kNaN, kNaN, kNaN};

double ema_alpha(std::uint64_t p) { return 2.0 / (static_cast<double>(p) + 1.0); }
}  // namespace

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

Macd Macd::with_constants(std::uint64_t m, std::uint64_t big_m, std::uint64_t sig, double af,
                          double as) {
    Macd out(m, big_m, sig);
    out.alpha_fast = af;
    out.alpha_slow = as;
    return out;
}

MacdOutput Macd::next(double x) {
    const std::uint64_t n = bar_count;
    bar_count = n + 1;
    const std::uint64_t m = short_period;
    const std::uint64_t big_m = long_period;
    const std::uint64_t seed_bar = big_m - 1;  // wraps to the largest value for M = 0

    if (n <= seed_bar) {
        // The price list: every input up to bar M; the fast seed covers the
        // last m of them (bars M - m .. M - 1).
        price_sum += x;
        if (n >= big_m - m) fast_seed_sum += x;
        if (n < seed_bar) return kNaNTriple;
        slow_avg = price_sum / static_cast<double>(big_m);
        fast_avg = fast_seed_sum / static_cast<double>(m);
        const double macd = fast_avg - slow_avg;
        record_macd(macd);
        if (signal == 1) {
            signal_avg = macd;
            return {macd, macd, 0.0};
        }
        return kNaNTriple;
    }

    slow_avg = std::fma(alpha_slow, x - slow_avg, slow_avg);
    fast_avg = std::fma(alpha_fast, x - fast_avg, fast_avg);
    const double macd = fast_avg - slow_avg;
    record_macd(macd);
    if (n < signal_start) return kNaNTriple;
    if (n == signal_start) {
        signal_avg = macd_seed_sum / static_cast<double>(signal);
        return {macd, signal_avg, macd - signal_avg};
    }
    signal_avg = std::fma(alpha_signal, macd - signal_avg, signal_avg);
    return {macd, signal_avg, macd - signal_avg};
}

}  // namespace trelvan
