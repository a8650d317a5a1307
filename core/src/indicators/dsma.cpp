/*
 * Keeps an exponential average whose factor is recomputed each bar from a super-smoothed two-bar
 * momentum divided by its RMS.
 */
#include "core/src/indicators/dsma.hpp"

#include <cmath>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

Dsma::Dsma(std::uint64_t period_) : prices(RingBuffer::zeros(4)), filters(period_), period(period_) {
    // The poles come from half the period, so period 20 uses the poles of length 10; c1 makes the
    // filter's gain at zero frequency 1.
    const SmootherPoles poles = smoother_poles(0.5 * static_cast<double>(period_));
    c2 = poles.c2;
    c3 = poles.c3;
    c1 = 1.0 - c2 - c3;
}

double Dsma::next(double x) {
    ++count;
    prices.pop_back();
    prices.push_front(x);
    if (count == 1) {
        previous = x;
        return x;
    }
    // prices.at(2) is the input from two bars back, which reads 0.0 on the early bars.
    const double zeros = x - prices.at(2);
    const double filt = c1 * (zeros + zeros1) * 0.5 + c2 * filt1 + c3 * filt2;
    zeros1 = zeros;
    filt2 = filt1;
    filt1 = filt;
    filters.push_front(filt);
    if (filters.len() > period) filters.pop_back();
    double squares = 0.0;
    const std::uint64_t held = filters.len();
    for (std::uint64_t i = 0; i < held; ++i) {
        const double v = filters.at(i);
        squares += v * v;
    }
    // The sum is divided by `period` even while fewer filter values are held.
    const double ms = squares / static_cast<double>(period);
    const double scaled = ms != 0.0 ? std::fabs(filt / std::sqrt(ms)) * 5.0 : 0.0;
    const double ratio = scaled / static_cast<double>(period);
    // The factor is 5 |filt| / RMS / period, capped at 1. For example, period 20 with |filt| at
    // twice the RMS gives 10 / 20 = 0.5.
    const double alpha = ratio > 1.0 ? 1.0 : ratio;
    const double result = alpha * x + (1.0 - alpha) * previous;
    previous = result;
    return result;
}

}  // namespace trelvan
