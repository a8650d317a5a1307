/*
 * Averages `order` Laguerre stages fed by an ultimate smoother: each bar saves the stage values,
 * sets stage 1 to the smoothed input and derives each later stage from the saved values of itself
 * and of the stage before.
 */
#include "core/src/indicators/generalized_laguerre.hpp"

namespace trelvan {

GeneralizedLaguerre::GeneralizedLaguerre(std::uint64_t length, double gamma_, std::uint64_t order_)
    : smoother(length), gamma(gamma_), order(order_ == 0 ? 1 : (order_ > 10 ? 10 : order_)) {}

double GeneralizedLaguerre::next(double x) {
    ++count;
    const std::uint64_t n = order;
    for (std::uint64_t i = 1; i <= n; ++i) p[i] = l[i];
    l[1] = smoother.next(x);
    const double g = gamma;
    for (std::uint64_t i = 2; i <= n; ++i) l[i] = g * p[i] + p[i - 1] - g * p[i - 1];
    if (count == 1) {
        for (std::uint64_t i = 2; i <= n; ++i) l[i] = l[1];
        return l[1];
    }
    double sum = l[1];
    for (std::uint64_t i = 2; i <= n; ++i) sum += l[i];
    return sum / static_cast<double>(n);
}

}  // namespace trelvan
