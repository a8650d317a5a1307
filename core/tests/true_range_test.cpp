#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/src/indicators/incremental/atr_stops.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "core/tests/block_step_support.hpp"

using namespace trelvan;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Bar {
    double high, low, close;
};

// A deterministic, irregular price path with gaps so that the true range
// often comes from the previous close rather than high - low.
std::vector<Bar> bars(int n) {
    std::vector<Bar> out;
    double c = 100.0;
    for (int i = 0; i < n; ++i) {
        double drift = std::sin(i * 0.7) * 3.0 + std::cos(i * 1.3) * 2.0;
        double open = c + ((i % 5 == 0) ? drift : drift * 0.25);
        double high = open + 1.0 + (i % 3);
        double low = open - 1.0 - (i % 4) * 0.5;
        c = low + (high - low) * (0.2 + 0.15 * (i % 5));
        out.push_back({high, low, c});
    }
    return out;
}

double tr_of(const Bar& b, double prev_close) {
    double a = b.high - b.low;
    double x = std::fabs(b.high - prev_close);
    double y = std::fabs(b.low - prev_close);
    double m = a;
    if (x > m) m = x;
    if (y > m) m = y;
    return m;
}
}  // namespace

TEST(TrueRange, LargestOfThreeTerms) {
    EXPECT_EQ(true_range(10, 8, 9), 2.0);
    EXPECT_EQ(true_range(10, 8, 4), 6.0);   // |high - prev close|
    EXPECT_EQ(true_range(10, 8, 15), 7.0);  // |low - prev close|
}

TEST(TrueRange, NanTermsArePassedOver) {
    // high - low and |high - pc| are NaN: the low term still counts.
    EXPECT_EQ(true_range(NAN, 8, 5), 3.0);
    // A NaN first term must not hide the others (a plain max would keep it).
    EXPECT_EQ(true_range(10, NAN, 4), 6.0);
    // Previous close NaN: only high - low remains.
    EXPECT_EQ(true_range(10, 8, NAN), 2.0);
    EXPECT_TRUE(std::isnan(true_range(NAN, NAN, 5)));
    EXPECT_TRUE(std::isnan(true_range(NAN, 8, NAN)));
    EXPECT_EQ(true_range(kInf, 8, 9), kInf);
}

TEST(Trange, NanFirstBarThenTrueRange) {
    Trange t;
    auto bs = bars(10);
    EXPECT_TRUE(std::isnan(t.next(bs[0].high, bs[0].low, bs[0].close)));
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(t.next(bs[i].high, bs[i].low, bs[i].close), tr_of(bs[i], bs[i - 1].close)) << i;
    }
    EXPECT_EQ(t.count, 10u);
}

TEST(Atr, Period14SeedThenWilder) {
    auto bs = bars(40);
    Atr a(14);
    std::vector<double> out;
    for (auto& b : bs) out.push_back(a.next(b.high, b.low, b.close));
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(std::isnan(out[i])) << "bar " << i + 1;
    double sum = 0.0;
    for (int i = 1; i <= 14; ++i) sum += tr_of(bs[i], bs[i - 1].close);
    EXPECT_EQ(out[14], sum / 14.0);  // bar 15: mean of the TRs of bars 2..15
    double atr = out[14];
    for (int i = 15; i < 40; ++i) {
        atr = (13.0 * atr + tr_of(bs[i], bs[i - 1].close)) / 14.0;
        EXPECT_EQ(out[i], atr) << "bar " << i + 1;
    }
}

TEST(Atr, PeriodsZeroAndOne) {
    auto bs = bars(8);
    Atr zero(0), one(1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(std::isnan(zero.next(bs[i].high, bs[i].low, bs[i].close)));
        double v = one.next(bs[i].high, bs[i].low, bs[i].close);
        if (i == 0) EXPECT_TRUE(std::isnan(v));
        else EXPECT_EQ(v, tr_of(bs[i], bs[i - 1].close));
    }
    EXPECT_EQ(zero.count, 0u);
}

TEST(Atr, InfinityCarriesForward) {
    Atr a(2);
    a.next(10, 8, 9);
    EXPECT_TRUE(std::isnan(a.next(kInf, 8, 9)));
    EXPECT_EQ(a.next(10, 8, 9), kInf);
    EXPECT_EQ(a.next(10, 8, 9), kInf);
}

TEST(Natr, PercentOfCloseAndGuards) {
    auto bs = bars(10);
    Natr n(3);
    Atr a(3);
    for (int i = 0; i < 10; ++i) {
        double x = n.next(bs[i].high, bs[i].low, bs[i].close);
        double y = a.next(bs[i].high, bs[i].low, bs[i].close);
        if (i < 3) EXPECT_TRUE(std::isnan(x));
        else EXPECT_EQ(x, (y / bs[i].close) * 100.0);
    }
    EXPECT_EQ(n.next(2, 1, 0.0), 0.0);            // zero close once the ATR exists
    EXPECT_TRUE(std::isnan(n.next(2, 1, NAN)));   // NaN close
    Natr warm(3);
    EXPECT_TRUE(std::isnan(warm.next(2, 1, 0.0)));  // still warming up: NaN, not 0
}

TEST(EmaAtr, FirstBarAndSmoothing) {
    EmaAtr e(3);  // alpha 0.5
    EXPECT_EQ(e.alpha, 0.5);
    EXPECT_EQ(e.next(10, 7, 9), 3.0);          // first bar: high - low
    EXPECT_EQ(e.next(12, 11, 11), 3.0 * 0.5 + 0.5 * 3.0);  // TR = |12 - 9| = 3
    EXPECT_EQ(e.next(11, 10, 10.5), 1.0 * 0.5 + 0.5 * 3.0);
}

TEST(EmaAtr, PeriodsOneAndZero) {
    auto bs = bars(12);
    EmaAtr one(1), zero(0);
    EXPECT_EQ(zero.alpha, 2.0);
    double prev = 0.0;
    for (int i = 0; i < 12; ++i) {
        double tr = i == 0 ? bs[0].high - bs[0].low : tr_of(bs[i], bs[i - 1].close);
        EXPECT_EQ(one.next(bs[i].high, bs[i].low, bs[i].close), tr);
        double z = zero.next(bs[i].high, bs[i].low, bs[i].close);
        EXPECT_EQ(z, i == 0 ? tr : 2.0 * tr - prev);
        prev = z;
    }
}

TEST(SuperTrend, FirstBarFlipAndFlipBack) {
    SuperTrend s(1, 1.0);  // alpha 1: the ATR is each bar's true range
    // Bar 1: hl2 9, ATR 2: bands 11 / 7; close 5 breaks the lower band.
    auto r = s.next(10, 8, 5);
    EXPECT_EQ(r.direction, -1);
    EXPECT_EQ(r.value, 11.0);
    // Bar 2: TR 15, basic bands 34 / 4. The upper band stays 11 (the previous
    // band is lower and the previous close was not above it); the lower band
    // is replaced because the previous close was below it. Close 19 > 11 flips.
    r = s.next(20, 18, 19);
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.value, 4.0);
    EXPECT_EQ(*s.upper, 11.0);
    EXPECT_EQ(*s.lower, 4.0);
}

TEST(SuperTrend, LongBandOnlyRisesAndStrictFlip) {
    SuperTrend s(1, 1.0);
    auto r = s.next(10, 8, 9);  // bands 11 / 7, long
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.value, 7.0);
    // TR 2, basic lower 6.5 < 7: the lower band holds at 7.
    r = s.next(9.5, 7.5, 8);
    EXPECT_EQ(r.value, 7.0);
    EXPECT_EQ(r.direction, 1);
    // Close exactly on the band: no flip.
    r = s.next(8.5, 7.0, 7.0);
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.value, 7.0);
    // A NaN close never flips.
    r = s.next(8.5, 7.0, NAN);
    EXPECT_EQ(r.direction, 1);
}

TEST(AtrTs, FirstBarEqualityAndRatchet) {
    AtrTs a(1, 2.0);
    auto r = a.next(10, 8, 9);  // ATR 2: stop 9 - 4 = 5
    EXPECT_EQ(r.stop, 5.0);
    EXPECT_EQ(r.direction, 1);
    // TR 2 (|7 - 9|), long stop 6 - 4 = 2 < 5: the stop does not move down.
    r = a.next(8, 6, 6);
    EXPECT_EQ(r.stop, 5.0);
    EXPECT_EQ(r.direction, 1);
    // Close exactly equal to the stop: no flip.
    r = a.next(6, 5, 5);
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.stop, 5.0);
    // Strict break: short stop = close + m (TR = max(1.5, 0.5, 1) = 1.5).
    r = a.next(5.5, 4.0, 4.5);
    EXPECT_EQ(r.direction, -1);
    EXPECT_EQ(r.stop, 4.5 + 3.0);
    // Short stop never moves up: TR 2.5 -> short stop 4 + 5 = 9 > 7.5.
    r = a.next(6.0, 3.5, 4.0);
    EXPECT_EQ(r.stop, 7.5);
    EXPECT_EQ(r.direction, -1);
    // Close above the short stop flips back long at close - m.
    r = a.next(10.0, 8.0, 9.0);  // TR 6
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.stop, 9.0 - 12.0);
}

TEST(AtrTs, NanSideIgnoredInRatchet) {
    AtrTs a(1, 1.0);
    a.next(10, 8, 9);                    // stop 7
    auto r = a.next(NAN, NAN, 9.5);      // ATR NaN -> long stop NaN; keep 7
    EXPECT_EQ(r.stop, 7.0);
    EXPECT_EQ(r.direction, 1);
}

// The block steps of Atr and Natr over a table of periods, from a fresh state
// and from one that stepped NaN rows; the closes hold zeros (Natr's guard).
TEST(Atr, BlockStepEqualsRowSteps) {
    using trelvan::testing::InputSeries;
    using trelvan::testing::rough_series;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    auto one = [](double v) { return std::array<double, 1>{v}; };
    const InputSeries<3> probe{{{101.0, 104.0, 0.0, 103.0}, {99.0, 98.0, -0.0, 100.0}, {100.0, 0.0, -0.0, 101.0}}};
    unsigned seed = 40;
    for (std::uint64_t p : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{14}, std::uint64_t{700},
                            std::uint64_t{5000}, ~std::uint64_t{0}}) {
        for (bool nan_rows : {false, true}) {
            SCOPED_TRACE("period " + std::to_string(p) + (nan_rows ? " after NaN rows" : ""));
            // An infinity makes the average infinite or NaN for good: kept to the last rows.
            InputSeries<3> in{rough_series(4000, seed, 101.0), rough_series(4000, seed + 1, 99.0),
                              rough_series(4000, seed + 2, 100.0)};
            seed += 3;
            for (auto& x : in) {
                for (std::size_t i = 0; i < 3800; ++i) {
                    if (!(std::fabs(x[i]) < 1e6)) x[i] = 0.0;
                }
            }
            auto with_rows = [=](auto s) {
                if (nan_rows) {
                    s.next(101.0, 99.0, kNaN);
                    s.next(kNaN, 98.0, 99.0);
                    s.next(102.0, kNaN, 100.0);
                }
                return s;
            };
            auto atr = [=] { return with_rows(Atr(p)); };
            auto natr = [=] { return with_rows(Natr(p)); };
            trelvan::testing::expect_block_step_matches_rows<3, 1>(atr, one, in, probe, seed);
            trelvan::testing::expect_block_with_nan_refused<3, 1>(atr, one, in, 20, probe);
            trelvan::testing::expect_block_step_matches_rows<3, 1>(natr, one, in, probe, seed);
            trelvan::testing::expect_block_with_nan_refused<3, 1>(natr, one, in, 20, probe);
        }
    }
}

// Trange's block step from a fresh state and from states that stepped a NaN
// close or infinite rows (an infinite previous close: ranges NaN or infinite).
TEST(Trange, BlockStepEqualsRowSteps) {
    using trelvan::testing::InputSeries;
    using trelvan::testing::rough_series;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto one = [](double v) { return std::array<double, 1>{v}; };
    const InputSeries<3> probe{{{101.0, 104.0, 0.0, 103.0}, {99.0, 98.0, -0.0, 100.0}, {100.0, 0.0, -0.0, 101.0}}};
    unsigned seed = 90;
    for (int start : {0, 1, 2, 3}) {
        SCOPED_TRACE("start " + std::to_string(start));
        const InputSeries<3> in{rough_series(5000, seed, 101.0), rough_series(5000, seed + 1, 99.0),
                                rough_series(5000, seed + 2, 100.0)};
        seed += 3;
        auto make = [=] {
            Trange s;
            if (start >= 1) s.next(101.0, 99.0, start == 1 ? kNaN : kInf);
            if (start == 3) s.next(kInf, -kInf, -kInf);
            return s;
        };
        trelvan::testing::expect_block_step_matches_rows<3, 1>(make, one, in, probe, seed);
        trelvan::testing::expect_block_with_nan_refused<3, 1>(make, one, in, 0, probe);
        trelvan::testing::expect_block_with_nan_refused<3, 1>(make, one, in, 20, probe);
    }
}
