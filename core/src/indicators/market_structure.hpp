// Swing-based market structure: the last confirmed swing high and low, the
// structure's bias (a run of higher highs or of lower lows) and the flip from
// one bias to the other.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace trelvan {

// A confirmed swing: the bar's index since construction and its high (swing
// high) or low (swing low).
struct SwingPoint {
    std::uint64_t bar = 0;
    double price = 0.0;
    bool is_high = false;
};

// A change of structure, reported on the bar whose swing broke it.
struct FlipEvent {
    bool is_bearish = false;
    double price = 0.0;
    std::uint64_t bar = 0;
    std::uint32_t structure_strength = 0;
};

enum class StructureBias : std::uint8_t { Bullish, Bearish };

// The number callers report for a bias: 0 undetermined, 1 bullish, 2 bearish.
inline std::uint32_t structure_bias_code(std::optional<StructureBias> bias) noexcept {
    if (!bias) return 0;
    return *bias == StructureBias::Bullish ? 1u : 2u;
}

// What one step returns.
struct MarketStructureState {
    std::uint64_t swing_depth_used = 0;
    std::uint64_t bar_index = 0;
    std::optional<SwingPoint> last_swing_high;
    std::optional<SwingPoint> last_swing_low;
    std::optional<FlipEvent> current_flip;
    std::optional<StructureBias> bias;
};

// One side of the swing test over the window of the last 2n + 1 bars: the
// newest n + 1 values (the window's centre is the oldest of them) and a
// monotonic queue of the window's non-NaN values, whose front is their
// maximum (highs) or minimum (lows). A numeric centre is a swing unless that
// extreme lies strictly beyond it; a NaN centre always passes. Both stores
// grow with the bars up to their bound, so a huge strength costs nothing
// until bars arrive.
struct SwingWindow {
    SwingWindow(bool is_high, std::uint64_t n);
    // Adds the value of bar `index`; the window then spans bars from
    // `window_start` on.
    void push(std::uint64_t index, double value, std::uint64_t window_start);
    // The swing test on the window's centre (valid once the window is full).
    bool centre_passes() const noexcept;
    double centre() const noexcept { return recent.front(); }

    bool is_high;
    std::uint64_t keep;  // n + 1, saturated
    std::deque<double> recent;
    std::deque<std::pair<std::uint64_t, double>> extremes;
};

struct MarketStructure {
    explicit MarketStructure(std::uint64_t swing_strength);

    MarketStructureState next(double high, double low);
    std::optional<FlipEvent> record_swing(const SwingPoint& candidate);

    SwingWindow highs;
    SwingWindow lows;
    std::optional<SwingPoint> last_swing_high;
    std::optional<SwingPoint> last_swing_low;
    std::uint64_t n;
    std::uint64_t min_separation;  // 2n, saturated
    std::uint64_t window_len;      // 2n + 1, saturated
    std::uint64_t bars_seen = 0;
    std::uint32_t higher_high_count = 0;
    std::uint32_t lower_low_count = 0;
    std::optional<StructureBias> bias;
};

}  // namespace trelvan
