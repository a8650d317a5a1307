/*
 * Gaussian-weighted moving average over the last period inputs, held oldest first. The constructor
 * sums every raw weight once for the normalising total and keeps only a tail of normalised
 * weights, which next extends through hold_weights as the window fills.
 */
#include "core/src/indicators/alma.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace trelvan {

namespace {
// Weights kept from the start (all of them for a period up to this).
constexpr std::uint64_t kHeldAtFirst = 1024;
}  // namespace

Alma::Alma(std::uint64_t p, double off, double sig)
    : window(p), period(p), offset(off), sigma(sig) {
    if (p > kMaxPeriod) throw std::length_error("capacity overflow");
    const double n = static_cast<double>(p);
    centre = offset * (n - 1.0);
    spread = n / sigma;
    for (std::uint64_t i = 0; i < p; ++i) total += raw_weight(i);
    hold_weights(p < kHeldAtFirst ? p : kHeldAtFirst);
}

double Alma::raw_weight(std::uint64_t i) const {
    const double d = static_cast<double>(i) - centre;
    return std::exp(-(d * d) / (2.0 * (spread * spread)));
}

void Alma::hold_weights(std::uint64_t n) {
    const std::uint64_t held = weights.size();
    if (n <= held) return;
    // Doubling limits rebuilds: period 3000 holding 1024 and needing 1025 grows to 2048, computing
    // w_952 .. w_1975 ahead of the kept w_1976 .. w_2999.
    std::uint64_t grown = held * 2;
    if (grown < n) grown = n;
    if (grown > period) grown = period;
    std::vector<double> w(static_cast<std::size_t>(grown));
    const std::uint64_t first = period - grown;
    for (std::uint64_t j = 0; j < grown - held; ++j) w[j] = raw_weight(first + j) / total;
    for (std::uint64_t j = 0; j < held; ++j) w[grown - held + j] = weights[j];
    weights = std::move(w);
}

double Alma::next(double value) {
    window.push(value);
    if (window.len() > period) window.pop();
    const std::uint64_t k = window.len();
    // Only for period 0, where the value just pushed is popped again.
    if (k == 0) return 0.0;
    hold_weights(k);
    // Stored position of w_(period - k).
    const std::uint64_t first = weights.size() - k;
    // While filling, the k values use the last k weights renormalised by their own sum, so the
    // oldest value gets w_(period - k).
    if (k < period) {
        double weighted = 0.0;
        double total_w = 0.0;
        std::uint64_t j = 0;
        for (double v : window) {
            const double w = weights[first + j];
            weighted += w * v;
            total_w += w;
            ++j;
        }
        if (total_w == 0.0) return 0.0;
        return weighted / total_w;
    }
    // Once full, weights holds all period weights, already divided by total, so the plain weighted
    // sum is the average.
    double out = 0.0;
    std::uint64_t j = 0;
    for (double v : window) {
        out += weights[j] * v;
        ++j;
    }
    return out;
}

}  // namespace trelvan
