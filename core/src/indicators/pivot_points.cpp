/*
 * Computes the five floor pivot levels from a bar's high, low and close.
 */
#include "core/src/indicators/pivot_points.hpp"

namespace trelvan {

PivotLevels pivot_levels(double high, double low, double close) noexcept {
    const double p = ((high + low) + close) / 3.0;
    const double range = high - low;
    // Example: high 12, low 8, close 10 gives p 10, r1 12, s1 8, r2 14 and s2 6.
    return {p, (p + p) - low, (p + p) - high, p + range, p - range};
}

}  // namespace trelvan
