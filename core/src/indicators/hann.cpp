/*
 * Hann-weighted moving average: the weights are built once from the window length, and each bar
 * returns the weighted sum over their total.
 */
#include "core/src/indicators/hann.hpp"

#include <cmath>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

double hann_weight(std::uint64_t i, std::uint64_t n) noexcept {
    // Shifting i by one and dividing by n + 1 keeps both end weights above 0, e.g. n 3 gives
    // weights 1, 2, 1.
    const double j = static_cast<double>(i) + 1.0;
    return 1.0 - std::cos(j * kTwoPi / (static_cast<double>(n) + 1.0));
}

double Hann::next(double x) {
    if (!w.push(x)) return x;
    w.ensure_weights([n = w.n](std::uint64_t i) { return hann_weight(i, n); });
    const double sum = w.weighted_sum();
    if (w.weight_sum == 0.0) return x;
    return sum / w.weight_sum;
}

}  // namespace trelvan
