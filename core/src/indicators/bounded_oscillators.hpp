// Stochastic and other bounded oscillators of the cycle toolkit: the Ehlers
// and MESA stochastics, the schaff trend cycle, the choppiness index, the
// Ehlers ultimate oscillator, the correlation trend and the centre of gravity.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/tracked_extreme_blocks.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Stochastic of the roofing-filtered input over its last `stoch_period`
// values; 50.0 when they are all equal. The window's extremes come from a
// sliding extreme pair over the same values (constant time per bar,
// whatever the window), giving what a scan of the window gives.
struct EhlersStochastic {
    EhlersStochastic(std::uint64_t hp_period, std::uint64_t ss_period, std::uint64_t stoch_period);
    double next(double x);

    RingBuffer window;  // newest first
    RoofingFilter roofing;
    std::uint64_t stoch_period;
    SlidingExtremePair extremes;
};

// Stochastic of the roofing-filtered input (window extremes from +-inf),
// smoothed again by a super smoother.
struct MesaStochastic {
    MesaStochastic(std::uint64_t len, std::uint64_t hp, std::uint64_t ss);
    double next(double x);

    RingBuffer window;  // newest first
    RoofingFilter roofing;
    SuperSmoother smoother;
    std::uint64_t len;
    SlidingExtremePair extremes;  // of the window's values
};

// One stochastic stage of the schaff trend cycle, half-smoothed with its
// previous output.
struct StcStage {
    explicit StcStage(std::uint64_t cycle_period);
    double next(double v);

    std::optional<double> previous;
    double factor = 0.5;
    RingBuffer window;  // newest first
    std::uint64_t cycle_period;
    SlidingExtremePair extremes;  // of the window's values
};

// Schaff trend cycle: two stochastic stages over the difference of a fast
// and a slow exponential average.
struct Stc {
    Stc(std::uint64_t cycle_period, std::uint64_t fast_period, std::uint64_t slow_period);
    double next(double x);

    std::optional<double> fast;
    double fast_alpha;
    std::optional<double> slow;
    double slow_alpha;
    StcStage first;
    StcStage second;
};

// Choppiness: log10(sum of true ranges / range of the window) * 100 /
// log10(period); 50.0 while filling, 100.0 on a flat window.
struct ChoppinessIndex {
    explicit ChoppinessIndex(std::uint64_t period);
    double next(double high, double low, double close);

    std::optional<double> previous_close;
    RingBuffer ranges;  // newest first
    RingBuffer highs;
    RingBuffer lows;
    std::uint64_t period;
    SlidingExtremePair extremes;  // of the highs and the lows windows
};

// Difference of two high-passes (periods trunc(bandwidth * band_edge) and
// band_edge) over its RMS of the last 100 bars.
struct EhlersUltimateOscillator {
    EhlersUltimateOscillator(std::uint64_t band_edge, double bandwidth);
    double next(double x);

    RingBuffer window;  // oldest first, up to 100 differences
    double sum_squares = 0.0;
    HighPass a;
    HighPass b;
};

// Pearson correlation of the last `length` values with a line rising to
// the newest one; 0.0 while filling and when either variance is not
// positive. sy and syy are summed on the first full bar.
struct CorrelationTrend {
    explicit CorrelationTrend(std::uint64_t length);
    double next(double x);

    RingBuffer window;  // newest first
    std::uint64_t length;
    double sy = 0.0, syy = 0.0;
    bool sums_ready = false;
};

// Centre of gravity: -sum((i + 1) w[i]) / sum(w[i]) over the values held,
// newest first. Built by the weighted average's constructor, whose window
// serves as the front window.
struct Cg {
    explicit Cg(std::uint64_t period) : wma(period) {}
    double next(double x);

    Wma wma;
};

}  // namespace trelvan
