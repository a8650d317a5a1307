/*
 * Checks the incremental MarketStructure swing tracker bar by bar, first on small hand-built
 * series whose swings and flips can be traced by eye, then against WindowStructure, which rescans
 * each full window of 2n + 1 bars. WindowStructure drives the tracker's own bars_seen,
 * record_swing, last swings and bias, so the two paths differ only in how a swing candidate is
 * found; how a recorded swing turns into a flip or a bias is the same code on both sides. States
 * from either path are compared through same_swing, which counts two NaN prices as equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core/src/indicators/market_structure.hpp"

using namespace trelvan;

namespace {

struct Bar {
    double high;
    double low;
};

// Builds a fresh tracker for each call, so each test starts from zero bars seen, and returns one
// state per input bar in order.
std::vector<MarketStructureState> run_bars(std::uint64_t strength, const std::vector<Bar>& bars) {
    MarketStructure ms(strength);
    std::vector<MarketStructureState> out;
    for (const Bar& b : bars) out.push_back(ms.next(b.high, b.low));
    return out;
}

// Peaks: odd bars carry the given highs, even bars sit at 1; lows are highs - 1.
std::vector<Bar> peaks(const std::vector<double>& tops) {
    std::vector<Bar> bars;
    for (double t : tops) {
        // The low of 0 on each valley bar sits below every peak's low of t - 1 when the tops are
        // above 1, so the valleys also become swing lows.
        bars.push_back({1.0, 0.0});
        bars.push_back({t, t - 1.0});
    }
    // The closing valley lets the last peak be confirmed with strength 1, which needs one bar
    // after it.
    bars.push_back({1.0, 0.0});
    return bars;
}

bool same_swing(const std::optional<SwingPoint>& a, const std::optional<SwingPoint>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // NaN never equals itself, so two NaN swing prices (NaN highs are recorded as swings) would
    // otherwise compare unequal.
    const bool price_eq = a->price == b->price || (std::isnan(a->price) && std::isnan(b->price));
    return a->bar == b->bar && price_eq && a->is_high == b->is_high;
}

// The swing test written over the whole window of 2n + 1 values.
struct WindowStructure {
    explicit WindowStructure(std::uint64_t strength) : ms(strength) {}
    // A bar is a swing high when no value in its window is greater, so ties pass; because every
    // comparison with NaN is false, a NaN centre and NaN neighbours both pass too.
    MarketStructureState next(double high, double low) {
        highs.push_back(high);
        lows.push_back(low);
        ms.bars_seen += 1;
        const std::uint64_t n = ms.n;
        std::optional<FlipEvent> flip;
        // Nothing can be confirmed until 2n + 1 bars are stored, because the candidate needs n
        // bars on each side.
        if (highs.size() >= 2 * n + 1) {
            // The window is the last 2n + 1 stored values, and its centre first + n lies n bars
            // before the newest.
            const std::size_t first = highs.size() - (2 * n + 1);
            const double ch = highs[first + n];
            const double cl = lows[first + n];
            bool high_ok = true;
            bool low_ok = true;
            for (std::size_t k = first; k < highs.size(); ++k) {
                high_ok = high_ok && !(highs[k] > ch);
                low_ok = low_ok && !(lows[k] < cl);
            }
            // This is the zero-based index of the centre. With n = 1 after 3 bars: 3 - 2 = 1, the
            // middle bar.
            const std::uint64_t bar = ms.bars_seen - (n + 1);
            if (high_ok) flip = ms.record_swing({bar, ch, true});
            // The low is recorded after the high, so when both produce a flip on the same bar, the
            // low's flip is the one returned.
            if (low_ok) {
                auto f = ms.record_swing({bar, cl, false});
                if (f) flip = f;
            }
        }
        // The fields follow the state's aggregate order: depth used, 1-based bar count, last high,
        // last low, this bar's flip and bias.
        return {n, ms.bars_seen, ms.last_swing_high, ms.last_swing_low, flip, ms.bias};
    }
    MarketStructure ms;
    std::vector<double> highs;
    std::vector<double> lows;
};

}  // namespace

TEST(MarketStructure, StrengthZeroActsAsOne) {
    std::vector<Bar> bars;
    std::mt19937_64 rng(3);
    std::normal_distribution<double> d(0.0, 1.0);
    double p = 100.0;
    for (int i = 0; i < 300; ++i) {
        p += d(rng);
        bars.push_back({p + 0.5, p - 0.5});
    }
    // Strength 0 is expected to report depth 1 and to match strength 1 on every field of every one
    // of the 300 random-walk bars.
    const auto a = run_bars(0, bars);
    const auto b = run_bars(1, bars);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(a[i].swing_depth_used, 1u);
        EXPECT_TRUE(same_swing(a[i].last_swing_high, b[i].last_swing_high));
        EXPECT_TRUE(same_swing(a[i].last_swing_low, b[i].last_swing_low));
        EXPECT_EQ(a[i].current_flip.has_value(), b[i].current_flip.has_value());
        EXPECT_EQ(a[i].bias, b[i].bias);
    }
}

TEST(MarketStructure, NothingDuringTheFirstTwoNBars) {
    const std::vector<Bar> bars{{5, 4}, {1, 0}, {9, 8}, {1, 0}, {7, 6}, {2, 1}};
    // With n = 3 a swing needs 7 bars, so none of these 6 bars may set a swing, flip or bias,
    // while bar_index still counts 1 to 6.
    const auto out = run_bars(3, bars);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(out[i].bar_index, i + 1);
        EXPECT_EQ(out[i].swing_depth_used, 3u);
        EXPECT_FALSE(out[i].last_swing_high || out[i].last_swing_low || out[i].current_flip || out[i].bias);
    }
}

TEST(MarketStructure, ThirdBarConfirmsTheMiddleHigh) {
    const auto out = run_bars(1, {{1, 0}, {3, 1}, {2, 0}});
    EXPECT_EQ(out[2].bar_index, 3u);
    ASSERT_TRUE(out[2].last_swing_high);
    EXPECT_EQ(out[2].last_swing_high->bar, 1u);
    EXPECT_EQ(out[2].last_swing_high->price, 3.0);
    EXPECT_TRUE(out[2].last_swing_high->is_high);
    EXPECT_FALSE(out[1].last_swing_high);
}

TEST(MarketStructure, FlatSeriesKeepsTheFirstSwings) {
    // With n = 2 the first full window ends at bar 4 and centres on bar 2. Ties count, so bar 2 is
    // both a swing high and a swing low, and the equal swings after it are expected to leave bar 2
    // in place with no flip or bias.
    const auto out = run_bars(2, std::vector<Bar>(30, Bar{1.0, 0.0}));
    const auto& last = out.back();
    ASSERT_TRUE(last.last_swing_high && last.last_swing_low);
    EXPECT_EQ(last.last_swing_high->bar, 2u);
    EXPECT_EQ(last.last_swing_low->bar, 2u);
    EXPECT_FALSE(last.bias);
    for (const auto& s : out) EXPECT_FALSE(s.current_flip);
}

TEST(MarketStructure, SwingTooCloseIsIgnoredEvenWhenHigher) {
    // The 9 at bar 5 is only 3 bars after the swing at bar 2, and the test expects it to be
    // dropped, leaving 5 at bar 2.
    const auto out = run_bars(2, {{0, -1}, {0, -1}, {5, 4}, {0, -1}, {0, -1}, {9, 8}, {0, -1}, {0, -1}, {0, -1}});
    ASSERT_TRUE(out.back().last_swing_high);
    EXPECT_EQ(out.back().last_swing_high->bar, 2u);
    EXPECT_EQ(out.back().last_swing_high->price, 5.0);
}

TEST(MarketStructure, NaNFirstSwingFreezesItsSide) {
    // The NaN high at bar 1 passes its window because no neighbour compares greater, and the test
    // expects it to stay the last swing high, with no bias, despite the rising peaks 5, 9 and 12
    // after it.
    const auto out = run_bars(1, {{1, 0}, {NAN, 0.5}, {1, 0}, {5, 4}, {1, 0}, {9, 8}, {1, 0}, {12, 11}, {1, 0}});
    for (std::size_t i = 2; i < out.size(); ++i) {
        ASSERT_TRUE(out[i].last_swing_high);
        EXPECT_EQ(out[i].last_swing_high->bar, 1u);
        EXPECT_TRUE(std::isnan(out[i].last_swing_high->price));
    }
    EXPECT_FALSE(out.back().bias);
}

TEST(MarketStructure, BearishFlipCarriesTheBreakingHighAndItsStrength) {
    // Higher highs 6, 7, 8 after 5, then the lower high 7.5 at bar 9.
    const auto out = run_bars(1, peaks({5, 6, 7, 8, 7.5}));
    // Bar 8 confirms the 8 at bar 7, the third higher high, which is expected to make the bias
    // bullish before any flip.
    EXPECT_EQ(out[8].bias, StructureBias::Bullish);
    const auto& s = out[10];
    ASSERT_TRUE(s.current_flip);
    EXPECT_TRUE(s.current_flip->is_bearish);
    EXPECT_EQ(s.current_flip->price, 7.5);
    EXPECT_EQ(s.current_flip->bar, 9u);
    // The expected strength 3 matches the three higher highs 6, 7 and 8 that came before the
    // break.
    EXPECT_EQ(s.current_flip->structure_strength, 3u);
    EXPECT_EQ(s.bias, StructureBias::Bearish);
    EXPECT_EQ(structure_bias_code(s.bias), 2u);
    ASSERT_TRUE(s.last_swing_high);
    // The lower high that flips the bias is expected not to replace the last swing high, which
    // stays 8 at bar 7.
    EXPECT_EQ(s.last_swing_high->price, 8.0);
    EXPECT_EQ(s.last_swing_high->bar, 7u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_FALSE(out[i].current_flip);
}

TEST(MarketStructure, HigherHighAfterAFlipTurnsBullishWithoutAFlip) {
    // Tops 5, 6, 7 then 6.5 flip at out[8]; the 9 at bar 9 then restores a bullish bias at out[10]
    // without counting as a flip.
    const auto out = run_bars(1, peaks({5, 6, 7, 6.5, 9}));
    EXPECT_TRUE(out[8].current_flip);
    EXPECT_EQ(out[10].bias, StructureBias::Bullish);
    EXPECT_FALSE(out[10].current_flip);
    EXPECT_EQ(structure_bias_code(out[10].bias), 1u);
}

TEST(MarketStructure, BullishFlipFromLowerLows) {
    // Troughs 5, 4, 3 (two lower lows), then the higher low 3.5.
    std::vector<Bar> bars;
    for (double t : {5.0, 4.0, 3.0, 3.5}) {
        bars.push_back({10.0, 9.0});
        bars.push_back({t + 1.0, t});
    }
    bars.push_back({10.0, 9.0});
    const auto out = run_bars(1, bars);
    const auto& s = out.back();
    ASSERT_TRUE(s.current_flip);
    EXPECT_FALSE(s.current_flip->is_bearish);
    EXPECT_EQ(s.current_flip->price, 3.5);
    // The expected strength 2 matches the two lower lows, 4 and 3, after the first trough at 5.
    EXPECT_EQ(s.current_flip->structure_strength, 2u);
    EXPECT_EQ(s.bias, StructureBias::Bullish);
    EXPECT_EQ(s.last_swing_low->price, 3.0);
}

TEST(MarketStructure, MatchesTheWholeWindowTest) {
    // Rounding prices to whole numbers makes equal highs and lows frequent, which tests the tie
    // rule. About 3% NaN on each side tests the NaN rules, and each strength is seeded with its
    // own value.
    for (std::uint64_t strength : {1u, 2u, 3u, 5u}) {
        std::mt19937_64 rng(strength);
        std::normal_distribution<double> d(0.0, 1.0);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        MarketStructure fast(strength);
        WindowStructure slow(strength);
        double p = 50.0;
        for (int i = 0; i < 4000; ++i) {
            p += d(rng);
            double hi = std::round(p + u(rng));
            double lo = std::round(p - u(rng));
            if (u(rng) < 0.03) hi = NAN;
            if (u(rng) < 0.03) lo = NAN;
            const auto a = fast.next(hi, lo);
            const auto b = slow.next(hi, lo);
            ASSERT_TRUE(same_swing(a.last_swing_high, b.last_swing_high)) << i;
            ASSERT_TRUE(same_swing(a.last_swing_low, b.last_swing_low)) << i;
            ASSERT_EQ(a.current_flip.has_value(), b.current_flip.has_value()) << i;
            if (a.current_flip) {
                EXPECT_EQ(a.current_flip->bar, b.current_flip->bar);
                EXPECT_EQ(a.current_flip->is_bearish, b.current_flip->is_bearish);
                EXPECT_EQ(a.current_flip->structure_strength, b.current_flip->structure_strength);
            }
            ASSERT_EQ(a.bias, b.bias) << i;
        }
    }
}

TEST(MarketStructure, HugeStrengthsConstructAndStep) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (std::uint64_t strength : {std::uint64_t{1} << 62, std::uint64_t{1} << 63, max}) {
        MarketStructure ms(strength);
        // The expected min_separation is twice the strength, so 2^62 gives 2^63, while 2^63 and
        // the maximum both clamp at the uint64 maximum.
        EXPECT_EQ(ms.min_separation, strength == (std::uint64_t{1} << 62) ? (std::uint64_t{1} << 63) : max);
        MarketStructureState s;
        // 1000 bars never fill a window of 2n + 1 bars at these strengths, so the tracker should
        // only count bars and record no swing or bias.
        for (int i = 0; i < 1000; ++i) s = ms.next(i % 7, i % 5 - 10.0);
        EXPECT_EQ(s.swing_depth_used, strength);
        EXPECT_EQ(s.bar_index, 1000u);
        EXPECT_FALSE(s.last_swing_high || s.last_swing_low || s.bias);
    }
}
