/*
 * Steps the wave-trend oscillator one bar at a time: the typical price feeds an exponential
 * average (esa), and its absolute distance from esa is averaged with the same factor a1. Their
 * channel index, smoothed by a2, gives wt1, and a running mean of wt1 gives wt2. Each optional
 * average is seeded with its first input.
 */
#include "core/src/indicators/incremental/wavetrend.hpp"

#include <cmath>

namespace trelvan {

WaveTrend::WaveTrend(std::uint64_t n1_, std::uint64_t n2_, std::uint64_t n3_)
    : n1(n1_),
      a1(2.0 / (static_cast<double>(n1_) + 1.0)),
      n2(n2_),
      a2(2.0 / (static_cast<double>(n2_) + 1.0)),
      signal(n3_) {}

WaveTrendValues WaveTrend::next(double high, double low, double close) {
    double ap = ((high + low) + close) / 3.0;
    esa = esa ? (1.0 - a1) * *esa + ap * a1 : ap;
    double v = std::fabs(ap - *esa);
    deviation = deviation ? v * a1 + (1.0 - a1) * *deviation : v;
    // On the first bar esa equals ap, so v and the deviation are 0; ci is then 0 instead of a
    // division by zero.
    double ci = *deviation != 0.0 ? (ap - *esa) / (*deviation * 0.015) : 0.0;
    wt1 = wt1 ? ci * a2 + (1.0 - a2) * *wt1 : ci;
    double wt2 = signal.next(*wt1);
    return {*wt1, wt2};
}

}  // namespace trelvan
