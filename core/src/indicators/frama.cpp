/*
 * Computes a fractal adaptive average: each bar shifts its high and low into newest-first windows
 * of even length n, measures the range per bar over the newer half, the older half and the whole,
 * and turns the fractal dimension into a smoothing factor.
 */
#include "core/src/indicators/frama.hpp"

#include <cmath>
#include <stdexcept>

#include "core/src/indicators/window_extremes.hpp"

namespace trelvan {

namespace {
std::uint64_t even_length(std::uint64_t length) {
    if (length % 2 == 0) return length;
    // The largest length is odd, and adding 1 would wrap it to 0.
    if (length == ~std::uint64_t{0}) throw std::length_error("capacity overflow");
    return length + 1;
}
}  // namespace

Frama::Frama(std::uint64_t length) : highs(even_length(length)), lows(even_length(length)), n(even_length(length)), half(n / 2) {}

double Frama::next(double high, double low, double close) {
    if (highs.len() == n) {
        highs.pop_back();
        lows.pop_back();
    }
    highs.push_front(high);
    lows.push_front(low);
    if (highs.len() < n) {
        previous = close;
        return close;
    }
    const double hh1 = window_highest(highs, 0, half);
    const double ll1 = window_lowest(lows, 0, half);
    const double hh2 = window_highest(highs, half, n);
    const double ll2 = window_lowest(lows, half, n);
    const double hh = hh2 > hh1 ? hh2 : hh1;
    const double ll = ll2 < ll1 ? ll2 : ll1;
    const double h = static_cast<double>(half);
    const double n1 = (hh1 - ll1) / h;
    const double n2 = (hh2 - ll2) / h;
    const double n3 = (hh - ll) / static_cast<double>(n);
    double alpha = 1.0;
    if (n1 > 0.0 && n2 > 0.0 && n3 > 0.0) {
        // d is the dimension; e.g. n = 4 with highs 5,4,3,2 and lows 4,3,2,1 gives n1 = n2 = n3 =
        // 1, d = 1 and alpha = 1, so the average follows the close fully.
        const double d = (std::log(n1 + n2) - std::log(n3)) / 0.6931471805599453;
        alpha = std::exp(-4.6 * (d - 1.0));
    }
    if (!started) {
        previous = close;
        started = true;
        return close;
    }
    const double a = alpha < 0.01 ? 0.01 : (alpha > 1.0 ? 1.0 : alpha);
    const double result = close * a + (1.0 - a) * previous;
    previous = result;
    return result;
}

}  // namespace trelvan
