#include "core/src/indicators/incremental/willr.hpp"

#include <limits>

namespace trelvan {

Willr::Willr(std::uint64_t p) : period(p) {}

double Willr::next(double high, double low, double close) {
    if (period < 2) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t e = highs.size();
    highs.push(high);
    lows.push(low);
    if (e <= period - 1) {
        if (e == 0) {
            highest.first(high);
            lowest.first(low);
        } else {
            highest.update(high, e);
            lowest.update(low, e);
        }
        if (e < period - 1) return std::numeric_limits<double>::quiet_NaN();
        trailing = 1;
    } else {
        std::uint64_t f = trailing;
        if (highest.index < f) highest.slide(highs, f, e);
        else highest.update(high, e);
        if (lowest.index < f) lowest.slide(lows, f, e);
        else lowest.update(low, e);
        trailing = f + 1;
    }
    highs.drop_before(trailing);
    lows.drop_before(trailing);
    double range = highest.value - lowest.value;
    if (range > 0.0) return (highest.value - close) * -100.0 / range;
    return 0.0;
}

}  // namespace trelvan
