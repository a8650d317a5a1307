/*
 * Steps each indicator of the header by one bar: the percentage gaps between a short and a long
 * average, bands and a channel around the ultimate smoother, a pair of Hann averages fed a held
 * sample, and the three delayed alligator lines. Each next call changes its state in place, so
 * inputs must arrive in bar order.
 */
#include "core/src/indicators/deviation_bands.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/src/utils/convert.hpp"
#include "core/src/utils/sizes.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

double Mad::next(double x) {
    const double s = short_mean.next(x);
    const double l = long_mean.next(x);
    // Only an exact zero is caught here; Madh uses a 1e-10 bound instead.
    if (l == 0.0) return 0.0;
    return (s - l) * 100.0 / l;
}

Madh::Madh(std::uint64_t short_length_, std::uint64_t dominant_cycle_)
    : short_hann(short_length_),
      long_hann(size_sum(short_length_, dominant_cycle_ / 2)),
      short_length(short_length_),
      dominant_cycle(dominant_cycle_) {}

double Madh::next(double x) {
    const double a = short_hann.next(x);
    const double b = long_hann.next(x);
    // Written negated so that a NaN long average also returns 0.0.
    if (!(std::fabs(b) > 1e-10)) return 0.0;
    return (a - b) * 100.0 / b;
}

UltimateBandsOutput UltimateBands::next(double x) {
    const double middle = smoother.next(x);
    const double dev = (x - middle) * (x - middle);
    squares.next(dev);
    const double sum = squares.sum;
    // The sum of squares is divided by the number of squares the window holds, so with 3 squares
    // summing to 12, sd is 2.
    const double sd = sum > 0.0 ? std::sqrt(sum / static_cast<double>(squares.window.len())) : 0.0;
    return {middle + sd * num_sds, middle, middle - sd * num_sds};
}

UltimateChannelOutput UltimateChannel::next(double high, double low, double close) {
    double th = high;
    double tl = low;
    // The previous close widens the bar to its true high and low; the first bar has no previous
    // close and uses its own high and low.
    if (previous_close) {
        th = std::fmax(high, *previous_close);
        tl = std::fmin(low, *previous_close);
    }
    previous_close = close;
    const double range = range_smoother.next(th - tl);
    const double center = close_smoother.next(close);
    return {center + range * num_strs, center, center - range * num_strs};
}

UndersampledDoubleMaOutput UndersampledDoubleMa::next(double x) {
    ++count;
    // With samp_per 3, held takes the inputs of bars 1, 3, 6, 9 and so on; with samp_per 0, k is
    // the count and never 0, so only bar 1 is sampled.
    const std::uint64_t k = samp_per == 0 ? count : count % samp_per;
    if (count == 1 || k == 0) held = x;
    const double f = fast.next(held);
    const double s = slow.next(held);
    return {f, s};
}

AlligatorLine::AlligatorLine(std::uint64_t period_, std::uint64_t shift_)
    : delay(size_sum(shift_, 1)), period(period_), shift(shift_) {}

double AlligatorLine::next(double x) {
    ++count;
    if (smoothed) {
        const double p = static_cast<double>(period);
        smoothed = (x + (p - 1.0) * *smoothed) / p;
    } else if (count == period) {
        smoothed = x;
    } else {
        return kNaN;
    }
    delay.push_front(*smoothed);
    if (delay.len() > shift + 1) delay.pop_back();
    // The delay holds shift + 1 smoothed values, newest first, so at(shift) is the value from
    // shift bars ago; the jaw (13, 8) first returns a number on bar 21.
    if (delay.len() == shift + 1) return delay.at(shift);
    return kNaN;
}

AlligatorOutput Alligator::next(double x) {
    const double j = jaw.next(x);
    const double t = teeth.next(x);
    const double l = lips.next(x);
    return {j, t, l};
}

}  // namespace trelvan
