#include "core/src/indicators/relative_strength.hpp"

#include <limits>

namespace trelvan {

Rsi::Rsi(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}

double Rsi::next(double x) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (period < 2) return nan;
    if (!previous) {
        previous = x;
        return nan;
    }
    const double change = x - *previous;
    previous = x;
    double gain = 0.0;
    double loss = 0.0;
    if (change > -change) {
        gain = change;
    } else {
        loss = -change;
    }
    if (count < period) {
        count += 1;
        sum_gain += gain;
        sum_loss += loss;
        if (count < period) return nan;
        avg_gain = sum_gain / period_f;
        avg_loss = sum_loss / period_f;
    } else {
        avg_gain = (gain + (period_f - 1.0) * avg_gain) / period_f;
        avg_loss = (loss + (period_f - 1.0) * avg_loss) / period_f;
    }
    if (avg_loss == 0.0) return 100.0;
    return 100.0 - 100.0 / (avg_gain / avg_loss + 1.0);
}

}  // namespace trelvan
