/*
 * Computes the distance-weighted average one bar at a time, adding one new weight per bar to a
 * ring of weights.
 */
#include "core/src/indicators/ehlers_filter.hpp"

#include <stdexcept>

#include "core/src/utils/sizes.hpp"

namespace trelvan {

EhlersFilter::EhlersFilter(std::uint64_t length_)
    : window(size_product(length_, 2)), coefficients(length_), length(length_) {}

double EhlersFilter::next(double x) {
    const std::uint64_t n = length;
    window.push_front(x);
    if (window.len() > 2 * n) window.pop_back();
    // With length 0 or 1 there are no older values to weigh against.
    if (n <= 1) return x;
    const std::uint64_t held = window.len();
    // The newest weight needs the n - 1 values before x, which are held from bar n on.
    if (held >= n) {
        // Weight of the newest value: squared distances to the n - 1 older ones.
        double c = 0.0;
        for (std::uint64_t k = 1; k < n; ++k) {
            const double d = x - window.at(k);
            c += d * d;
        }
        coefficients.push_front(c);
        if (coefficients.len() > n) coefficients.pop_back();
    }
    // An output needs n weights, and each weight needs n - 1 older values, so 2n - 1 inputs are
    // required; length 3 first averages on bar 5.
    if (held < 2 * n - 1) return x;
    double num = 0.0;
    double den = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double c = coefficients.at(i);
        num += c * window.at(i);
        den += c;
    }
    // All weights are zero only when every distance is zero.
    if (den == 0.0) return x;
    return num / den;
}

}  // namespace trelvan
