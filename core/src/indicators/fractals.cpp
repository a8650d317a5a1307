/*
 * Two per-bar candle detectors over ring buffers: Fractals tests the middle of the last five highs
 * and lows against its four neighbours, and CdlDoji compares each body with the ten ranges before
 * it.
 */
#include "core/src/indicators/fractals.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

Fractals::Fractals() : highs(5), lows(5) {}

FractalsOutput Fractals::next(double high, double low) {
    highs.push(high);
    lows.push(low);
    if (highs.len() < 5) return {false, false};
    // After the sixth push the oldest bar leaves, keeping five bars so that at(2) is the middle
    // one.
    if (highs.len() == 6) {
        highs.pop();
        lows.pop();
    }
    const double h = highs.at(2);
    const bool bearish = h > highs.at(0) && h > highs.at(1) && h > highs.at(3) && h > highs.at(4);
    const double l = lows.at(2);
    const bool bullish = l < lows.at(0) && l < lows.at(1) && l < lows.at(3) && l < lows.at(4);
    return {bearish, bullish};
}

CdlDoji::CdlDoji() : window(10) {}

double CdlDoji::next(double open, double high, double low, double close) {
    const double r = high - low;
    const std::uint64_t k = count;
    if (count < std::numeric_limits<std::uint64_t>::max()) count += 1;
    if (k < 10) {
        window.push(r);
        ranges_sum += r;
        return 0.0;
    }
    // s sums the ten previous ranges, and 0.01 * s is a tenth of their mean; e.g. s = 20 allows a
    // body up to 0.2.
    const double s = ranges_sum;
    const double oldest = window.pop().value_or(0.0);
    ranges_sum = (r - oldest) + ranges_sum;
    window.push(r);

    // The verdict is the sign of 0.01 * s - body; the non-finite cases are
    // decided explicitly so that no NaN's sign bit is consulted.
    if (std::isnan(s)) return 0.0;
    const double body = std::fabs(close - open);
    if (std::isnan(body)) return 100.0;
    const double d = 0.01 * s - body;
    if (std::isnan(d)) return 0.0;  // +inf - +inf
    return std::signbit(d) ? 0.0 : 100.0;
}

}  // namespace trelvan
