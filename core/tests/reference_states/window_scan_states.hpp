// The states whose window extremes were found by scanning the whole window
// on every bar (the Ehlers and MESA stochastics, the schaff trend cycle and
// its stage, the choppiness index, SDO), as they were before the extremes
// came from a sliding extreme: the differential tests run them side by side
// with the library's states, bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/window_extremes.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan::reference_states {

namespace window_scan_detail {
// Front-pushes x and drops the oldest beyond n; true when n values are held.
inline bool push_newest(RingBuffer& w, std::uint64_t n, double x) {
    // Index 0 holds the newest value and the back the oldest. With n of 0 the value is dropped at
    // once and true comes back.
    w.push_front(x);
    if (w.len() > n) w.pop_back();
    return w.len() >= n;
}
}  // namespace window_scan_detail

// Rescales the roofing-filtered value against the highest and lowest filtered values in a window
// of stoch_period bars, scanning the whole window on every call. Example: a window {2, 4, 3} with
// f = 3 gives (3 - 2) * 100 / (4 - 2) = 50.
struct EhlersStochastic {
    EhlersStochastic(std::uint64_t hp_period, std::uint64_t ss_period, std::uint64_t stoch_period_)
        : window(stoch_period_), roofing(hp_period, ss_period), stoch_period(stoch_period_) {}
    double next(double x) {
        const double f = roofing.next(x);
        // The fullness flag is ignored, so the stochastic runs over the partial window from the
        // first bar. That first bar holds one value, so hi equals lo and 50 comes back.
        window_scan_detail::push_newest(window, stoch_period, f);
        const double hi = window_highest(window, 0, window.len());
        const double lo = window_lowest(window, 0, window.len());
        if (hi == lo) return 50.0;
        return (f - lo) * 100.0 / (hi - lo);
    }
    RingBuffer window;
    RoofingFilter roofing;
    std::uint64_t stoch_period;
};

// Works like EhlersStochastic but finds the extremes with its own loop and answers 0 instead of 50
// on a flat window. It also smooths the raw stochastic with a SuperSmoother built from the same ss
// period as the roofing filter.
struct MesaStochastic {
    MesaStochastic(std::uint64_t len_, std::uint64_t hp, std::uint64_t ss)
        : window(len_), roofing(hp, ss), smoother(ss), len(len_) {}
    double next(double x) {
        const double f = roofing.next(x);
        window_scan_detail::push_newest(window, len, f);
        // Starting from the two infinities lets the first held value set both extremes.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (std::uint64_t i = 0; i < window.len(); ++i) {
            const double v = window.at(i);
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        // Any range within 1e-10 of zero counts as flat and yields 0, which the smoother then
        // takes like any other input.
        const double stoc = std::fabs(hi - lo) > 1e-10 ? (f - lo) / (hi - lo) * 100.0 : 0.0;
        return smoother.next(stoc);
    }
    RingBuffer window;
    RoofingFilter roofing;
    SuperSmoother smoother;
    std::uint64_t len;
};

// Until cycle_period values are held, a stage halves its previous output, or answers 0 when there
// is none. Once full, it averages the window stochastic of v with the previous output. Example:
// previous 40 and stochastic 80 give 0.5 * 80 + 0.5 * 40 = 60, and a bar before the window fills
// with previous 40 gives 20.
struct StcStage {
    explicit StcStage(std::uint64_t cycle_period_) : window(cycle_period_), cycle_period(cycle_period_) {}
    double next(double v) {
        double out;
        if (!window_scan_detail::push_newest(window, cycle_period, v)) {
            out = previous ? factor * *previous : 0.0;
        } else {
            const double hi = window_highest(window, 0, window.len());
            const double lo = window_lowest(window, 0, window.len());
            const double stoch = hi != lo ? (v - lo) * 100.0 / (hi - lo) : 0.0;
            // previous is empty here only when the very first call already fills the window, as
            // with cycle_period 1. The raw stochastic then passes through unblended.
            out = previous ? factor * stoch + factor * *previous : stoch;
        }
        previous = out;
        return out;
    }
    std::optional<double> previous;
    double factor = 0.5;
    RingBuffer window;
    std::uint64_t cycle_period;
};

// Feeds the difference of a fast and a slow EMA of x through two stages in turn, so the second
// stage rescales the first stage's output. Each alpha is 2 / (period + 1), e.g. 0.5 for a period
// of 3.
struct Stc {
    Stc(std::uint64_t cycle_period, std::uint64_t fast_period, std::uint64_t slow_period)
        : fast_alpha(2.0 / (static_cast<double>(fast_period) + 1.0)),
          slow_alpha(2.0 / (static_cast<double>(slow_period) + 1.0)),
          first(cycle_period),
          second(cycle_period) {}
    // The first value seeds the EMA unchanged, so on the first bar fast and slow are equal and the
    // first stage receives 0.
    static double ema_step(std::optional<double>& prev, double alpha, double x) {
        const double v = prev ? (1.0 - alpha) * *prev + alpha * x : x;
        prev = v;
        return v;
    }
    double next(double x) {
        const double f = ema_step(fast, fast_alpha, x);
        const double s = ema_step(slow, slow_alpha, x);
        return second.next(first.next(f - s));
    }
    std::optional<double> fast;
    double fast_alpha;
    std::optional<double> slow;
    double slow_alpha;
    StcStage first;
    StcStage second;
};

// Compares the sum of true ranges over period bars with the span from the window's highest high to
// its lowest low, on a log scale divided by log10(period). Example: period 10, a true-range sum of
// 31.6 and a span of 10 give log10(3.16) * 100 / 1, about 50.
struct ChoppinessIndex {
    explicit ChoppinessIndex(std::uint64_t period_) : ranges(period_), highs(period_), lows(period_), period(period_) {}
    double next(double high, double low, double close) {
        double tr = high - low;
        // The first bar has no previous close, so its true range is its own high minus low.
        if (previous_close) {
            const double pc = *previous_close;
            tr = std::fmax(std::fmax(std::fabs(high - pc), std::fabs(low - pc)), high - low);
        }
        // Stored after the true range is taken, so the next bar measures against this bar's close.
        previous_close = close;
        window_scan_detail::push_newest(ranges, period, tr);
        window_scan_detail::push_newest(highs, period, high);
        // All three windows receive one value per bar and stay the same length, so the lows
        // window's flag speaks for all three.
        const bool full = window_scan_detail::push_newest(lows, period, low);
        if (!full) return 50.0;
        double sum = 0.0;
        for (std::uint64_t i = 0; i < ranges.len(); ++i) sum += ranges.at(i);
        const double hi = window_highest(highs, 0, highs.len());
        const double lo = window_lowest(lows, 0, lows.len());
        // A zero span returns 100 before it could be divided by.
        if (hi - lo == 0.0) return 100.0;
        return std::log10(sum / (hi - lo)) * 100.0 / std::log10(static_cast<double>(period));
    }
    std::optional<double> previous_close;
    RingBuffer ranges;
    RingBuffer highs;
    RingBuffer lows;
    std::uint64_t period;
};

// Takes the absolute move between x and the front of a price window holding period + 1 values. It
// places that move within the range of the last lookback_period moves, signs it by the direction
// of x against the front value, and returns 100 times an EMA of the result. Example: moves
// spanning 0.5 to 2.5 with d = 1.5 give v = 0.5, so +0.5 on a rise and -0.5 on a fall.
struct Sdo {
    Sdo(std::uint64_t lb, std::uint64_t p, std::uint64_t ema_pds)
        : ema(ema_pds), prices_window(p + 1), moves(lb), lookback_period(lb), period(p) {}
    double next(double x) {
        prices_window.push(x);
        if (prices_window.len() > period + 1) prices_window.pop();
        // Until period + 1 prices are held, no move is measured, the EMA is not stepped and 0
        // comes back.
        if (prices_window.len() <= period) return 0.0;
        const double o = prices_window.front();
        const double d = std::fabs(x - o);
        moves.push(d);
        if (moves.len() > lookback_period) moves.pop();
        constexpr double kMax = std::numeric_limits<double>::max();
        // d has just been pushed into moves, so the loop sees at least one value. For finite moves
        // v stays within 0 and 1, and one held move or all-equal moves give a range of 0 and so v
        // of 0.
        double mx = -kMax;
        double mn = kMax;
        for (double m : moves) {
            mx = std::fmax(mx, m);
            mn = std::fmin(mn, m);
        }
        const double range = mx - mn;
        const double v = range > 0.0 ? (d - mn) / range : 0.0;
        double s = 0.0;
        // x equal to o leaves s at 0 whatever v is.
        if (x > o) {
            s = v;
        } else if (x < o) {
            s = -v;
        }
        return 100.0 * ema.next(s);
    }
    Ema ema;
    RingBuffer prices_window;
    RingBuffer moves;
    std::uint64_t lookback_period;
    std::uint64_t period;
};

}  // namespace trelvan::reference_states
