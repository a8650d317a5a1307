/*
 * Computes an RSI-style ratio in -1..1 from the last length price moves, each weighted by a
 * Hann-shaped weight. It reads them from a newest-first window of length + 1 prices.
 */
#include "core/src/indicators/rsih.hpp"

#include <cmath>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/utils/sizes.hpp"

namespace trelvan {

Rsih::Rsih(std::uint64_t length_) : window(size_sum(length_, 1)), length(length_) {}

double Rsih::next(double x) {
    const std::uint64_t full = length + 1;  // cannot wrap: checked at construction
    window.push_front(x);
    if (window.len() > full) window.pop_back();
    if (window.len() < full) return 0.0;
    // The weights are built once, on the first full bar. For length 0 the empty vector already
    // matches, and every full bar returns 0.0.
    if (weights.size() != length) {
        weights.reserve(static_cast<std::size_t>(length));
        const double span = static_cast<double>(full);
        for (std::uint64_t j = 1; j <= length; ++j) {
            // Example: length 3 gives span 4 and weights 1, 2 and 1, so the middle move counts
            // most.
            weights.push_back(1.0 - std::cos(kTwoPi * static_cast<double>(j) / span));
        }
    }
    double cu = 0.0;
    double cd = 0.0;
    for (std::uint64_t j = 1; j <= length; ++j) {
        // d is move j: from the price j bars back to the one j - 1 bars back.
        const double d = window.at(j - 1) - window.at(j);
        const double w = weights[static_cast<std::size_t>(j - 1)];
        if (d > 0.0) cu += d * w;
        if (d < 0.0) cd += std::fabs(d) * w;
    }
    // A total of 1e-10 or less, such as flat prices, returns 0.0 instead of dividing.
    if (std::fabs(cu + cd) > 1e-10) return (cu - cd) / (cu + cd);
    return 0.0;
}

}  // namespace trelvan
