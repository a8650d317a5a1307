#include "core/src/indicators/noise_elimination.hpp"

namespace trelvan {

namespace {
// Contribution of a pair whose older value is `older`: -1 when it is the
// larger, +1 when the smaller, 0 when equal or unordered.
inline int pair_sign(double older, double newer) noexcept {
    const double d = older - newer;
    if (d > 0.0) return -1;
    if (d < 0.0) return 1;
    return 0;
}
}  // namespace

NoiseElimination::NoiseElimination(std::uint64_t period_)
    : window(period_),
      period(period_),
      pair_count((static_cast<double>(period_) - 1.0) * (0.5 * static_cast<double>(period_))) {}

double NoiseElimination::next(double x) {
    if (period == 0) return 0.0 / pair_count;
    if (window.len() >= period) {
        // The oldest value leaves: remove its pairs with the values that stay.
        const std::uint64_t last = window.len() - 1;
        const double old = window.at(last);
        for (std::uint64_t j = 0; j < last; ++j) count -= pair_sign(old, window.at(j));
        window.pop_back();
    }
    const std::uint64_t held = window.len();
    for (std::uint64_t i = 0; i < held; ++i) count += pair_sign(window.at(i), x);
    window.push_front(x);
    if (window.len() < period) return 0.0;
    return static_cast<double>(count) / pair_count;
}

}  // namespace trelvan
