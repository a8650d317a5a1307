/*
 * Holds three independent streaming indicators. SimplePredictor high-passes and smooths each
 * input, then undoes a two-pole resonance. Emd averages the band-pass output and its latest
 * turning points. HurstExponent recomputes a rescaled range over its full window on every bar.
 */
#include "core/src/indicators/predictors.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/voss_predictor.hpp"
#include "core/src/utils/sizes.hpp"

namespace trelvan {

namespace {
constexpr double kFourPi = 12.566370614359172;
constexpr double kLargest = 1.7976931348623157e308;
}  // namespace

double SimplePredictor::next(double x) {
    ++count;
    const double lp = smoother.next(hp.next(x));
    double result = lp;
    // Uses the two previous smoothed values. For q 0.9 the denominator is 1 - 1.62 + 0.81 = 0.19.
    if (count > 2) result = (lp - 1.8 * q * lp1 + q * q * lp2) / (1.0 - 1.8 * q + q * q);
    lp2 = lp1;
    lp1 = lp;
    return result;
}

Emd::Emd(std::uint64_t period, double delta, double fraction_)
    : trend(size_product(2, period)),
      peaks(50),
      valleys(50),
      band(predictor_bandpass(delta * kFourPi / static_cast<double>(period), period)),
      fraction(fraction_) {}

EmdOutput Emd::next(double x) {
    ++count;
    // The band-pass outputs of the two previous bars are read before stepping, so bp1 is the
    // middle of three consecutive values.
    const double bp1 = band.y1;
    const double bp2 = band.y2;
    const double bp = band.next(x);
    const double trend_mean = trend.next(bp);
    if (count >= 3) {
        // Only a strict local maximum or minimum replaces the held peak or valley. Otherwise the
        // held level is pushed again, so the means average held levels.
        if (bp1 > bp && bp1 > bp2) peak = bp1;
        if (bp1 < bp && bp1 < bp2) valley = bp1;
    }
    const double peak_mean = peaks.next(peak);
    const double valley_mean = valleys.next(valley);
    return {trend_mean, fraction * peak_mean, fraction * valley_mean};
}

// Lengths 0, 1 and 2 all become 2, so log(n) in the result is never zero.
HurstExponent::HurstExponent(std::uint64_t length) : window(length < 3 ? 2 : length), n(length < 3 ? 2 : length) {}

double HurstExponent::next(double x) {
    window.push(x);
    if (window.len() > n) window.pop();
    if (window.len() < n) return std::numeric_limits<double>::quiet_NaN();

    const double nd = static_cast<double>(n);
    double total = -0.0;
    for (double v : window) total += v;
    const double mean = total / nd;

    double cum = 0.0;
    // The cumulative extremes start from the largest double, so the first finite sum always
    // replaces them.
    double hi = -kLargest;
    double lo = kLargest;
    double squares = 0.0;
    for (double v : window) {
        const double d = v - mean;
        cum += d;
        if (cum > hi) hi = cum;  // NaN is passed over
        if (cum < lo) lo = cum;
        squares += d * d;
    }
    const double range = hi - lo;
    const double var = squares / nd;
    if (var == 0.0) return 0.5;
    // Example: n 4, inputs 1, 3, 1, 3. The mean is 2, the cumulative sums are -1, 0, -1, 0, the
    // range is 1 and the variance is 1, so the result is log 1 / log 4 = 0.
    return std::log(range / std::sqrt(var)) / std::log(nd);
}

}  // namespace trelvan
