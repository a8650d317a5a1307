// Chande momentum oscillator: the smoothed sums of the series' rises and
// falls compared on a scale from -100 to +100.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace trelvan::momentum {

// The first n differences are summed plainly (first value on call n + 1),
// later ones smoothed as gain + (sum - sum / n). The value is
// (Sg - Sl) * 100 / (Sg + Sl), or 0.0 when that total is not above 0.
// Periods 0 and 1 give NaN for ever and never change the state.
struct Cmo {
    explicit Cmo(std::uint64_t timeperiod) noexcept
        : period(timeperiod), period_f(static_cast<double>(timeperiod)) {}

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (period < 2) return nan;
        if (!previous) {
            previous = x;
            return nan;
        }
        const double d = x - *previous;
        previous = x;
        if (count < period) {
            double gain = 0.0;
            double loss = 0.0;
            split(d, gain, loss);
            count += 1;
            sum_gain += gain;
            sum_loss += loss;
            if (count < period) return nan;
            return value(sum_gain, sum_loss);
        }
        return smooth(d, sum_gain, sum_loss, period_f);
    }

    // The rise or the fall of difference d (the other 0.0).
    static void split(double d, double& gain, double& loss) noexcept {
        if (d > 0.0) gain = d;
        else loss = -d;
    }
    // The oscillator of the two sums.
    static double value(double sg, double sl) noexcept {
        const double t = sg + sl;
        if (t > 0.0) return (sg - sl) * 100.0 / t;
        return 0.0;
    }
    // One smoothing step with difference d; the oscillator.
    static double smooth(double d, double& sg, double& sl, double p) noexcept {
        double gain = 0.0;
        double loss = 0.0;
        split(d, gain, loss);
        sg = gain + (sg - sg / p);
        sl = loss + (sl - sl / p);
        return value(sg, sl);
    }

    // Block step: when no x[i] is NaN, n calls of next (result i into out[i])
    // and true; otherwise false and the state untouched. Once smoothing, the
    // same step runs on locals that the compiler keeps in registers.
    bool next_run(const double* x, double* out, std::uint64_t n) noexcept {
        bool nan = false;
        for (std::uint64_t i = 0; i < n; ++i) nan |= x[i] != x[i];
        if (nan) return false;
        std::uint64_t i = 0;
        for (; i < n && !(period >= 2 && previous && count == period); ++i) out[i] = next(x[i]);
        if (i == n) return true;
        double prev = *previous;
        double sg = sum_gain;
        double sl = sum_loss;
        const double p = period_f;
        for (; i < n; ++i) {
            const double d = x[i] - prev;
            prev = x[i];
            out[i] = smooth(d, sg, sl, p);
        }
        previous = prev;
        sum_gain = sg;
        sum_loss = sl;
        return true;
    }

    std::optional<double> previous;  // the last value taken
    std::uint64_t period;
    double period_f;
    double sum_gain = 0.0;
    double sum_loss = 0.0;
    std::uint64_t count = 0;  // differences summed; rises to the period, then stays
};

}  // namespace trelvan::momentum
