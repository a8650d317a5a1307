/*
 * Each bar shifts the input into the 50-slot price window and the first four-bar smoother. From
 * bar 7, the homodyne period, smoothed 0.33/0.67, sets how many of the newest prices are averaged
 * before the second four-bar smoother.
 */
#include "core/src/indicators/instantaneous_trendline.hpp"

#include "core/src/utils/convert.hpp"

namespace trelvan {

double InstantaneousTrendline::next(double x) {
    ++count;
    prices.pop_back();
    prices.push_front(x);
    const double smooth = smoother.next(x);
    if (count < 7) return x;
    const double period = homodyne.step(smooth);
    smooth_period = 0.33 * period + 0.67 * smooth_period;
    const std::uint64_t n = saturating_u64(smooth_period + 0.5);
    double avg = 0.0;
    if (n > 0) {
        const std::uint64_t held = n < prices.len() ? n : prices.len();
        double sum = 0.0;
        for (std::uint64_t i = 0; i < held; ++i) sum += prices.at(i);
        avg = sum / static_cast<double>(n);
    }
    const double trend = trend_smoother.next(avg);
    // The trend smoother is fed from bar 7, so it already holds several bars when its output is
    // first returned on bar 12.
    return count < 12 ? x : trend;
}

}  // namespace trelvan
