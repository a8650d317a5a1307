/*
 * Feeds each bar's high and low into two swing windows. Once 2n + 1 bars are in, it tests the bar
 * n back as a swing high and as a swing low. Each confirmed swing is compared with the last one on
 * its side: a further extreme adds to that side's run, and one falling short while that run's bias
 * holds flips the bias. Indexes and counters saturate instead of wrapping.
 */
#include "core/src/indicators/market_structure.hpp"

#include <cmath>
#include <limits>

namespace trelvan {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t out;
    // On overflow the maximum is returned, so a huge swing strength gives bounds that never wrap.
    return __builtin_add_overflow(a, b, &out) ? kMaxU64 : out;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

void saturating_increment(std::uint32_t& count) noexcept {
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

}  // namespace

SwingWindow::SwingWindow(bool high, std::uint64_t n) : is_high(high), keep(saturating_add(n, 1)) {}

void SwingWindow::push(std::uint64_t index, double value, std::uint64_t window_start) {
    recent.push_back(value);
    // keep is n + 1, so the front is the value n bars back: the window's centre.
    if (recent.size() > keep) recent.pop_front();
    if (!std::isnan(value)) {
        // A value at least as extreme as an older one outlives it in every
        // later window, so the older one can never be the extreme again.
        if (is_high) {
            while (!extremes.empty() && extremes.back().second <= value) extremes.pop_back();
        } else {
            while (!extremes.empty() && extremes.back().second >= value) extremes.pop_back();
        }
        extremes.emplace_back(index, value);
    }
    while (!extremes.empty() && extremes.front().first < window_start) extremes.pop_front();
}

bool SwingWindow::centre_passes() const noexcept {
    const double c = recent.front();
    if (extremes.empty()) return true;
    const double e = extremes.front().second;
    // Ties pass, and a NaN centre passes because both comparisons with it are false.
    return is_high ? !(e > c) : !(e < c);
}

MarketStructure::MarketStructure(std::uint64_t swing_strength)
    : highs(true, swing_strength == 0 ? 1 : swing_strength),
      lows(false, swing_strength == 0 ? 1 : swing_strength),
      n(swing_strength == 0 ? 1 : swing_strength),
      min_separation(saturating_add(n, n)),
      window_len(saturating_add(min_separation, 1)) {}

MarketStructureState MarketStructure::next(double high, double low) {
    const std::uint64_t index = bars_seen;
    bars_seen = saturating_add(bars_seen, 1);
    // The window holds the last 2n + 1 bars: index - 2n onwards.
    const std::uint64_t window_start = saturating_sub(index, min_separation);
    highs.push(index, high, window_start);
    lows.push(index, low, window_start);

    std::optional<FlipEvent> flip;
    if (bars_seen >= window_len) {
        // The centre's index: with n = 2 and bars_seen = 5, bar 2 is tested, the oldest of the
        // newest three.
        const std::uint64_t bar = saturating_sub(bars_seen, saturating_add(n, 1));
        if (highs.centre_passes()) {
            flip = record_swing(SwingPoint{bar, highs.centre(), true});
        }
        if (lows.centre_passes()) {
            std::optional<FlipEvent> f = record_swing(SwingPoint{bar, lows.centre(), false});
            // When both sides flip on one bar, the low side's flip is the one reported.
            if (f) flip = f;
        }
    }
    return MarketStructureState{n, bars_seen, last_swing_high, last_swing_low, flip, bias};
}

std::optional<FlipEvent> MarketStructure::record_swing(const SwingPoint& candidate) {
    const bool high = candidate.is_high;
    std::optional<SwingPoint>& last = high ? last_swing_high : last_swing_low;
    if (!last) {
        last = candidate;
        return std::nullopt;
    }
    // A swing closer than 2n bars to the last one on its side is ignored and does not replace it.
    if (saturating_sub(candidate.bar, last->bar) < min_separation) return std::nullopt;

    std::uint32_t& same_count = high ? higher_high_count : lower_low_count;
    std::uint32_t& other_count = high ? lower_low_count : higher_high_count;
    const StructureBias same_bias = high ? StructureBias::Bullish : StructureBias::Bearish;
    const StructureBias other_bias = high ? StructureBias::Bearish : StructureBias::Bullish;
    const bool beyond = high ? candidate.price > last->price : candidate.price < last->price;
    const bool short_of = high ? candidate.price < last->price : candidate.price > last->price;

    if (beyond) {
        saturating_increment(same_count);
        if (same_count >= 2) bias = same_bias;
        last = candidate;
        return std::nullopt;
    }
    if (short_of) {
        if (bias == same_bias && same_count >= 2) {
            FlipEvent flip{high, candidate.price, candidate.bar, same_count};
            bias = other_bias;
            // On a flip the last swing is kept and same_count is left as it is; only the opposing
            // run restarts at 1.
            other_count = 1;
            return flip;
        }
        // A swing that falls short without an established bias replaces the last swing but leaves
        // the counts alone; an equal price changes nothing.
        last = candidate;
    }
    return std::nullopt;
}

}  // namespace trelvan
