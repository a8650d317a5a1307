/*
 * Turns cycle indicators into model features, and computes in one pass per bar the price's
 * deviation from its simple average at each length in a range. Each extractor wraps one indicator
 * and adds derived values. The cycle trend keeps a running sum per length against one shared
 * window of recent inputs. The regime encoding holds no state.
 */
#include "core/src/indicators/feature_extractors.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/sizes.hpp"

namespace trelvan {

CyberCycleFeatures CyberCycleFeatureExtractor::next(double x) {
    const CyberCycleOutput c = cyber.next(x);
    // A previous cycle of exactly zero, as on the first bar, gives momentum 0.0 rather than the
    // whole cycle.
    const double momentum = previous_cycle == 0.0 ? 0.0 : c.cycle - previous_cycle;
    previous_cycle = c.cycle;
    const double d = c.cycle - c.trigger;
    const double signal = std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : std::copysign(1.0, d);
    return {c.cycle, c.trigger, momentum, signal};
}

InstantaneousTrendlineFeatures InstantaneousTrendlineFeatureExtractor::next(double x) {
    const double trend = trendline.next(x);
    if (std::isnan(x) || std::isnan(trend)) {
        return {trend, std::numeric_limits<double>::quiet_NaN()};
    }
    // A NaN ratio (both infinite) is passed over by the bound: 1.0.
    const double strength = std::fmin(std::fabs(x - trend) / std::fmax(std::fabs(x), 1e-08), 1.0);
    return {trend, strength};
}

std::optional<std::int8_t> HurstFeatureExtractor::label_of(double persistence) const noexcept {
    if (std::isnan(persistence)) return std::nullopt;
    // NaN fails both comparisons and would otherwise get label 0, so it is handled first.
    if (persistence < lower_threshold) return std::int8_t{-1};
    if (persistence > upper_threshold) return std::int8_t{1};
    return std::int8_t{0};
}

HurstFeatures HurstFeatureExtractor::next(double x) {
    const double persistence = hurst.next(x);
    return {persistence, label_of(persistence)};
}

namespace {

std::uint64_t stage_count(std::uint64_t min_length, std::uint64_t max_length) {
    if (min_length > max_length) return 0;
    // Lengths are counted inclusively, so 5 to 8 gives 4 stages.
    return size_sum(max_length - min_length, 1);
}

}  // namespace

// With no stages, the window is given size 0 and next returns the empty list at once.
CycleTrendAnalytics::CycleTrendAnalytics(std::uint64_t min_length_, std::uint64_t max_length_)
    : min_length(min_length_),
      max_length(max_length_),
      window(stage_count(min_length_, max_length_) == 0 ? 0 : size_sum(max_length_, 1)) {
    // One stage and one output per length, all updated on every bar.
    const std::uint64_t count = per_bar_count(stage_count(min_length_, max_length_));
    stages.resize(static_cast<std::size_t>(count));
    outputs.resize(static_cast<std::size_t>(count));
}

const std::vector<double>& CycleTrendAnalytics::next(double x) {
    if (stages.empty()) return outputs;
    window.push(x);
    // max_length + 1 inputs let the longest stage reach back max_length bars from the newest.
    if (window.len() > max_length + 1) window.pop();
    const std::uint64_t newest = window.len() - 1;
    std::uint64_t p = min_length;
    for (std::size_t k = 0; k < stages.size(); ++k, ++p) {
        Stage& s = stages[k];
        s.sum += x;
        ++s.held;
        if (s.held > p) {
            // The stage held p values before this bar, so it has seen more
            // than p bars and the input p bars back is in the window.
            s.sum -= window.at(newest - p);
            --s.held;
        }
        // held was just increased and is at least 1, so the division is never by zero.
        outputs[k] = x - s.sum / static_cast<double>(s.held);
    }
    return outputs;
}

RegimeFeatures regime_to_features(Regime regime) noexcept {
    RegimeFeatures f{{0.0, 0.0, 0.0, 0.0, 0.0}, regime};
    // For the other regimes the tag's numeric value is the slot, in the order Bull, Bear, High,
    // Low.
    std::size_t slot = regime.tag;
    if (regime.tag == Regime::State) slot = regime.index < 4 ? regime.index : 4;
    // Any tag value above 4 is also put in slot 4, so the write stays inside the five-slot array.
    if (slot > 4) slot = 4;
    f.vector[slot] = 1.0;
    return f;
}

}  // namespace trelvan
