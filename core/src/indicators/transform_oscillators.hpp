// Oscillators that transform a filtered series into a bounded or normalised
// signal: Fisher transforms, AM and FM demodulators, RMS-normalised loops and
// pairs, the synthetic sine oscillator, the continuation and reversion
// indices and the precision trend.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/generalized_laguerre.hpp"
#include "core/src/indicators/hann.hpp"
#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// 0.5 ln((1 + x) / (1 - x)) with x held in [-0.999, 0.999] (NaN stays NaN).
double fisher_transform(double x) noexcept;

struct Fisher {
    double next(double x) const noexcept { return fisher_transform(x); }
};

struct InverseFisher {
    double next(double x) const noexcept;
};

// Fisher transform of the three-bar average of a high-pass normalised to
// [-1, 1] over its last norm_len values; 0.0 until norm_len values are held.
struct FisherHighPass {
    FisherHighPass(std::uint64_t hp_len, std::uint64_t norm_len_) : window(norm_len_), hp(hp_len), norm_len(norm_len_) {}
    double next(double x);

    RingBuffer window;  // newest first
    HighPass hp;
    std::uint64_t norm_len;
    double v1 = 0.0, v2 = 0.0;
};

// Running average over avg_len bars of the largest bar body of the last
// highest_len bars.
struct AmDetector {
    AmDetector(std::uint64_t highest_len_, std::uint64_t avg_len)
        : bodies(highest_len_), envelope(avg_len), highest_len(highest_len_) {}
    double next(double close, double open);

    RingBuffer bodies;  // newest first
    Sma envelope;
    std::uint64_t highest_len;
};

// Super-smoothed, clipped ten-fold bar body; the first two bars return the
// body itself.
struct FmDemodulator {
    explicit FmDemodulator(std::uint64_t period);
    double next(double close, double open);

    double y1 = 0.0, y2 = 0.0;
    std::uint64_t period;
    double c1, c2, c3;
    double previous_hl = 0.0;
    std::uint64_t count = 0;
};

// One channel of EhlersLoops: high-pass, then super smoother, normalised by
// the RMS of the smoothed values; 0.0 for the first two bars.
struct LoopChannel {
    LoopChannel(std::uint64_t lp_period, std::uint64_t hp_period);
    double next(double x);

    double x1 = 0.0, x2 = 0.0, hp1 = 0.0, hp2 = 0.0, ss1 = 0.0, ss2 = 0.0;
    StageCoefficients high;
    StageCoefficients smooth;
    double factor = 0.0242;
    double mean_square = 0.0;
    std::uint64_t count = 0;
};

struct EhlersLoopsOutput {
    double price_rms, vol_rms;
};

struct EhlersLoops {
    EhlersLoops(std::uint64_t lp_period, std::uint64_t hp_period)
        : price(lp_period, hp_period), volume(lp_period, hp_period) {}
    EhlersLoopsOutput next(double price_value, double volume_value);

    LoopChannel price;
    LoopChannel volume;
};

struct PairsRotationOutput {
    double ratio, angle;
};

// Two inputs, each high-passed and super-smoothed, normalised by their RMS.
struct PairsRotation {
    PairsRotation(std::uint64_t hp_len, std::uint64_t lp_len)
        : hp_a(hp_len), ss_a(lp_len), hp_b(hp_len), ss_b(lp_len) {}
    PairsRotationOutput next(double close, double open);

    HighPass hp_a;
    SuperSmoother ss_a;
    HighPass hp_b;
    SuperSmoother ss_b;
    double ms_a = 0.0, ms_b = 0.0;
    std::uint64_t count = 0;
};

// Sine of a phase advanced by a measured cycle period and reset at turns of
// a trend filter.
struct SyntheticOscillator {
    SyntheticOscillator(std::uint64_t lower_bound, std::uint64_t upper_bound);
    double next(double x);

    // floor(sqrt(lower x upper)) with the product taken in doubles.
    static std::uint64_t trend_period(std::uint64_t lower_bound, std::uint64_t upper_bound) noexcept;

    Hann hann;
    Sma lp_squares;  // last 100 squared normalised low-pass values
    Sma q_squares;   // last 100 squared quadrature values
    HighPass hp_upper;
    SuperSmoother ss_lower;
    double previous_i = 0.0;
    double previous_q = 0.0;
    double period;
    HighPass hp_trend;
    UltimateSmoother us_trend;
    double previous_trend = 0.0;
    double phase = 0.0;
    double previous_result = 0.0;
    double lower;
    double upper;
};

// tanh of the distance between an ultimate smoother and a generalized
// Laguerre filter, relative to its mean over `length` bars.
struct ContinuationIndex {
    ContinuationIndex(double gamma, std::uint64_t order, std::uint64_t length)
        : deviations(length), smoother(length / 2), laguerre(length, gamma, order) {}
    double next(double x);

    Sma deviations;
    UltimateSmoother smoother;
    GeneralizedLaguerre laguerre;
};

struct TrendRocOutput {
    double trend, roc;
};

// Sum of changes over sum of absolute changes across `period` bars, smoothed
// by super smoothers of periods 8 (trend) and 4 (roc).
struct ReversionIndex {
    explicit ReversionIndex(std::uint64_t period) : changes(period), abs_changes(period), ss8(8), ss4(4) {}
    TrendRocOutput next(double x);

    std::optional<double> previous;
    Sma changes;
    Sma abs_changes;
    SuperSmoother ss8;
    SuperSmoother ss4;
};

// Difference of two high-passes and its scaled rate of change.
struct PrecisionTrend {
    PrecisionTrend(std::uint64_t length1, std::uint64_t length2)
        : hp1(length1), hp2(length2), length2(static_cast<double>(length2)) {}
    TrendRocOutput next(double x);

    HighPass hp1;
    HighPass hp2;
    double previous_trend = 0.0;
    double length2;
};

}  // namespace trelvan
