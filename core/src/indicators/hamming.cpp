/*
 * Weighted average whose weights trace a sine arch from the pedestal angle to 180 minus it. The
 * window builds the weights once and reuses them.
 */
#include "core/src/indicators/hamming.hpp"

#include <cmath>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

double Hamming::next(double x) {
    if (!w.push(x)) return x;
    // With period - 1 as the divisor, the last weight lands at 180 - pedestal degrees; a period of
    // 1 uses 1 so nothing is divided by 0.
    const double den = static_cast<double>(w.n > 1 ? w.n - 1 : 1);
    const double p = pedestal;
    w.ensure_weights([den, p](std::uint64_t i) {
        return std::sin((p + static_cast<double>(i) * (180.0 - 2.0 * p) / den) * kPi / 180.0);
    });
    const double sum = w.weighted_sum();
    // Written with ! so that a NaN weight sum also falls back to the input.
    if (!(std::fabs(w.weight_sum) > 1e-10)) return x;
    return sum / w.weight_sum;
}

}  // namespace trelvan
