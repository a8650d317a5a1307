// Rsi, Tema, Ad, AnchoredVwap, HeikinAshi and PivotPoints: the listed values
// and what a NaN does to each.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/src/indicators/candle_levels.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "core/src/indicators/triple_ema.hpp"
#include "core/src/indicators/volume_lines.hpp"
#include "core/tests/block_step_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(OwnStates, RsiSeedsThenAveragesThenSmooths) {
    struct Case {
        std::uint64_t period;
        std::vector<double> in;
        std::vector<double> out;
    };
    // Period 2 gives its first value on the third input; periods 1 and 0 give none here, and
    // inputs that never move give 100.
    const Case cases[] = {
        {2, {1, 2, 3}, {kNaN, kNaN, 100.0}},
        {2, {3, 2, 1}, {kNaN, kNaN, 0.0}},
        {1, {1, 2, 3}, {kNaN, kNaN, kNaN}},
        {0, {1, 2}, {kNaN, kNaN}},
        {2, {5, 5, 5, 5}, {kNaN, kNaN, 100.0, 100.0}},
        // Wilder step: gains 1 then 0, loss 1: (0 + 1 * 0.5) / 2 over (1 + 1 * 0.5) / 2.
        {2, {1, 2, 2, 1}, {kNaN, kNaN, 100.0, 100.0 - 100.0 / ((0.5 / 2.0) / (1.0 / 2.0) + 1.0)}},
    };
    for (const Case& c : cases) {
        const auto got = testing::run(Rsi(c.period), c.in);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // NaN never compares equal, so expected NaNs are checked with isnan.
            if (std::isnan(c.out[i])) {
                EXPECT_TRUE(std::isnan(got[i]));
            } else {
                EXPECT_EQ(got[i], c.out[i]);
            }
        }
    }
    Rsi nan_rsi(2);
    // The NaN as the second input keeps every later output NaN.
    for (double x : {1.0, kNaN, 2.0, 3.0, 4.0}) nan_rsi.next(x);
    EXPECT_TRUE(std::isnan(nan_rsi.next(5.0)));
}

TEST(OwnStates, TemaStartsAtTheInputAndKeepsNaN) {
    Tema t(4);
    EXPECT_EQ(t.next(7.5), 7.5);
    Ema e1(4), e2(4), e3(4);
    e1.next(7.5), e2.next(7.5), e3.next(7.5);
    const double a = e1.next(9.0), b = e2.next(a), c = e3.next(b);
    // EXPECT_EQ needs the same order as Tema: 3a - 3b first, then + c.
    EXPECT_EQ(t.next(9.0), (a * 3.0 - b * 3.0) + c);
    EXPECT_TRUE(std::isnan(t.next(kNaN)));
    EXPECT_TRUE(std::isnan(t.next(1.0)));
}

TEST(OwnStates, AdAndAnchoredVwap) {
    Ad ad;
    // Worked value: ((11 - 8) - (12 - 11)) / (12 - 8) = 0.5 of volume 100 adds 50.
    EXPECT_EQ(ad.next(12, 8, 11, 100), 50.0);
    EXPECT_EQ(ad.next(kNaN, 8, 11, 100), 50.0);  // NaN range: factor 0
    EXPECT_EQ(ad.next(5, 5, 5, 100), 50.0);      // no range
    EXPECT_TRUE(std::isnan(ad.next(12, 8, kNaN, 1)));
    AnchoredVwap v;
    EXPECT_EQ(v.next(10, 0, false), 0.0);
    // The anchor restarts the average: 12 * 2 / 2 = 12; the next row gives (24 + 30) / 4 = 13.5.
    EXPECT_EQ(v.next(12, 2, true), 12.0);
    EXPECT_EQ(v.next(15, 2, false), 13.5);
    // A NaN price stays in the running sums until an anchor row restarts them.
    EXPECT_TRUE(std::isnan(v.next(kNaN, 1, false)));
    EXPECT_TRUE(std::isnan(v.next(10, 1, false)));
    EXPECT_EQ(v.next(20, 1, true), 20.0);
}

TEST(OwnStates, HeikinAshiAndPivots) {
    HeikinAshi ha;
    // Worked first candle: close (10 + 13 + 9 + 12) / 4 = 11, open (10 + 12) / 2 = 11.
    HeikinAshiCandle c = ha.next(10, 13, 9, 12);
    EXPECT_EQ(c.open, 11.0);
    EXPECT_EQ(c.close, 11.0);
    EXPECT_EQ(c.high, 13.0);
    EXPECT_EQ(c.low, 9.0);
    c = ha.next(11, kNaN, 10, 12);  // NaN close; high passes over it
    // Open is the mean of the previous candle's open and close, (11 + 11) / 2.
    EXPECT_EQ(c.open, 11.0);
    EXPECT_TRUE(std::isnan(c.close));
    EXPECT_EQ(c.high, 11.0);
    // The NaN close feeds this open, so it is NaN.
    EXPECT_TRUE(std::isnan(ha.next(1, 2, 0, 1).open));
    PivotPoints pp;
    // The first bar has no previous bar, so every level is 0.0.
    PivotLevels p = pp.next(12, 8, 10);
    EXPECT_EQ(p.p, 0.0);
    EXPECT_EQ(p.s2, 0.0);
    p = pp.next(kNaN, 1, 1);
    // The levels come from the previous bar 12, 8, 10: p = 30 / 3 = 10, r1 = 2p - low = 12, s1 =
    // 2p - high = 8, r2 = p + range = 14, s2 = p - range = 6.
    EXPECT_EQ(p.p, 10.0);
    EXPECT_EQ(p.r1, 12.0);
    EXPECT_EQ(p.s1, 8.0);
    EXPECT_EQ(p.r2, 14.0);
    EXPECT_EQ(p.s2, 6.0);
    // This call uses the NaN bar; the following call uses the bar 3, 1, 2.
    EXPECT_TRUE(std::isnan(pp.next(3, 1, 2).p));
    EXPECT_EQ(pp.next(3, 1, 2).p, 2.0);
}

TEST(OwnStates, RsiBlockStepEqualsRowSteps) {
    const testing::InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    unsigned seed = 40;
    // Periods 0 and 1 give no value in the table above, and period 6000 is longer than the
    // 5000-row series.
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 14u, 700u, 6000u}) {
        const testing::InputSeries<1> in{testing::rough_series(5000, seed++)};
        auto make = [=] { return Rsi(period); };
        auto lines = [](double v) { return std::array<double, 1>{v}; };
        testing::expect_block_step_matches_rows<1, 1>(make, lines, in, probe, seed);
        testing::expect_block_with_nan_refused<1, 1>(make, lines, in, 30, probe);
    }
}

// The stages of a Tema are three Ema chained: from a fresh state, and from
// states that stepped a NaN (every later value NaN) or an infinity.
TEST(OwnStates, TemaBlockStepEqualsRowSteps) {
    const testing::InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    const auto in = testing::rough_series(5000, 70);
    unsigned seed = 71;
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 14u, 700u}) {
        for (int start : {0, 1, 2}) {
            // Start 0 is a fresh state; starts 1 and 2 step 100 and then a NaN or minus infinity
            // before the block checks run.
            auto make = [=] {
                Tema t(period);
                if (start == 0) return t;
                t.next(100.0);
                t.next(start == 1 ? kNaN : -std::numeric_limits<double>::infinity());
                return t;
            };
            auto lines = [](double v) { return std::array<double, 1>{v}; };
            testing::expect_block_step_matches_rows<1, 1>(make, lines, {in}, probe, seed++);
            testing::expect_block_with_nan_refused<1, 1>(make, lines, {in}, 3, probe);
        }
        // `next` is the definition over three chained Ema stages.
        Tema t(period);
        Ema e1(period), e2(period), e3(period);
        for (double x : in) {
            const double a = e1.next(x), b = e2.next(a), c = e3.next(b);
            const double want = (a * 3.0 - b * 3.0) + c;
            // Comparing bits makes a NaN match a NaN and tells -0.0 from 0.0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t.next(x)), std::bit_cast<std::uint64_t>(want)) << period;
        }
    }
}

}  // namespace
}  // namespace trelvan
