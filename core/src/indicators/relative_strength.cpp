/*
 * Implements Wilder's RSI as a single per-bar step, used by both next and the block driver over
 * arrays. The state keeps the previous input, gain and loss sums during the first period changes,
 * and the smoothed averages afterwards.
 */
#include "core/src/indicators/relative_strength.hpp"

#include <limits>

#include "core/src/utils/block_driver.hpp"

namespace trelvan {

Rsi::Rsi(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

namespace {

// One bar of `Rsi`, shared by `next` and the block step.
TRELVAN_INLINE double rsi_step(Rsi& s, double x) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // This check comes before previous is stored, so a period below 2 leaves the state unchanged.
    if (s.period < 2) return nan;
    if (!s.previous) {
        s.previous = x;
        return nan;
    }
    const double change = x - *s.previous;
    s.previous = x;
    const GainLoss c = gain_loss(change);
    // In the seed phase, count reaches period on the period-th change, and the sums then become
    // simple averages. Example: period 3 keeps input 1 and gives its first value on input 4.
    if (s.count < s.period) {
        s.count += 1;
        s.sum_gain += c.gain;
        s.sum_loss += c.loss;
        if (s.count < s.period) return nan;
        s.avg_gain = s.sum_gain / s.period_f;
        s.avg_loss = s.sum_loss / s.period_f;
    } else {
        s.avg_gain = wilder_smooth(c.gain, s.avg_gain, s.period_f);
        s.avg_loss = wilder_smooth(c.loss, s.avg_loss, s.period_f);
    }
    return rsi_from_averages(s.avg_gain, s.avg_loss);
}

}  // namespace

double Rsi::next(double x) { return rsi_step(*this, x); }

bool Rsi::next_run(const double* x, double* out, std::uint64_t n) {
    return drive_on_copy(*this, n, [&](Rsi& s, std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        // x[i] != x[i] holds only for NaN, which ends the step before out[i] is written.
        if (x[i] != x[i]) return false;
        out[i] = rsi_step(s, x[i]);
        return true;
    });
}

}  // namespace trelvan
