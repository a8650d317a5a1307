/*
 * Bounded oscillators, most of which keep a newest-first ring buffer filled through push_newest.
 * The stochastics and choppiness also hand each bar's newest value to a SlidingExtremePair, along
 * with a reader of held values by age (oldest at k = 0), and take the window's highest and lowest
 * from it. Stc chains two StcStage objects after two exponential averages. The ultimate
 * oscillator, correlation trend and centre of gravity work from sums instead.
 */
#include "core/src/indicators/bounded_oscillators.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "core/src/indicators/window_extremes.hpp"
#include "core/src/utils/convert.hpp"

namespace trelvan {

namespace {

// Front-pushes x and drops the oldest beyond n; true when n values are held.
bool push_newest(RingBuffer& w, std::uint64_t n, double x) {
    w.push_front(x);
    if (w.len() > n) w.pop_back();
    // len is capped at n, so >= means exactly full.
    return w.len() >= n;
}

// The k-th oldest value of a front window as a (high, low) pair, both lanes
// the value (k below the values held).
auto newest_first_pairs(const RingBuffer& w) {
    return [&w](std::uint64_t k) {
        // Position 0 is the newest, so k = 0 reads the oldest value. The lambda holds w by
        // reference and must not outlive it.
        const double v = w.at(w.len() - 1 - k);
        return std::pair{v, v};
    };
}

// Exponential average seeded with the first value.
double ema_step(std::optional<double>& prev, double alpha, double x) {
    const double v = prev ? (1.0 - alpha) * *prev + alpha * x : x;
    prev = v;
    return v;
}

}  // namespace

EhlersStochastic::EhlersStochastic(std::uint64_t hp_period, std::uint64_t ss_period, std::uint64_t stoch_period_)
    : window(stoch_period_), roofing(hp_period, ss_period), stoch_period(stoch_period_), extremes(stoch_period_) {}

double EhlersStochastic::next(double x) {
    const double f = roofing.next(x);
    push_newest(window, stoch_period, f);
    extremes.take(f, f, newest_first_pairs(window));
    const double hi = extremes.highest(-kLargestDouble);
    const double lo = extremes.lowest(kLargestDouble);
    // A flat window gives 50.0 instead of dividing by zero.
    if (hi == lo) return 50.0;
    return (f - lo) * 100.0 / (hi - lo);
}

MesaStochastic::MesaStochastic(std::uint64_t len_, std::uint64_t hp, std::uint64_t ss)
    : window(len_), roofing(hp, ss), smoother(ss), len(len_), extremes(len_) {}

double MesaStochastic::next(double x) {
    const double f = roofing.next(x);
    push_newest(window, len, f);
    extremes.take(f, f, newest_first_pairs(window));
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double lo = extremes.lowest(kInf);
    const double hi = extremes.highest(-kInf);
    // A near-flat window gives 0.0 before smoothing, where EhlersStochastic gives 50.0.
    const double stoc = std::fabs(hi - lo) > 1e-10 ? (f - lo) / (hi - lo) * 100.0 : 0.0;
    return smoother.next(stoc);
}

StcStage::StcStage(std::uint64_t cycle_period_)
    : window(cycle_period_), cycle_period(cycle_period_), extremes(cycle_period_) {}

double StcStage::next(double v) {
    double out;
    const bool full = push_newest(window, cycle_period, v);
    extremes.take(v, v, newest_first_pairs(window));
    // While filling, the output halves each bar from the previous output (0.0 when there is none).
    if (!full) {
        out = previous ? factor * *previous : 0.0;
    } else {
        const double hi = extremes.highest(-kLargestDouble);
        const double lo = extremes.lowest(kLargestDouble);
        const double stoch = hi != lo ? (v - lo) * 100.0 / (hi - lo) : 0.0;
        // Half the new stochastic plus half the previous output: a previous 40 and a stochastic 80
        // give 60.
        out = previous ? factor * stoch + factor * *previous : stoch;
    }
    previous = out;
    return out;
}

Stc::Stc(std::uint64_t cycle_period, std::uint64_t fast_period, std::uint64_t slow_period)
    : fast_alpha(2.0 / (static_cast<double>(fast_period) + 1.0)),
      slow_alpha(2.0 / (static_cast<double>(slow_period) + 1.0)),
      first(cycle_period),
      second(cycle_period) {}

double Stc::next(double x) {
    const double f = ema_step(fast, fast_alpha, x);
    const double s = ema_step(slow, slow_alpha, x);
    return second.next(first.next(f - s));
}

ChoppinessIndex::ChoppinessIndex(std::uint64_t period_)
    : ranges(period_), highs(period_), lows(period_), period(period_), extremes(period_) {}

double ChoppinessIndex::next(double high, double low, double close) {
    // On the first bar this is plain high - low; after that it is the true range against the
    // previous close.
    double tr = high - low;
    if (previous_close) {
        const double pc = *previous_close;
        tr = std::fmax(std::fmax(std::fabs(high - pc), std::fabs(low - pc)), high - low);
    }
    previous_close = close;
    push_newest(ranges, period, tr);
    push_newest(highs, period, high);
    // The three windows are pushed together, so the fill state of lows stands for all of them.
    const bool full = push_newest(lows, period, low);
    extremes.take(high, low, [this](std::uint64_t k) {
        const std::uint64_t at = highs.len() - 1 - k;
        return std::pair{highs.at(at), lows.at(at)};
    });
    if (!full) return 50.0;
    double sum = 0.0;
    // The true ranges are summed afresh each bar, a cost linear in period.
    for (std::uint64_t i = 0; i < ranges.len(); ++i) sum += ranges.at(i);
    const double hi = extremes.highest(-kLargestDouble);
    const double lo = extremes.lowest(kLargestDouble);
    if (hi - lo == 0.0) return 100.0;
    // Example: period 14 with true ranges summing to 28 over a range of 14 gives log10(2) /
    // log10(14) * 100, about 26.3.
    return std::log10(sum / (hi - lo)) * 100.0 / std::log10(static_cast<double>(period));
}

EhlersUltimateOscillator::EhlersUltimateOscillator(std::uint64_t band_edge, double bandwidth)
    : window(100), a(saturating_u64(bandwidth * static_cast<double>(band_edge))), b(band_edge) {}

double EhlersUltimateOscillator::next(double x) {
    const double diff = a.next(x) - b.next(x);
    window.push(diff);
    sum_squares += diff * diff;
    // The running sum of squares covers at most 100 differences. The RMS divides by the count
    // actually held, so while filling it is the mean over what is there.
    if (window.len() > 100) {
        const double old = *window.pop();
        sum_squares -= old * old;
    }
    const double rms = std::sqrt(sum_squares / static_cast<double>(window.len()));
    if (rms > 1e-10) return diff / rms;
    return 0.0;
}

CorrelationTrend::CorrelationTrend(std::uint64_t length_) : window(length_), length(length_) {}

double CorrelationTrend::next(double x) {
    if (!push_newest(window, length, x)) return 0.0;
    const double n = static_cast<double>(length);
    // These sums depend only on length, so they are formed once. For length 3, sy = -3 and syy =
    // 5, giving vary = 3 * 5 - 9 = 6.
    if (!sums_ready) {
        double s = 0.0;
        for (std::uint64_t i = 0; i < length; ++i) {
            const double d = static_cast<double>(i);
            s += d;
            syy += d * d;
        }
        sy = -s;
        sums_ready = true;
    }
    double sx = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::uint64_t i = 0; i < length; ++i) {
        const double v = window.at(i);
        // Position i is i bars old, so y = -i makes the line rise toward the newest value.
        const double y = -static_cast<double>(i);
        sx += v;
        sxx += v * v;
        sxy += v * y;
    }
    const double varx = n * sxx - sx * sx;
    const double vary = n * syy - sy * sy;
    if (varx > 0.0 && vary > 0.0) return (n * sxy - sx * sy) / std::sqrt(varx * vary);
    return 0.0;
}

double Cg::next(double x) {
    // The Wma's window and period serve as this indicator's own newest-first buffer; the Wma's own
    // next is not called here.
    push_newest(wma.window, wma.period, x);
    double num = 0.0;
    double den = 0.0;
    for (std::uint64_t i = 0; i < wma.window.len(); ++i) {
        const double w = wma.window.at(i);
        num += static_cast<double>(i + 1) * w;
        den += w;
    }
    // Example: newest-first values 1, 2 give -(1 * 1 + 2 * 2) / 3 = -5/3.
    if (den != 0.0) return -num / den;
    return 0.0;
}

}  // namespace trelvan
