#include "core/src/indicators/sdo.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace trelvan {

// The window length period + 1 wraps to 0 for the largest period: the window
// then never fills and every result is 0.0.
Sdo::Sdo(std::uint64_t lb, std::uint64_t p, std::uint64_t ema_pds)
    : ema(ema_pds), prices_window(p + 1), moves(lb), lookback_period(lb), period(p), move_extremes(lb) {}

double Sdo::next(double x) {
    prices_window.push(x);
    if (prices_window.len() > period + 1) prices_window.pop();
    if (prices_window.len() <= period) return 0.0;

    const double o = prices_window.front();
    const double d = std::fabs(x - o);
    moves.push(d);
    if (moves.len() > lookback_period) moves.pop();

    // The largest and smallest move, from minus and plus the largest double,
    // NaN passed over. Of equal moves the pair keeps the newest, where a walk
    // from the oldest with fmax and fmin may keep another; but a move is an
    // absolute value, never -0, so moves that compare equal are the same bits.
    move_extremes.take(d, d, [this](std::uint64_t k) { return std::pair{moves.at(k), moves.at(k)}; });
    constexpr double kMax = std::numeric_limits<double>::max();
    const double mx = move_extremes.highest(-kMax);
    const double mn = move_extremes.lowest(kMax);
    const double range = mx - mn;
    const double v = range > 0.0 ? (d - mn) / range : 0.0;
    double s = 0.0;
    if (x > o) {
        s = v;
    } else if (x < o) {
        s = -v;
    }
    return 100.0 * ema.next(s);
}

}  // namespace trelvan
