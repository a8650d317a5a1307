/*
 * Tests GeometricPatternScanner on short hand-built bar lists and on seeded random series. Most
 * tests feed bars through next and read the reported flag, head-and-shoulders and market-structure
 * results. Other tests drive the stages one at a time, calling step_bars, offer_pole (on the
 * pole's last bar), form_flags and update_flags in that order each bar, so a pole can be offered
 * without a pole search. Two randomized tests compare every bar's output with LiteralFlagScanner,
 * which works through the same flag rules step by step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core/src/indicators/geometric_patterns.hpp"
#include "core/tests/literal_flag_search.hpp"

using namespace trelvan;
using trelvan::testing::LiteralFlagScanner;

namespace {

// One input bar; the scanner takes only a high and a low, so no open or close is kept.
struct Bar {
    double high;
    double low;
};

// Each call uses a new scanner and returns one result per bar, so an output's index is its bar
// index.
std::vector<GeometricNext> scan(const std::vector<Bar>& bars, std::uint64_t strength = 2) {
    GeometricPatternScanner s(strength);
    std::vector<GeometricNext> out;
    for (const Bar& b : bars) out.push_back(s.next(b.high, b.low));
    return out;
}

// Keeps only the bars that reported a flag, so the size counts the reports.
std::vector<FlagPattern> flags_of(const std::vector<GeometricNext>& out) {
    std::vector<FlagPattern> f;
    for (const auto& g : out) {
        if (g.flag) f.push_back(*g.flag);
    }
    return f;
}

// A bull pole over bars 0..2 (bottom 9, top 20), then a drift of lower highs.
std::vector<Bar> bull_pole_and_drift(int drift_bars) {
    // Bar 0's low of 9 and bar 2's high of 20 bound the pole. Drift bar k has high 19 - 0.2k and
    // low 18.5 - 0.2k, so k = 2 gives (18.6, 18.1), each bar lower than the one before.
    std::vector<Bar> bars{{10, 9}, {15, 10}, {20, 15}};
    for (int k = 0; k < drift_bars; ++k) bars.push_back({19.0 - 0.2 * k, 18.5 - 0.2 * k});
    return bars;
}

bool same_double(double a, double b) {
    // Stricter than ==: NaN matches NaN, and +0 does not match -0.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// ASSERTs stop at the first mismatch, and callers check HasFatalFailure to end the whole loop.
// Optional fields are read only after their has_value flags match.
void expect_same(const GeometricNext& a, const GeometricNext& b, std::size_t bar) {
    ASSERT_EQ(a.flag.has_value(), b.flag.has_value()) << "bar " << bar;
    if (a.flag) {
        const FlagPattern& x = *a.flag;
        const FlagPattern& y = *b.flag;
        ASSERT_EQ(x.id, y.id) << bar;
        ASSERT_EQ(x.is_bull, y.is_bull) << bar;
        ASSERT_EQ(x.pole_start_bar, y.pole_start_bar) << bar;
        ASSERT_EQ(x.pole_end_bar, y.pole_end_bar) << bar;
        ASSERT_EQ(x.flag_start_bar, y.flag_start_bar) << bar;
        ASSERT_EQ(x.flag_end_bar, y.flag_end_bar) << bar;
        ASSERT_TRUE(same_double(x.pole_length, y.pole_length)) << bar;
        ASSERT_TRUE(same_double(x.pole_length_atr, y.pole_length_atr)) << bar;
        ASSERT_EQ(x.breakout_confirmed, y.breakout_confirmed) << bar;
        ASSERT_TRUE(same_double(x.breakout_price, y.breakout_price)) << bar;
    }
    // Only these five head-and-shoulders fields are compared.
    ASSERT_EQ(a.hs.has_value(), b.hs.has_value()) << "bar " << bar;
    if (a.hs) {
        ASSERT_EQ(a.hs->id, b.hs->id);
        ASSERT_EQ(a.hs->is_bearish, b.hs->is_bearish);
        ASSERT_TRUE(same_double(a.hs->height, b.hs->height));
        ASSERT_TRUE(same_double(a.hs->height_atr, b.hs->height_atr));
        ASSERT_TRUE(same_double(a.hs->score, b.hs->score));
    }
    // Only the bar index and bias of the market structure are compared.
    ASSERT_EQ(a.market_structure.bar_index, b.market_structure.bar_index);
    ASSERT_EQ(a.market_structure.bias, b.market_structure.bias);
}

}  // namespace

TEST(GeometricPatterns, RangeAverageCountsTheGap) {
    // The 10 from the reference of 100 up to the high of 110 outweighs the bar's own range of 2.
    EXPECT_EQ(scanner_true_range(110, 108, 100), 10.0);
    GeometricPatternScanner s(2);
    s.next(101, 99);
    EXPECT_EQ(s.atr, 2.0);  // the first bar's own range
    s.next(110, 108);
    // 10 is the second bar's high of 110 less 100, the midpoint of the first bar (101, 99),
    // averaged with the first range of 2.
    EXPECT_EQ(s.atr, 6.0);  // (2 + 10) / 2
    // The NaN high drops out and the distance from the low of 1.0 to the reference 0.0 remains.
    EXPECT_EQ(scanner_true_range(NAN, 1.0, 0.0), 1.0);
    // A NaN range gives 1e-8 rather than a NaN average.
    EXPECT_EQ(scanner_atr_step(5.0, NAN, 20, 14), 1e-8);
}

TEST(GeometricPatterns, FewerThanThreeBarsCarryOnlyTheStructure) {
    const auto out = scan({{10, 9}, {15, 10}});
    for (const auto& g : out) EXPECT_FALSE(g.flag || g.hs);
}

// With drift 2 the breakout bar is bar 5, before a flag can exist, so nothing is reported. With
// drift 3 or 4 the flag forms and breaks out on one bar.
TEST(GeometricPatterns, FlagFormsNoEarlierThanFourBarsAfterThePole) {
    // The breakout bar (21, 20) after k drift bars: the pole ends at bar 2, so
    // a flag can exist from bar 6 on; it forms and breaks out on that bar.
    struct Case {
        int drift;
        bool reported;
    };
    for (const Case c : {Case{2, false}, Case{3, true}, Case{4, true}}) {
        auto bars = bull_pole_and_drift(c.drift);
        bars.push_back({21, 20});
        const auto f = flags_of(scan(bars));
        ASSERT_EQ(f.size(), c.reported ? 1u : 0u) << c.drift;
        if (!c.reported) continue;
        EXPECT_EQ(f[0].id, 1u);
        EXPECT_TRUE(f[0].is_bull);
        EXPECT_EQ(f[0].pole_start_bar, 0u);
        EXPECT_EQ(f[0].pole_end_bar, 2u);
        EXPECT_EQ(f[0].flag_start_bar, 3u);
        // The breakout sits at index drift + 3, so flag_end_bar is one past it.
        EXPECT_EQ(f[0].flag_end_bar, static_cast<std::uint64_t>(c.drift + 4));
        // 20 - 9.
        EXPECT_EQ(f[0].pole_length, 11.0);
        // The breakout bar's midpoint, (21 + 20) / 2.
        EXPECT_EQ(f[0].breakout_price, 20.5);
        EXPECT_TRUE(f[0].breakout_confirmed);
    }
}

TEST(GeometricPatterns, FlagEndBarIsTheBarCount) {
    auto bars = bull_pole_and_drift(17);
    bars.push_back({21, 20});  // bar 20
    const auto out = scan(bars);
    ASSERT_TRUE(out[20].flag);
    // The breakout at index 20 gives 21, the count of bars seen.
    EXPECT_EQ(out[20].flag->flag_end_bar, 21u);
}

TEST(GeometricPatterns, PoleOfHeightZeroNeverForms) {
    // The pole over bars 0..2 is offered directly: with a top of 7 it forms;
    // with its last high equal to its first low (4) it never does.
    GeometricPatternScanner s(2);
    // Bar 2's high of 7 against bar 0's low of 4 gives a pole of height 3.
    const std::vector<Bar> bars{{5, 4}, {6, 5}, {7, 5}, {6.5, 6}, {6.4, 6}, {6.3, 6}, {6.2, 6}, {9, 8}};
    std::optional<FlagPattern> seen;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        s.step_bars(bars[i].high, bars[i].low);
        if (i == 2) s.offer_pole(PoleCandidate{0, 2, true, 100.0});
        s.form_flags();
        auto f = s.update_flags();
        if (f) seen = f;
    }
    ASSERT_TRUE(seen);

    GeometricPatternScanner z(2);
    // Bar 2's high of 4 equals bar 0's low of 4, so the pole's height is zero.
    const std::vector<Bar> flat{{5, 4}, {6, 5}, {4, 3}, {4, 3.5}, {4, 3.5}, {4, 3.5}, {4, 3.5}, {9, 8}};
    for (std::size_t i = 0; i < flat.size(); ++i) {
        z.step_bars(flat[i].high, flat[i].low);
        if (i == 2) z.offer_pole(PoleCandidate{0, 2, true, 100.0});  // top 4 - bottom 4 = 0
        z.form_flags();
        // On every bar there is neither a report nor an active flag, so the flag never even forms.
        EXPECT_FALSE(z.update_flags());
        EXPECT_TRUE(z.active_flags.empty());
    }
}

TEST(GeometricPatterns, RetracementLimitIsInclusive) {
    // Pole bottom 0, top 100; one flag bar reaches down to `dip`, on the
    // formation bar (formation) or after it (update).
    struct Case {
        double dip;
        int dip_bar;
        bool reported;
    };
    // A dip to 38.2 is a retracement of exactly 61.8 of the 100 pole and is kept; 38.1 is 61.9 and
    // is dropped. Bar 4 lies in the span checked when the flag forms, and bar 7 is checked only by
    // later updates.
    const Case cases[] = {{38.2, 4, true}, {38.1, 4, false}, {38.2, 7, true}, {38.1, 7, false}};
    for (const Case& c : cases) {
        std::vector<Bar> bars{{10, 0}, {60, 10}, {100, 60}, {90, 80}, {85, 80}, {84, 80}, {83, 80}, {82, 80}, {101, 95}};
        // Only the low of the dip bar changes; its high stays as listed.
        bars[static_cast<std::size_t>(c.dip_bar)].low = c.dip;
        const auto f = flags_of(scan(bars));
        ASSERT_EQ(f.size(), c.reported ? 1u : 0u) << c.dip << " at " << c.dip_bar;
        if (c.reported) {
            EXPECT_EQ(f[0].pole_length, 100.0);
        }
    }
    // In doubles, the helper's result for 38.2 does not exceed 61.8, which is what lets equality
    // pass.
    EXPECT_FALSE(flag_retracement_pct(true, 100, 0, 38.2, 100) > 61.8);
    EXPECT_TRUE(flag_retracement_pct(true, 100, 0, 38.1, 100) > 61.8);
}

TEST(GeometricPatterns, BreakoutIsTestedBeforeThePullback) {
    auto bars = bull_pole_and_drift(5);
    // A bar that breaks above the top and also plunges far below the pullback limit still reports
    // the breakout.
    bars.push_back({21, 1});  // above the top and far below the allowed pullback
    const auto f = flags_of(scan(bars));
    ASSERT_EQ(f.size(), 1u);
    // The midpoint of (21, 1).
    EXPECT_EQ(f[0].breakout_price, 11.0);
}

TEST(GeometricPatterns, TwoBreakoutsOnOneBarTakeTwoIds) {
    GeometricPatternScanner s(2);
    for (const Bar& b : bull_pole_and_drift(5)) s.next(b.high, b.low);
    // Setups formed during warm-up are cleared, so only the two injected below can break out.
    s.active_flags.clear();
    const std::uint32_t first_id = s.next_id;
    FlagSetup a{0, 2, 3, 7, 20.0, 9.0, 11.0, 17.6, 5, 0, true};
    FlagSetup b{1, 3, 4, 7, 19.0, 10.0, 9.0, 17.6, 4, 0, true};
    s.active_flags = {a, b};
    // Both setups' tops lie below 25, so both break out on this bar.
    const GeometricNext g = s.next(25, 24);
    ASSERT_TRUE(g.flag);
    // Only the later setup in active_flags is reported, yet both take ids, as next_id rises by
    // two.
    EXPECT_EQ(g.flag->id, first_id + 1);
    EXPECT_EQ(g.flag->pole_start_bar, 1u);
    EXPECT_EQ(s.next_id, first_id + 2);
    EXPECT_TRUE(s.active_flags.empty());
    // Both poles are marked consumed, so neither can be used again.
    EXPECT_EQ(s.consumed_poles.count({0, 2}), 1u);
    EXPECT_EQ(s.consumed_poles.count({1, 3}), 1u);
}

TEST(GeometricPatterns, BearFlagFormsAndBreaksDown) {
    // A bear pole over bars 0..2 (top 20 at bar 0, bottom 9 at bar 2), a
    // drift of higher lows, then a break below the bottom.
    const std::vector<Bar> bars{{20, 15}, {15, 10}, {10, 9},  {10.5, 10}, {10.7, 10.2},
                                {10.9, 10.4}, {11.1, 10.6}, {11, 10.5}, {9, 8}};
    GeometricPatternScanner s(2);
    std::vector<std::optional<FlagPattern>> seen;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        s.step_bars(bars[i].high, bars[i].low);
        if (i == 2) s.offer_pole(PoleCandidate{0, 2, false, 100.0});
        s.form_flags();
        if (i == 6) {
            ASSERT_EQ(s.active_flags.size(), 1u);
            const FlagSetup& f = s.active_flags[0];
            EXPECT_FALSE(f.is_bull);
            EXPECT_EQ(f.pole_top, 20.0);
            EXPECT_EQ(f.pole_bottom, 9.0);
            // The highest high among drift bars 3..6.
            EXPECT_EQ(f.flag_extreme, 11.1);
            // pairs 4..6 at formation: higher lows 3, lower highs 0
            EXPECT_EQ(f.counter_steps, 3);
            EXPECT_EQ(f.trend_steps, 0);
        }
        seen.push_back(s.update_flags());
        if (i == 6) {
            // Updating on the formation bar counts the last higher low a second time, so 3 becomes
            // 4.
            EXPECT_EQ(s.active_flags[0].counter_steps, 4);  // the formation pair counted twice
        }
    }
    // Every bar but the breakout bar reports nothing.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_FALSE(seen[i]) << i;
    ASSERT_TRUE(seen.back());
    EXPECT_FALSE(seen.back()->is_bull);
    // The breakout bar's midpoint, (9 + 8) / 2; flag_end_bar 9 is the count of the nine bars.
    EXPECT_EQ(seen.back()->breakout_price, 8.5);
    EXPECT_EQ(seen.back()->flag_end_bar, 9u);
    EXPECT_EQ(seen.back()->pole_length, 11.0);
}

TEST(GeometricPatterns, BearFlagFailsOnTooManyLowerHighsOrDeepRetracement) {
    struct Case {
        Bar bar7;
        bool alive;
    };
    // After formation at bar 6: a lower high with a lower low (trend step)
    // twice outnumbers nothing yet; a high of 17 retraces 72.7 % of 11.
    for (const Case& c : {Case{{11.2, 10.8}, true}, Case{{17, 10.8}, false}}) {
        const std::vector<Bar> bars{{20, 15}, {15, 10}, {10, 9}, {10.5, 10}, {10.7, 10.2}, {10.9, 10.4}, {11.1, 10.6},
                                    c.bar7};
        GeometricPatternScanner s(2);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            s.step_bars(bars[i].high, bars[i].low);
            if (i == 2) s.offer_pole(PoleCandidate{0, 2, false, 100.0});
            s.form_flags();
            EXPECT_FALSE(s.update_flags());
        }
        EXPECT_EQ(s.active_flags.size(), c.alive ? 1u : 0u);
    }
    // The setup starts with one counter step and one trend step.
    FlagSetup f{0, 2, 3, 6, 20.0, 9.0, 11.0, 11.0, 1, 1, false};
    // A lower high (trend) and no higher low: counter 1 < trend 2 ends it.
    EXPECT_EQ(update_flag_setup(f, 7, 10.5, 10.0, 10.25, 11.0, 10.5, ScannerConfig{}), FlagUpdate::Removed);
}

TEST(GeometricPatterns, FlagExtremeStartsFromTheLargestDouble) {
    // flag_extreme starts at the largest double, so the first finite low for a bull setup replaces
    // it.
    FlagSetup f{0, 2, 3, 6, 20.0, 9.0, 11.0, 1.7976931348623157e308, 0, 0, true};
    // An all-NaN bar leaves both the setup and its extreme unchanged.
    EXPECT_EQ(update_flag_setup(f, 7, NAN, NAN, NAN, NAN, NAN, ScannerConfig{}), FlagUpdate::Kept);
    EXPECT_EQ(f.flag_extreme, 1.7976931348623157e308);
    EXPECT_EQ(update_flag_setup(f, 8, 19, 18, 18.5, NAN, NAN, ScannerConfig{}), FlagUpdate::Kept);
    // The bar's low of 18 becomes the new extreme.
    EXPECT_EQ(f.flag_extreme, 18.0);
}

TEST(GeometricPatterns, PivotsDedupeReplaceAndTrim) {
    std::vector<SwingPoint> p;
    offer_pivot(p, {5, 10.0, true});
    // An exact duplicate is not added again.
    offer_pivot(p, {5, 10.0, true});
    EXPECT_EQ(p.size(), 1u);
    offer_pivot(p, {9, 9.0, true});  // lower high after a high: not recorded
    EXPECT_EQ(p.back().bar, 5u);
    offer_pivot(p, {9, 11.0, true});  // higher high replaces it
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p.back().bar, 9u);
    offer_pivot(p, {12, 3.0, false});
    offer_pivot(p, {14, 2.0, false});  // lower low replaces
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.back().bar, 14u);
    // Comparisons with NaN are false, so a NaN pivot neither replaces nor appends.
    offer_pivot(p, {20, NAN, false});  // NaN comparison accepts nothing
    EXPECT_EQ(p.back().bar, 14u);

    std::vector<SwingPoint> many;
    // Highs and lows alternate, so each one appends. Of 81 pivots, the last 61 (bars 20..80) are
    // kept.
    for (std::uint64_t i = 0; i < 81; ++i) offer_pivot(many, {i, 1.0, i % 2 == 0});
    ASSERT_EQ(many.size(), 61u);
    EXPECT_EQ(many.front().bar, 20u);
}

TEST(GeometricPatterns, HugeStrengthsConstructAndStep) {
    // Strengths at or near the top of uint64 must construct and step without failing.
    // swing_depth_used reports the given strength unchanged.
    for (std::uint64_t strength : {std::uint64_t{1} << 62, std::uint64_t{1} << 63,
                                   std::numeric_limits<std::uint64_t>::max()}) {
        GeometricPatternScanner s(strength);
        for (int i = 0; i < 500; ++i) {
            const double p = 100.0 + (i % 17) - (i % 5) * 0.7;
            const GeometricNext g = s.next(p + 1.0, p - 1.0);
            EXPECT_FALSE(g.hs);
            EXPECT_EQ(g.market_structure.swing_depth_used, strength);
        }
    }
}

namespace {

// Kinds of random series that stress different parts of the scanner.
enum class Shape { Walk, Trend, Ramp, NaNBars, Inverted };

// Deterministic for a given seed, so a failure can be replayed with the same shape, length and
// seed.
std::vector<Bar> series(Shape shape, std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Bar> bars;
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        switch (shape) {
            case Shape::Walk: p += d(rng); break;
            case Shape::Trend: p += 0.05 + d(rng); break;
            case Shape::Ramp: p += 1.0; break;
            case Shape::NaNBars: p += d(rng); break;
            case Shape::Inverted: p += 0.02 + d(rng); break;
        }
        double hi = p + u(rng);
        double lo = p - u(rng);
        if (shape == Shape::Ramp) {
            hi = p + 0.5;
            lo = p - 0.5;
        }
        // On about 5 % of bars one side becomes NaN, and on about 1 % both do.
        if (shape == Shape::NaNBars && u(rng) < 0.05) (u(rng) < 0.5 ? hi : lo) = NAN;
        if (shape == Shape::NaNBars && u(rng) < 0.01) hi = lo = NAN;
        // About 20 % of bars get a high below their low.
        if (shape == Shape::Inverted && u(rng) < 0.2) std::swap(hi, lo);
        // Coarse prices make ties common.
        if (shape == Shape::Walk || shape == Shape::Inverted) {
            // Rounding to quarters makes equal highs and lows common, so tie handling is
            // exercised.
            hi = std::round(hi * 4.0) / 4.0;
            lo = std::round(lo * 4.0) / 4.0;
        }
        bars.push_back({hi, lo});
    }
    return bars;
}

}  // namespace

// Runs every shape with three seeds and strengths 1 and 3, and requires each bar's result to match
// the step-by-step scanner.
TEST(GeometricPatterns, IncrementalFlagSearchMatchesTheLiteralSteps) {
    std::size_t flags = 0;
    std::size_t hs = 0;
    for (Shape shape : {Shape::Walk, Shape::Trend, Shape::Ramp, Shape::NaNBars, Shape::Inverted}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const auto bars = series(shape, 800, seed * 7919u + static_cast<unsigned>(shape));
            for (std::uint64_t strength : {1u, 3u}) {
                GeometricPatternScanner fast(strength);
                LiteralFlagScanner slow(strength);
                for (std::size_t i = 0; i < bars.size(); ++i) {
                    const GeometricNext a = fast.next(bars[i].high, bars[i].low);
                    const GeometricNext b = slow.next(bars[i].high, bars[i].low);
                    expect_same(a, b, i);
                    // Stops the whole test after the first mismatch instead of reporting a failure
                    // for every later bar.
                    if (::testing::Test::HasFatalFailure()) return;
                    flags += a.flag ? 1 : 0;
                    hs += a.hs ? 1 : 0;
                }
                // Both forms must have allocated the same number of ids, including those from
                // breakouts that were not reported.
                EXPECT_EQ(fast.next_id, slow.base.next_id);
            }
        }
    }
    // The lower bounds on flags and head-and-shoulders results show the random data actually
    // produced patterns to compare.
    EXPECT_GT(flags, 500u);
    EXPECT_GT(hs, 5u);
}

TEST(GeometricPatterns, OfferedBearPolesMatchTheLiteralSteps) {
    // No bar pattern yields a bear pole, so one is offered directly to both
    // forms (without the pole search) over random bars, and every bar's
    // result compared.
    std::size_t bear_flags = 0;
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        const auto bars = series(seed % 3 == 0 ? Shape::Inverted : Shape::Walk, 40, seed);
        const std::size_t offer_bar = 2 + seed % 5;
        GeometricPatternScanner fast(2);
        LiteralFlagScanner slow(2);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            // The step-by-step scanner is fed by hand: the base scanner steps, and the high, low
            // and midpoint lists grow in step with it.
            fast.step_bars(bars[i].high, bars[i].low);
            slow.base.step_bars(bars[i].high, bars[i].low);
            slow.highs.push_back(bars[i].high);
            slow.lows.push_back(bars[i].low);
            slow.mids.push_back((bars[i].high + bars[i].low) * 0.5);
            if (i == offer_bar) {
                // A bear pole over the last three bars, offered on bar 2 + seed % 5, which ranges
                // over bars 2..6.
                const PoleCandidate p{i - 2, i, false, 1.0};
                fast.offer_pole(p);
                slow.pending_poles.push_back(p);
            }
            fast.form_flags();
            slow.form_flags();
            const auto a = fast.update_flags();
            const auto b = slow.update_flags();
            // Wrapping each flag result in an otherwise empty GeometricNext makes expect_same
            // compare only the flag.
            expect_same(GeometricNext{{}, a, std::nullopt}, GeometricNext{{}, b, std::nullopt}, i);
            if (::testing::Test::HasFatalFailure()) return;
            bear_flags += a && !a->is_bull ? 1 : 0;
        }
    }
    // Ensures enough bear flags broke out for the comparison to mean something.
    EXPECT_GT(bear_flags, 20u);
}
