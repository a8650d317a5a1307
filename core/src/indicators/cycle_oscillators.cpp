/*
 * ChannelCycle band-passes the price rescaled to its recent range. CyberCycle runs a two-pole
 * recursion on a four-bar smoothed price. CyberneticOscillator divides a high-passed then
 * low-passed price by its running RMS.
 */
#include "core/src/indicators/cycle_oscillators.hpp"

#include <cmath>

#include "core/src/indicators/window_extremes.hpp"

namespace trelvan {

// Bandwidth 0.2: the band-pass angle is 0.2 * 2 pi / period = 1.2566370614359172 / period.
ChannelCycle::ChannelCycle(std::uint64_t period_) : history(period_), period(period_), bandpass(period_, 0.2) {}

ChannelCycleOutput ChannelCycle::next(double x) {
    history.push(x);
    if (history.len() > period) history.pop();
    if (history.len() < period) return {0.0, 0.0};
    const double hi = window_highest(history, 0, history.len());
    const double lo = window_lowest(history, 0, history.len());
    // The price is rescaled to -0.5 .. 0.5 of the window's range; a flat window gives 0.0.
    const double xn = hi != lo ? (x - lo) / (hi - lo) - 0.5 : 0.0;
    // bp1 is read before bandpass.next, so lead is the change into the new output, scaled by
    // period / (2 pi).
    const double bp1 = bandpass.y1;
    const double bp = bandpass.next(xn);
    const double lead = (bp - bp1) / (kTwoPi / static_cast<double>(period));
    return {bp, lead};
}

CyberCycle::CyberCycle(std::uint64_t length) : alpha(2.0 / (static_cast<double>(length) + 1.0)) {}

CyberCycleOutput CyberCycle::next(double input) {
    x3 = x2;
    x2 = x1;
    x1 = x;
    x = input;
    const double s = (x + 2.0 * x1 + 2.0 * x2 + x3) / 6.0;
    smooth2 = smooth1;
    smooth1 = smooth;
    smooth = s;
    double cycle;
    // The first six bars use a plain second difference of the input while the history fills.
    if (count < 6) {
        cycle = (x - 2.0 * x1 + x2) / 4.0;
    } else {
        // Example: length 7 gives alpha 0.25, half 0.875 and rest 0.75.
        const double half = 1.0 - alpha / 2.0;
        const double rest = 1.0 - alpha;
        cycle = half * half * (smooth - 2.0 * smooth1 + smooth2) + 2.0 * rest * cycle1 - rest * rest * cycle2;
    }
    const double trigger = cycle1;
    cycle2 = cycle1;
    cycle1 = cycle;
    ++count;
    return {cycle, trigger};
}

CyberneticOscillator::CyberneticOscillator(std::uint64_t hp_length, std::uint64_t lp_length, std::uint64_t rms_len_)
    : window(rms_len_), hp(hp_length), lp(lp_length), rms_len(rms_len_) {}

double CyberneticOscillator::next(double x) {
    const double v = lp.next(hp.next(x));
    window.push(v);
    sum_squares += v * v;
    if (window.len() > rms_len) {
        const double old = *window.pop();
        sum_squares -= old * old;
    }
    // Subtracting old squares can leave a tiny negative from rounding.
    if (sum_squares < 0.0) sum_squares = 0.0;
    // This divides by rms_len even while fewer values are held, so early outputs come out larger.
    const double ms = sum_squares / static_cast<double>(rms_len);
    if (ms == 0.0) return 0.0;
    return v / std::sqrt(ms);
}

}  // namespace trelvan
