#include "core/src/indicators/incremental/momentum.hpp"

#include <limits>

namespace trelvan {

namespace {
std::uint64_t saturating_inc(std::uint64_t p) {
    return p == std::numeric_limits<std::uint64_t>::max() ? p : p + 1;
}
}  // namespace

template <MomentumKind Kind>
Momentum<Kind>::Momentum(std::uint64_t p) : window(saturating_inc(p)), period(p) {}

template <MomentumKind Kind>
double Momentum<Kind>::next(double x) {
    window.push(x);
    const std::uint64_t n = bar_count;
    bar_count = n + 1;
    if (n < period) return std::numeric_limits<double>::quiet_NaN();
    // Newest is position n (the window is never popped); the earlier value
    // sits `period` positions before it.
    const double d = window.at(n - period);
    if constexpr (Kind == MomentumKind::Mom) {
        return x - d;
    } else {
        if (d == 0.0) return 0.0;
        if constexpr (Kind == MomentumKind::Roc) return (x - d) / d * 100.0;
        if constexpr (Kind == MomentumKind::Rocp) return (x - d) / d;
        if constexpr (Kind == MomentumKind::Rocr) return x / d;
        if constexpr (Kind == MomentumKind::Rocr100) return x / d * 100.0;
    }
}

template struct Momentum<MomentumKind::Mom>;
template struct Momentum<MomentumKind::Roc>;
template struct Momentum<MomentumKind::Rocp>;
template struct Momentum<MomentumKind::Rocr>;
template struct Momentum<MomentumKind::Rocr100>;

}  // namespace trelvan
