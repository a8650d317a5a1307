// Feature extractors of the cycle toolkit: model inputs built from cycle
// indicators, the price's deviation from its averages over a range of
// lengths, and the one-hot encoding of a regime.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/src/indicators/cycle_oscillators.hpp"
#include "core/src/indicators/griffiths_dominant_cycle.hpp"
#include "core/src/indicators/instantaneous_trendline.hpp"
#include "core/src/indicators/predictors.hpp"
#include "core/src/indicators/trendflex.hpp"
#include "core/src/regimes/regime.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct CyberCycleFeatures {
    double cycle;
    double trigger;
    double cycle_momentum;
    double trigger_signal;
};

// The cyber cycle with its momentum (0.0 whenever the previous cycle is
// exactly 0.0) and the sign of cycle - trigger (+1 for +0.0, -1 for -0.0,
// NaN for NaN).
struct CyberCycleFeatureExtractor {
    explicit CyberCycleFeatureExtractor(std::uint64_t length) : cyber(length) {}
    CyberCycleFeatures next(double x);

    CyberCycle cyber;
    double previous_cycle = 0.0;
};

struct InstantaneousTrendlineFeatures {
    double trend;
    double strength;
};

// The trendline and the distance of the input from it relative to the input
// (|x| at least 1e-08), at most 1.0; NaN when the input or the trend is NaN.
struct InstantaneousTrendlineFeatureExtractor {
    InstantaneousTrendlineFeatures next(double x);

    InstantaneousTrendline trendline;
};

// Trendflex as a feature (its `trendflex` value).
struct TrendflexFeatureExtractor {
    explicit TrendflexFeatureExtractor(std::uint64_t length) : trendflex(length) {}
    double next(double x) { return trendflex.next(x); }

    Trendflex trendflex;
};

// The Griffiths dominant cycle as a feature (its `dominant_cycle` value).
struct GriffithsDominantCycleFeatureExtractor {
    GriffithsDominantCycleFeatureExtractor(std::uint64_t lower, std::uint64_t upper, std::uint64_t length)
        : dominant_cycle(lower, upper, length) {}
    double next(double x) { return dominant_cycle.next(x); }

    GriffithsDominantCycle dominant_cycle;
};

struct HurstFeatures {
    double persistence;
    std::optional<std::int8_t> label;  // absent while the persistence is NaN
};

// The Hurst exponent and its label: -1 below 0.45, +1 above 0.55, 0 in
// between (both bounds included).
struct HurstFeatureExtractor {
    explicit HurstFeatureExtractor(std::uint64_t period) : hurst(period) {}
    HurstFeatures next(double x);
    std::optional<std::int8_t> label_of(double persistence) const noexcept;

    HurstExponent hurst;
    double lower_threshold = 0.45;
    double upper_threshold = 0.55;
};

// x minus its simple average over every length from `min_length` to
// `max_length` (none when `min_length` > `max_length`). The stages share one
// window of the last `max_length` + 1 inputs; each keeps its running sum and
// the number of values it holds, adding the input and, once it holds more
// than its length, subtracting the input that many bars back.
struct CycleTrendAnalytics {
    CycleTrendAnalytics(std::uint64_t min_length, std::uint64_t max_length);
    // One output per length, in increasing length order; the list is reused
    // by the next call.
    const std::vector<double>& next(double x);

    struct Stage {
        double sum = 0.0;
        std::uint64_t held = 0;
    };
    std::uint64_t min_length;
    std::uint64_t max_length;
    RingBuffer window;  // oldest first, up to `max_length` + 1 inputs
    std::vector<Stage> stages;
    std::vector<double> outputs;
};

struct RegimeFeatures {
    std::array<double, 5> vector;
    Regime regime;
};

// One-hot slot: 0 Bull, 1 Bear, 2 High, 3 Low, the smaller of the index and
// 4 for a state regime.
RegimeFeatures regime_to_features(Regime regime) noexcept;

}  // namespace trelvan
