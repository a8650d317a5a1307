/*
 * Builds a second-order recursive filter whose response is chosen once by the constructor from a
 * SwissMode and then applied one bar per call to next. The constructor writes only the
 * coefficients its mode needs and leaves the rest at their defaults. next shifts the input history
 * and applies the shared formula. In SMA mode it also reads the input leaving the window from
 * history.
 */
#include "core/src/indicators/swiss_army_knife.hpp"

#include <cmath>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

namespace {
constexpr double kFourPi = 12.566370614359172;
}

SwissArmyKnife::SwissArmyKnife(SwissMode mode_, std::uint64_t period_, double delta_)
    : period(period_), delta(delta_), mode(mode_) {
    const double p = static_cast<double>(period_);
    const double w = kTwoPi / p;
    // The three lambdas capture w and delta_ by reference, so each is evaluated only in the modes
    // that call it.
    auto ema_alpha = [&] { return (std::cos(w) + std::sin(w) - 1.0) / std::cos(w); };
    auto gauss_alpha = [&] {
        const double beta = 2.415 * (1.0 - std::cos(w));
        return std::sqrt(beta * beta + 2.0 * beta) - beta;
    };
    // Only the cosine of 4*pi*delta/period is passed on; the band's width comes from delta, and
    // its centre comes from beta = cos(w) below.
    auto band_alpha = [&] { return bandpass_alpha(std::cos(kFourPi * delta_ / p)); };
    switch (mode_) {
        case SwissMode::EMA: {
            const double alpha = ema_alpha();
            b0 = alpha;
            a1 = 1.0 - alpha;
            break;
        }
        // With c0 = 1 and a1 = 1 the recursion adds x/period and subtracts xn/period, so y1
        // carries a running sum forward.
        case SwissMode::SMA:
            c1 = 1.0 / p;
            b0 = 1.0 / p;
            a1 = 1.0;
            break;
        case SwissMode::Gauss: {
            const double alpha = gauss_alpha();
            c0 = alpha * alpha;
            a1 = 2.0 * (1.0 - alpha);
            a2 = -((1.0 - alpha) * (1.0 - alpha));
            break;
        }
        case SwissMode::Butterworth: {
            const double alpha = gauss_alpha();
            c0 = alpha * alpha / 4.0;
            b1 = 2.0;
            b2 = 1.0;
            a1 = 2.0 * (1.0 - alpha);
            a2 = -((1.0 - alpha) * (1.0 - alpha));
            break;
        }
        case SwissMode::Smooth:
            c0 = 0.25;
            b1 = 2.0;
            b2 = 1.0;
            break;
        case SwissMode::HighPass: {
            const double alpha = ema_alpha();
            c0 = 1.0 - alpha / 2.0;
            b1 = -1.0;
            a1 = 1.0 - alpha;
            break;
        }
        case SwissMode::TwoPoleHighPass: {
            const double alpha = gauss_alpha();
            c0 = (1.0 - alpha / 2.0) * (1.0 - alpha / 2.0);
            b1 = -2.0;
            b2 = 1.0;
            a1 = 2.0 * (1.0 - alpha);
            a2 = -((1.0 - alpha) * (1.0 - alpha));
            break;
        }
        case SwissMode::BandPass: {
            const double beta = std::cos(w);
            const double alpha = band_alpha();
            c0 = (1.0 - alpha) / 2.0;
            b2 = -1.0;
            a1 = beta * (1.0 + alpha);
            a2 = -alpha;
            break;
        }
        case SwissMode::BandStop: {
            const double beta = std::cos(w);
            const double alpha = band_alpha();
            c0 = (1.0 + alpha) / 2.0;
            b1 = -2.0 * beta;
            b2 = 1.0;
            a1 = beta * (1.0 + alpha);
            a2 = -alpha;
            break;
        }
    }
}

double SwissArmyKnife::next(double x) {
    ++count;
    // The shift comes before storing x, so x0 is this bar, x1 the previous bar and x2 the one
    // before.
    x2 = x1;
    x1 = x0;
    x0 = x;
    const bool sma = mode == SwissMode::SMA;
    if (sma) history.push(x);
    double result;
    if (count > period) {
        double xn = 0.0;
        if (sma) {
            // With count 3 and period 2, back is 0: the input of bar 1, two bars before this one.
            const std::uint64_t back = count - 1 - period;
            xn = history.at(back);
            // The next bar reads one position later: nothing before it is needed.
            history.drop_before(back + 1);
        }
        result = c0 * (b0 * x0 + b1 * x1 + b2 * x2) + a1 * y1 + a2 * y2 - c1 * xn;
    } else {
        // During warm-up the output is seeded with the input, or with 0 for the high-pass modes.
        // y1 and y2 then start the recursion from that level.
        result = (mode == SwissMode::HighPass || mode == SwissMode::TwoPoleHighPass) ? 0.0 : x;
    }
    y2 = y1;
    y1 = result;
    return result;
}

}  // namespace trelvan
