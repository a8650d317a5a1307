/*
 * CorrelationCycle keeps the last period inputs newest first and correlates them, through
 * correlate, with cached cosine and negative-sine tables. It turns the two correlations into a
 * phase angle that is held from running backwards. MarketState reads that angle each bar.
 */
#include "core/src/indicators/correlation_cycle.hpp"

#include <cmath>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

CorrelationCycle::CorrelationCycle(std::uint64_t period_) : window(period_), period(period_) {}

double CorrelationCycle::correlate(std::uint64_t n, const std::vector<double>& table) const {
    double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::uint64_t i = 0; i < n && i < table.size(); ++i) {
        const double x = window.at(i);
        const double y = table[static_cast<std::size_t>(i)];
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    const double nd = static_cast<double>(n);
    const double d = (nd * sxx - sx * sx) * (nd * syy - sy * sy);
    return d > 0.0 ? (nd * sxy - sx * sy) / std::sqrt(d) : 0.0;
}

CorrelationCycleOutput CorrelationCycle::next(double x) {
    ++count;
    const std::uint64_t n = period;
    window.push_front(x);
    if (window.len() > n) window.pop_back();
    if (window.len() < n) return {0.0, 0.0, 0.0};

    // The tables are built on the first full bar; period is fixed, so this runs once.
    if (cos_table.size() != n) {
        cos_table.resize(static_cast<std::size_t>(n));
        sin_table.resize(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            const double a = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
            cos_table[static_cast<std::size_t>(i)] = std::cos(a);
            sin_table[static_cast<std::size_t>(i)] = -std::sin(a);
        }
    }

    const double real = correlate(n, cos_table);
    const double imaginary = correlate(n, sin_table);
    double a = 90.0;
    // Example: real 0.5 and imaginary 0.5 give 90 + 45 = 135, which becomes -45 after the shift
    // for a positive imaginary part. A zero imaginary part leaves 90.
    if (imaginary != 0.0) a = 90.0 + std::atan(real / imaginary) * 57.29577951308232;
    if (imaginary > 0.0) a -= 180.0;
    // count - 1 > n is count > n + 1 without wrapping.
    if (count - 1 > n && angle > a && angle - a < 270.0) a = angle;
    // Under the hold above, 100 followed by 50 stores 100, while 170 followed by -170, a drop of
    // 340, stores -170.
    angle = a;
    return {real, imaginary, a};
}

double MarketState::next(double x) {
    const double angle = cycle.next(x).angle;
    const double state = angle < 0.0 ? -1.0 : 1.0;
    // prev_angle starts at 0.0, so the first bar compares its angle with 0.
    const double result = std::fabs(angle - prev_angle) < threshold ? state : 0.0;
    prev_angle = angle;
    return result;
}

}  // namespace trelvan
