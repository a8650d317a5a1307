/*
 * Keeps the last period inputs newest first and fits a least-squares slope against bar position.
 * It then projects the mean forward along that slope, and builds a prediction from the change
 * against the slope two full bars earlier.
 */
#include "core/src/indicators/pma.hpp"

namespace trelvan {

ProjectedMovingAverage::ProjectedMovingAverage(std::uint64_t period_)
    : window(period_), slopes(RingBuffer::zeros(3)), period(period_) {}

PmaOutput ProjectedMovingAverage::next(double x) {
    window.push_front(x);
    if (window.len() > period) window.pop_back();
    // While the window fills, both outputs are the input itself and the slopes buffer is left
    // untouched.
    if (window.len() < period) return {x, x};
    const double n = static_cast<double>(period);
    if (!sums_ready) {
        for (std::uint64_t i = 1; i <= period; ++i) {
            const double d = static_cast<double>(i);
            sx += d;
            sxx += d * d;
        }
        sums_ready = true;
    }
    double sum = 0.0;
    double total = 0.0;
    for (std::uint64_t i = 0; i < period; ++i) {
        const double w = window.at(i);
        sum += static_cast<double>(i + 1) * w;
        total += w;
    }
    const double g = n * sxx - sx * sx;
    // Position 1 is the newest value, so the raw regression slope runs backwards in time; negating
    // it gives the forward slope. g is zero only for period 1 (1 * 1 - 1 * 1), which gives slope
    // 0.
    const double slope = g != 0.0 ? -(n * sum - sx * total) / g : 0.0;
    slopes.pop_back();
    slopes.push_front(slope);
    const double pma = slope * n * 0.5 + total / n;
    // slopes.at(2) is the slope from two full bars back; it is zero on the first two full bars.
    const double predict = (slope - slopes.at(2)) * 0.5 * n + pma;
    return {pma, predict};
}

}  // namespace trelvan
