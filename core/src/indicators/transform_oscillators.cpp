/*
 * Collects per-bar oscillators, each fed through its next method once per bar, in bar order. Each
 * keeps its own history in members: ring buffers or Sma windows for normalisation, and previous
 * values for the recursions. Most first filter the series (high-pass, super smoother, Hann,
 * Laguerre). They then bound the result, either with Fisher/tanh or by dividing by an RMS or a
 * mean taken over a window. EhlersLoops runs two independent LoopChannels, one for price and one
 * for volume.
 */
#include "core/src/indicators/transform_oscillators.hpp"

#include <cmath>

#include "core/src/indicators/window_extremes.hpp"
#include "core/src/utils/convert.hpp"

namespace trelvan {

double fisher_transform(double x) noexcept {
    // Clipping keeps the log finite: at 0.999 the result is 0.5 ln(1999), about 3.80.
    const double c = x > 0.999 ? 0.999 : (x < -0.999 ? -0.999 : x);
    return 0.5 * std::log((1.0 + c) / (1.0 - c));
}

double InverseFisher::next(double x) const noexcept { return std::tanh(x); }

double FisherHighPass::next(double x) {
    const double h = hp.next(x);
    window.push_front(h);
    // The window is trimmed from the old end, so it holds at most norm_len values, newest first.
    if (window.len() > norm_len) window.pop_back();
    if (window.len() < norm_len) return 0.0;
    const double mn = window_lowest(window, 0, window.len());
    const double mx = window_highest(window, 0, window.len());
    // With mn -2, mx 2 and h 1, v = 2*3/4 - 1 = 0.5. A flat window gives 0 instead of dividing by
    // zero.
    const double v = mn != mx ? 2.0 * (h - mn) / (mx - mn) - 1.0 : 0.0;
    // v1 and v2 start at 0, so the first averages are pulled toward 0.
    const double avg = (v + v1 + v2) / 3.0;
    v2 = v1;
    v1 = v;
    return fisher_transform(avg);
}

double AmDetector::next(double close, double open) {
    bodies.push_front(std::fabs(close - open));
    if (bodies.len() > highest_len) bodies.pop_back();
    const double env = window_highest(bodies, 0, bodies.len());
    envelope.next(env);
    // The sum is divided by the number of values held, so the mean covers fewer than avg_len bars
    // early on.
    return envelope.sum / static_cast<double>(envelope.window.len());
}

FmDemodulator::FmDemodulator(std::uint64_t period_) : period(period_) {
    const StageCoefficients c = super_smoother_coefficients(period_);
    c1 = c.c1;
    c2 = c.c2;
    c3 = c.c3;
}

double FmDemodulator::next(double close, double open) {
    ++count;
    const double d = close - open;
    const double t = 10.0 * d;
    // Ten times the body, clipped to [-1, 1]: a body of 0.05 gives 0.5, and a body of 0.2 gives 1.
    const double hl = t > 1.0 ? 1.0 : (t < -1.0 ? -1.0 : t);
    // The first two bars return the raw body, which then seeds y1 and y2 for the recursion.
    const double result = count <= 2 ? d : c1 * (hl + previous_hl) * 0.5 + c2 * y1 + c3 * y2;
    y2 = y1;
    y1 = result;
    previous_hl = hl;
    return result;
}

LoopChannel::LoopChannel(std::uint64_t lp_period, std::uint64_t hp_period)
    : high(ultimate_coefficients(hp_period)), smooth(super_smoother_coefficients(lp_period)) {}

double LoopChannel::next(double x) {
    ++count;
    double hp = 0.0;
    double ss = 0.0;
    // The high-pass needs the second difference x - 2*x1 + x2, so it waits until two real earlier
    // bars are stored. Until then hp, ss and mean_square stay 0.
    if (count > 2) {
        hp = high.c1 * (x - 2.0 * x1 + x2) + high.c2 * hp1 + high.c3 * hp2;
        ss = smooth.c1 * (hp + hp1) * 0.5 + smooth.c2 * ss1 + smooth.c3 * ss2;
        mean_square = (1.0 - factor) * mean_square + factor * (ss * ss);
    }
    x2 = x1;
    x1 = x;
    hp2 = hp1;
    hp1 = hp;
    ss2 = ss1;
    ss1 = ss;
    // A zero mean square gives 0.0 instead of dividing by zero.
    return mean_square > 0.0 ? ss / std::sqrt(mean_square) : 0.0;
}

EhlersLoopsOutput EhlersLoops::next(double price_value, double volume_value) {
    const double p = price.next(price_value);
    const double v = volume.next(volume_value);
    return {p, v};
}

PairsRotationOutput PairsRotation::next(double close, double open) {
    const double sa = ss_a.next(hp_a.next(close));
    const double sb = ss_b.next(hp_b.next(open));
    ++count;
    // The first bar seeds each mean square with its own square, so that bar's outputs are +1 or
    // -1, or 0 for a zero value.
    if (count == 1) {
        ms_a = sa * sa;
        ms_b = sb * sb;
    } else {
        ms_a = 0.9758 * ms_a + 0.0242 * (sa * sa);
        ms_b = 0.9758 * ms_b + 0.0242 * (sb * sb);
    }
    const double ratio = ms_a > 0.0 ? sa / std::sqrt(ms_a) : 0.0;
    const double angle = ms_b > 0.0 ? sb / std::sqrt(ms_b) : 0.0;
    return {ratio, angle};
}

std::uint64_t SyntheticOscillator::trend_period(std::uint64_t lower_bound, std::uint64_t upper_bound) noexcept {
    // For bounds 10 and 48, sqrt(480) is about 21.9, giving 21.
    return saturating_u64(std::sqrt(static_cast<double>(lower_bound) * static_cast<double>(upper_bound)));
}

SyntheticOscillator::SyntheticOscillator(std::uint64_t lower_bound, std::uint64_t upper_bound)
    : hann(12),
      lp_squares(100),
      q_squares(100),
      hp_upper(upper_bound),
      ss_lower(lower_bound),
      period(static_cast<double>(lower_bound)),
      hp_trend(trend_period(lower_bound, upper_bound)),
      us_trend(trend_period(lower_bound, upper_bound)),
      lower(static_cast<double>(lower_bound)),
      upper(static_cast<double>(upper_bound)) {}

double SyntheticOscillator::next(double x) {
    const double s = hann.next(x);
    const double hp = hp_upper.next(s);
    const double lp = ss_lower.next(hp);
    lp_squares.next(lp * lp);
    const double rms1 = std::sqrt(lp_squares.sum / static_cast<double>(lp_squares.window.len()));
    // i is the low-pass value over its RMS across the last 100 bars; q is the bar change of i,
    // normalised the same way.
    const double i = rms1 > 1e-10 ? lp / rms1 : 0.0;
    double q = i - previous_i;
    q_squares.next(q * q);
    const double rms2 = std::sqrt(q_squares.sum / static_cast<double>(q_squares.window.len()));
    q = rms2 > 1e-10 ? q / rms2 : 0.0;
    const double v = (i - previous_i) * q - (q - previous_q) * i;
    // Cross product of successive (i, q) pairs; its size gives a cycle period estimate. Near zero,
    // the previous period is kept; it starts at lower.
    const double w = std::fabs(v) > 1e-10 ? (q * q + i * i) * kTwoPi / v : period;
    const double above = w < lower ? lower : w;
    const double p = above > upper ? upper : above;
    const double t = us_trend.next(hp_trend.next(x));
    phase = phase + kTwoPi / p;
    // A zero crossing of the trend resets the phase: up-crossings restart near 0 and
    // down-crossings near pi, so the sine follows the trend's direction.
    if (t > 0.0 && previous_trend <= 0.0) phase = kPi / p;
    else if (t < 0.0 && previous_trend >= 0.0) phase = kPi / p + kPi;
    double result = std::sin(phase);
    const double k = std::fmod(phase, kTwoPi);
    const double l = previous_result;
    // The result is held at its previous value if it would fall during the first quarter of the
    // cycle or rise during the third.
    if ((0.0 < k && k < kPi / 2.0 && result < l) || (kPi < k && k < 3.0 * kPi / 2.0 && result > l)) result = l;
    previous_i = i;
    previous_q = q;
    period = p;
    previous_trend = t;
    previous_result = result;
    return result;
}

double ContinuationIndex::next(double x) {
    const double u = smoother.next(x);
    const double g = laguerre.next(x);
    deviations.next(std::fabs(u - g));
    const double mean = deviations.sum / static_cast<double>(deviations.window.len());
    // The deviation is doubled and divided by its mean over the held window; a zero mean gives 0.
    // tanh then bounds the result in (-1, 1).
    const double r = mean != 0.0 ? 2.0 * (u - g) / mean : 0.0;
    return std::tanh(r);
}

TrendRocOutput ReversionIndex::next(double x) {
    // The first bar has no previous value and counts as a change of 0.
    const double change = previous ? x - *previous : 0.0;
    previous = x;
    changes.next(change);
    abs_changes.next(std::fabs(change));
    // The ratio lies in [-1, 1], and it is 0 when the window holds no movement.
    const double ratio = abs_changes.sum == 0.0 ? 0.0 : changes.sum / abs_changes.sum;
    const double trend = ss8.next(ratio);
    const double roc = ss4.next(ratio);
    return {trend, roc};
}

TrendRocOutput PrecisionTrend::next(double x) {
    const double h1 = hp1.next(x);
    const double h2 = hp2.next(x);
    const double trend = h1 - h2;
    // The change of the trend is scaled by length2 / 2pi; for length2 20 this is about 3.18.
    const double roc = (trend - previous_trend) * (length2 / 6.283185307179586);
    previous_trend = trend;
    return {trend, roc};
}

}  // namespace trelvan
