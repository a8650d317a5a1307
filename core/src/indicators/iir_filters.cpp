/*
 * Recursive filters that each keep their recent inputs and outputs as fields and produce one
 * output per next call. Constructors fix the coefficients, several of them from the two-pole pair
 * of smoother_poles. Most filters pass the input through, or output 0, for their first bars while
 * that history fills. TruncatedBandpass instead reruns its band-pass over a fixed window on every
 * bar and carries no output history.
 */
#include "core/src/indicators/iir_filters.hpp"

#include <cmath>

namespace trelvan {

namespace {

// Gives length + 2, which leaves room for the p(k + 1) reads at k = length, or the uint64 maximum
// when the sum would wrap.
std::uint64_t saturating_window(std::uint64_t length) {
    std::uint64_t cap;
    if (__builtin_add_overflow(length, std::uint64_t{2}, &cap)) return ~std::uint64_t{0};
    return cap;
}

}  // namespace

SmootherPoles smoother_poles(double p) {
    // The pair is c2 = 2 e^(-a) cos(a) and c3 = -e^(-2a), with a = kPi1414 / p.
    const double a1 = std::exp(-kPi1414 / p);
    return {2.0 * a1 * std::cos(kPi1414 / p), -(a1 * a1)};
}

StageCoefficients ultimate_coefficients(std::uint64_t period) {
    const SmootherPoles poles = smoother_poles(static_cast<double>(period));
    return {(1.0 + poles.c2 - poles.c3) * 0.25, poles.c2, poles.c3};
}

StageCoefficients super_smoother_coefficients(std::uint64_t period) {
    const SmootherPoles poles = smoother_poles(static_cast<double>(period));
    // 1 - c2 - c3 gives unit gain for a constant input: y = c1 x + (c2 + c3) y solves to y = x.
    return {1.0 - poles.c2 - poles.c3, poles.c2, poles.c3};
}

double bandpass_alpha(double gamma) {
    const double g = 1.0 / gamma;
    // This is the smaller root of alpha^2 - 2 alpha / gamma + 1 = 0; since gamma is a cosine, 1 /
    // gamma^2 is at least 1 and the root is real.
    return g - std::sqrt(g * g - 1.0);
}

Butterworth2::Butterworth2(std::uint64_t period) {
    const double p = static_cast<double>(period);
    const double a1 = std::exp(-kPi1414 / p);
    b1 = 2.0 * a1 * std::cos(kPi1414 / p);
    a1sq = a1 * a1;
    // With input taps (1, 2, 1), k0 = (1 - b1 + a1^2) / 4 gives unit gain for a constant input.
    k0 = (1.0 - b1 + a1sq) * 0.25;
}

double Butterworth2::next(double x) {
    ++count;
    // The first two bars pass through, so the history holds real values before the recursion
    // starts.
    const double result = count <= 2 ? x : k0 * (x + 2.0 * x1 + x2) + b1 * y1 - a1sq * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = result;
    return result;
}

Butterworth3::Butterworth3(std::uint64_t period) {
    const double p = static_cast<double>(period);
    const double a1 = std::exp(-kPi / p);
    b1 = 2.0 * a1 * std::cos(kPi1738 / p);
    c1 = a1 * a1;
    b1c1 = b1 * c1;
    c1sq = c1 * c1;
    // 8 k0 = (1 - c1)(1 - b1 + c1) = 1 - (b1 + c1) + (c1 + b1c1) - c1sq, which gives unit gain for
    // a constant input with taps (1, 3, 3, 1).
    k0 = (1.0 - c1) * (1.0 - b1 + c1) * 0.125;
}

double Butterworth3::next(double x) {
    ++count;
    const double result = count <= 3 ? x
                                     : k0 * (x + 3.0 * x1 + 3.0 * x2 + x3) + (b1 + c1) * y1 -
                                           (c1 + b1c1) * y2 + c1sq * y3;
    x3 = x2;
    x2 = x1;
    x1 = x;
    y3 = y2;
    y2 = y1;
    y1 = result;
    return result;
}

SuperSmoother::SuperSmoother(std::uint64_t period) {
    const StageCoefficients c = super_smoother_coefficients(period);
    c1 = c.c1;
    c2 = c.c2;
    c3 = c.c3;
}

double SuperSmoother::next(double x) {
    ++count;
    // Three bars of pass-through fill y1 and y2; x1 holds the previous input for the two-tap
    // average.
    const double result = count <= 3 ? x : c1 * (x + x1) / 2.0 + c2 * y1 + c3 * y2;
    y2 = y1;
    y1 = result;
    x1 = x;
    return result;
}

UltimateSmoother::UltimateSmoother(std::uint64_t period) {
    const StageCoefficients c = ultimate_coefficients(period);
    c1 = c.c1;
    c2 = c.c2;
    c3 = c.c3;
}

double UltimateSmoother::next(double x) {
    ++count;
    const double result = count <= 3 ? x
                                     : (1.0 - c1) * x + (2.0 * c1 - c2) * x1 - (c1 + c3) * x2 + c2 * y1 +
                                           c3 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = result;
    return result;
}

HighPass::HighPass(std::uint64_t period) {
    const StageCoefficients c = ultimate_coefficients(period);
    c1 = c.c1;
    c2 = c.c2;
    c3 = c.c3;
}

double HighPass::next(double x) {
    ++count;
    // The (1, -2, 1) second difference cancels constant and linear input; the first three bars
    // output 0.
    const double result = count <= 3 ? 0.0 : c1 * (x - 2.0 * x1 + x2) + c2 * y1 + c3 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = result;
    return result;
}

Bandpass::Bandpass(std::uint64_t period, double bandwidth) {
    const double p = static_cast<double>(period);
    beta = std::cos(kTwoPi / p);
    const double gamma = std::cos(bandwidth * kTwoPi / p);
    alpha = bandpass_alpha(gamma);
}

Bandpass Bandpass::with_coefficients(double alpha_, double beta_) {
    Bandpass b;
    b.alpha = alpha_;
    b.beta = beta_;
    return b;
}

double Bandpass::next(double x) {
    // Acting on x - x2, the filter gives 0 for a constant input.
    const double result = 0.5 * (1.0 - alpha) * (x - x2) + beta * (1.0 + alpha) * y1 - alpha * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = result;
    return result;
}

RoofingFilter::RoofingFilter(std::uint64_t hp_period_, std::uint64_t ss_period_)
    : hp_period(hp_period_), ss_period(ss_period_) {
    const double w = kPi1414 / static_cast<double>(hp_period_);
    // alpha1 comes from the cosine and sine of kPi1414 / hp_period; h0, h1 and h2 are the two-pole
    // high-pass gains built from it.
    const double alpha1 = (std::cos(w) + std::sin(w) - 1.0) / std::cos(w);
    const double half = 1.0 - alpha1 / 2.0;
    h0 = half * half;
    h1 = 2.0 * (1.0 - alpha1);
    const double rest = 1.0 - alpha1;
    h2 = -(rest * rest);
    const StageCoefficients c = super_smoother_coefficients(ss_period_);
    c1 = c.c1;
    c2 = c.c2;
    c3 = c.c3;
}

double RoofingFilter::next(double x) {
    ++count;
    double hp = 0.0;
    double result = 0.0;
    // The first two bars output 0 and record 0 as filter history, while the real inputs are
    // stored.
    if (count > 2) {
        hp = h0 * (x - 2.0 * x1 + x2) + h1 * hp1 + h2 * hp2;
        result = c1 * (hp + hp1) / 2.0 + c2 * f1 + c3 * f2;
    }
    hp2 = hp1;
    hp1 = hp;
    f2 = f1;
    f1 = result;
    x2 = x1;
    x1 = x;
    return result;
}

TruncatedBandpass::TruncatedBandpass(std::uint64_t period_, double bandwidth_, std::uint64_t length_)
    : window(saturating_window(length_)),
      period(static_cast<double>(period_)),
      bandwidth(bandwidth_),
      length(length_) {
    // The angle goes through degrees: 360 / period degrees per bar, converted to radians.
    l1 = std::cos(360.0 / period * kDegToRad);
    const double g1 = std::cos(bandwidth * 360.0 / period * kDegToRad);
    // The band-pass alpha of Bandpass, (1/g1)^2 under the root; only the
    // angle keeps this filter's own degree route.
    s1 = bandpass_alpha(g1);
}

double TruncatedBandpass::next(double x) {
    const std::uint64_t full = saturating_window(length);
    window.push(x);
    // Keeps exactly length + 2 inputs by dropping the oldest.
    if (window.len() > full) window.pop();
    if (window.len() < full || length == 0) return 0.0;
    // p[j] is the input j bars back: the newest value sits at the back.
    const std::uint64_t newest = window.len() - 1;
    // window.push appends at the back, so index newest - j is the input j bars back.
    auto p = [&](std::uint64_t j) { return window.at(newest - j); };
    const double a = 0.5 * (1.0 - s1);
    const double b = l1 * (1.0 + s1);
    double t1 = 0.0;  // t[k + 1]
    double t2 = 0.0;  // t[k + 2]
    // From zero state, the band-pass runs from the oldest pair to the newest on every bar; the
    // result is t[1], which uses the newest input p(0).
    for (std::uint64_t k = length; k >= 1; --k) {
        const double t = a * (p(k - 1) - p(k + 1)) + b * t1 - s1 * t2;
        t2 = t1;
        t1 = t;
    }
    return t1;
}

UniversalOscillator::UniversalOscillator(double band_edge) {
    // Same two-pole form as smoother_poles, with kPiSqrt2 / band_edge as the angle.
    const double a1 = std::exp(-kPiSqrt2 / band_edge);
    c2 = 2.0 * a1 * std::cos(kPiSqrt2 / band_edge);
    c3 = -(a1 * a1);
    c1 = 1.0 - c2 - c3;
}

double UniversalOscillator::next(double x) {
    ++count;
    // The first two bars only fill x1 and x2 and return 0.
    if (count < 3) {
        x2 = x1;
        x1 = x;
        return 0.0;
    }
    // Half the two-bar difference is fed in, so the filter sees change rather than level.
    const double wn = (x - x2) * 0.5;
    const double filt = c1 * (wn + wn1) * 0.5 + c2 * filt1 + c3 * filt2;
    // peak is never below |filt|, so the output stays within [-1, 1] for finite values.
    peak = std::fmax(std::fabs(filt), decay * peak);
    const double result = peak == 0.0 ? 0.0 : filt / peak;
    filt2 = filt1;
    filt1 = filt;
    wn1 = wn;
    x2 = x1;
    x1 = x;
    return result;
}

}  // namespace trelvan
