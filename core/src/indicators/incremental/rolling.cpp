#include "core/src/indicators/incremental/rolling.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

double Sum::next(double value) {
    if (window.len() >= period && window.len() != 0) sum -= *window.pop();
    window.push(value);
    sum += value;
    if (window.len() < period) return kNaN;
    return sum;
}

double Midpoint::next(double x) {
    const double a = max.next(x);
    const double b = min.next(x);
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return (a + b) * 0.5;
}

double Midprice::next(double high, double low) {
    const double a = max.next(high);
    const double b = min.next(low);
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return (a + b) * 0.5;
}

}  // namespace trelvan
