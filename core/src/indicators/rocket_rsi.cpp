/*
 * Takes the price change over rsi_length - 1 bars, super-smooths it, passes it through MyRsi and
 * applies the Fisher transform.
 */
#include "core/src/indicators/rocket_rsi.hpp"

#include <limits>

#include "core/src/indicators/transform_oscillators.hpp"

namespace trelvan {

RocketRsi::RocketRsi(std::uint64_t rsi_length, std::uint64_t smooth_length)
    : prices(rsi_length), rsi(rsi_length), smoother(smooth_length) {}

double RocketRsi::next(double x) {
    const std::uint64_t n = rsi.length;
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    prices.push_front(x);
    if (prices.len() > n) prices.pop_back();
    if (prices.len() < n) return 0.0;
    // prices.at(n - 1) is the oldest held price. For rsi_length 1 it is x itself, so the momentum
    // is always 0.
    const double mom = x - prices.at(n - 1);
    const double filt = smoother.next(mom);
    return fisher_transform(rsi.next(filt));
}

}  // namespace trelvan
