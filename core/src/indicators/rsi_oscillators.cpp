/*
 * Holds two RSI-style oscillators. Usi passes up and down moves through four-bar means and
 * ultimate smoothers, then takes their normalised difference. OcPriceRsi runs Wilder's RSI on the
 * open-close midpoint, seeded by simple averages over the first period changes.
 */
#include "core/src/indicators/rsi_oscillators.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

Usi::Usi(std::uint64_t length) : up(4), down(4), up_smoother(length), down_smoother(length) {}

double Usi::next(double x) {
    double su = 0.0;
    double sd = 0.0;
    // The first input has no previous, so both moves are zero, but they still enter the means and
    // smoothers.
    if (previous) {
        if (x > *previous) su = x - *previous;
        if (x < *previous) sd = *previous - x;
    }
    previous = x;
    const double usu = up_smoother.next(up.next(su));
    const double usd = down_smoother.next(down.next(sd));
    // If either smoothed move is tiny, last is kept, so a one-sided run holds the old ratio rather
    // than reaching +1 or -1.
    if (std::fabs(usd) > 1e-12 && std::fabs(usu) > 1e-12 && std::fabs(usu + usd) > 1e-10) {
        last = (usu - usd) / (usu + usd);
    }
    return last;
}

OcPriceRsi::OcPriceRsi(std::uint64_t period_) : period(period_), period_d(static_cast<double>(period_)) {}

double OcPriceRsi::next(double close, double open) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (period < 2) return kNaN;
    const double m = (close + open) * 0.5;
    if (!previous) {
        previous = m;
        return kNaN;
    }
    const double change = m - *previous;
    previous = m;
    double gain = 0.0;
    double loss = 0.0;
    // A zero change counts as a zero loss.
    if (change > 0.0) {
        gain = change;
    } else {
        loss = -change;
    }
    // Example: period 14 returns NaN for inputs 1 to 14, and its first value on input 15.
    if (filled < period) {
        ++filled;
        gain_sum += gain;
        loss_sum += loss;
        if (filled < period) return kNaN;
        average_gain = gain_sum / period_d;
        average_loss = loss_sum / period_d;
    } else {
        average_gain = (gain + (period_d - 1.0) * average_gain) / period_d;
        average_loss = (loss + (period_d - 1.0) * average_loss) / period_d;
    }
    // Any zero average loss gives 100, even with no gains.
    if (average_loss == 0.0) return 100.0;
    return 100.0 - 100.0 / (average_gain / average_loss + 1.0);
}

}  // namespace trelvan
