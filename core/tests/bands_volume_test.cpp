#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/simple.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/tests/block_step_support.hpp"
#include "ta_kernels/src/overlap/bbands.hpp"

namespace trelvan {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kBig = 1.7976931348623157e308;

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
bool all_nan(const BandsValue& b) { return std::isnan(b.upper) && std::isnan(b.middle) && std::isnan(b.lower); }

std::vector<double> prices(std::size_t len) {
    std::vector<double> v(len);
    for (std::size_t i = 0; i < len; ++i)
        v[i] = 100.0 + 8.0 * std::sin(0.05 * i) + 3.0 * std::sin(0.37 * i + 1.0) + 0.002 * i;
    return v;
}

// ---------------------------------------------------------------- Bbands

TEST(Bbands, SimpleCodeWarmUpAndPopulationDeviation) {
    Bbands bb(20, 2.0, 2.0, 0);
    const auto v = prices(25);
    for (int bar = 1; bar <= 19; ++bar) EXPECT_TRUE(all_nan(bb.next(v[bar - 1]))) << bar;
    const BandsValue b = bb.next(v[19]);
    double mean = 0.0;
    for (int i = 0; i < 20; ++i) mean += v[i];
    mean /= 20.0;
    double var = 0.0;
    for (int i = 0; i < 20; ++i) var += (v[i] - mean) * (v[i] - mean);
    const double sd = std::sqrt(var / 20.0);
    EXPECT_NEAR(b.middle, mean, 1e-9);
    EXPECT_NEAR(b.upper, mean + 2.0 * sd, 1e-6);
    EXPECT_NEAR(b.lower, mean - 2.0 * sd, 1e-6);
}

TEST(Bbands, ConstantPriceCollapsesAndPeriodZeroIsNaN) {
    Bbands flat(5, 2.0, 2.0, 0);
    BandsValue b{};
    for (int i = 0; i < 10; ++i) b = flat.next(42.0);
    EXPECT_EQ(b.upper, 42.0);
    EXPECT_EQ(b.middle, 42.0);
    EXPECT_EQ(b.lower, 42.0);
    for (std::uint32_t code = 0; code <= 8; ++code) {
        Bbands zero(0, 2.0, 2.0, code);
        for (int i = 0; i < 40; ++i) EXPECT_TRUE(all_nan(zero.next(10.0 + i))) << code;
    }
}

// Every code that runs the whole-series kernel gives, at every bar, exactly
// the last element of each band of that kernel over the whole history:
// through warm-up, seeding and NaN inputs.
void expect_matches_rerun(const std::vector<double>& series, std::uint32_t code, std::uint64_t n) {
    Bbands bb(n, 2.0, 1.5, code);
    for (std::size_t len = 1; len <= series.size(); ++len) {
        const BandsValue got = bb.next(series[len - 1]);
        auto full = bbands(std::span<const double>(series.data(), len), n, 2.0, 1.5,
                           static_cast<MaType>(code));
        BandsValue want{kNaN, kNaN, kNaN};
        if (full.ok()) want = {full->upper.back(), full->middle.back(), full->lower.back()};
        ASSERT_TRUE(same(got.upper, want.upper) && same(got.middle, want.middle) && same(got.lower, want.lower))
            << "code " << code << " n " << n << " bar " << len << ": got " << got.upper << " " << got.middle
            << " " << got.lower << " want " << want.upper << " " << want.middle << " " << want.lower;
    }
}

TEST(Bbands, OtherCodesEqualTheWholeHistoryRerun) {
    auto series = prices(3000);
    series[2600] = kNaN;  // late NaN: poisons the running averages from there on
    for (std::uint32_t code = 1; code <= 9; ++code)
        for (std::uint64_t n : {1u, 4u, 12u}) expect_matches_rerun(series, code, n);
}

TEST(Bbands, OtherCodesEqualTheRerunWithNaNInTheWarmUp) {
    for (std::size_t at : {0u, 3u, 11u, 31u}) {
        auto series = prices(120);
        series[at] = kNaN;
        for (std::uint32_t code = 1; code <= 8; ++code)
            for (std::uint64_t n : {2u, 5u, 40u}) expect_matches_rerun(series, code, n);
    }
}

TEST(Bbands, MamaCodeWithPeriodBeyondTheHistory) {
    // The middle band comes from bar 33 on; the deviation needs n bars.
    Bbands bb(50, 2.0, 2.0, 7);
    const auto v = prices(60);
    for (int bar = 1; bar <= 60; ++bar) {
        const BandsValue b = bb.next(v[bar - 1]);
        if (bar < 33) {
            EXPECT_TRUE(all_nan(b));
        } else if (bar < 50) {
            EXPECT_TRUE(std::isnan(b.upper) && std::isnan(b.lower));
            EXPECT_FALSE(std::isnan(b.middle));
        } else {
            EXPECT_FALSE(std::isnan(b.upper) || std::isnan(b.lower));
        }
    }
}

// ---------------------------------------------------------------- helpers

TEST(BandHelpers, EmaRollingStdAndLinReg) {
    Ema e(3);
    EXPECT_EQ(e.next(4.0), 4.0);
    EXPECT_EQ(e.next(8.0), 8.0 * 0.5 + (1.0 - 0.5) * 4.0);

    RollingStd rs(3);
    EXPECT_EQ(rs.next(5.0), 0.0);
    rs.next(7.0);
    rs.next(9.0);
    EXPECT_NEAR(rs.next(11.0), std::sqrt(8.0 / 3.0), 1e-12);  // window 7, 9, 11
    RollingStd zero(0);
    EXPECT_EQ(zero.next(3.0), 0.0);
    EXPECT_EQ(zero.next(4.0), 0.0);

    RollingLinReg lr(5);
    EXPECT_EQ(lr.next(3.0), 3.0);
    EXPECT_EQ(lr.sum_x, 10.0);
    EXPECT_EQ(lr.sum_x2, 30.0);
    double last = 0.0;
    for (int i = 1; i < 9; ++i) last = lr.next(3.0 + 2.0 * i);
    EXPECT_NEAR(last, 3.0 + 2.0 * 8, 1e-12);
    RollingLinReg one(1);
    EXPECT_EQ(one.next(5.0), 5.0);
    EXPECT_EQ(one.next(-2.0), -2.0);
    RollingLinReg none(0);
    EXPECT_EQ(none.next(9.0), 9.0);
}

// ---------------------------------------------------------------- channels

TEST(Channels, DonchianFirstBarAndPeriodZero) {
    Donchian d(5);
    const BandsValue b = d.next(12.0, 8.0);
    EXPECT_EQ(b.upper, 12.0);
    EXPECT_EQ(b.middle, 10.0);
    EXPECT_EQ(b.lower, 8.0);
    // NaN is skipped.
    const BandsValue c = d.next(kNaN, kNaN);
    EXPECT_EQ(c.upper, 12.0);
    EXPECT_EQ(c.lower, 8.0);

    Donchian zero(0);
    for (int i = 0; i < 3; ++i) {
        const BandsValue z = zero.next(12.0 + i, 8.0);
        EXPECT_EQ(z.upper, -kBig);
        EXPECT_EQ(z.middle, 0.0);
        EXPECT_EQ(z.lower, kBig);
    }
}

// Donchian's block step over rough walks (flat stretches, signed zeros,
// infinities, values beyond the start values' reach) with NaN single and in
// runs, in the highs and lows on their own: it takes every block and gives
// what next gives row by row, windows 0, 1 and 2 included.
TEST(Channels, DonchianBlockStepEqualsRowSteps) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const testing::InputSeries<2> probe{{{101.0, kNaN, -0.0, 0.0, 1e308}, {99.0, 98.0, 0.0, kNaN, -1e308}}};
    auto lines = [](const BandsValue& v) { return std::array<double, 3>{v.upper, v.middle, v.lower}; };
    unsigned seed = 900;
    for (const std::uint64_t period : {0u, 1u, 2u, 3u, 7u, 20u, 200u, 1500u}) {
        SCOPED_TRACE("period " + std::to_string(period));
        testing::InputSeries<2> in{testing::rough_series(6000, seed++), testing::rough_series(6000, seed++)};
        std::mt19937_64 rng(seed++);
        for (auto& x : in) {
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (rng() % 50 == 0) {
                    for (auto k = rng() % 3 == 0 ? rng() % 30 + 1 : 1; k > 0 && i < x.size(); --k) x[i++] = kNaN;
                }
            }
        }
        testing::expect_block_step_matches_rows<2, 3>([=] { return Donchian(period); }, lines, in, probe, seed);
    }
}

// Ichimoku's block step (the three channels' block steps) over NaN-free
// rough walks gives what next gives row by row; a block with a NaN in
// either input is refused.
TEST(Channels, IchimokuBlockStepEqualsRowSteps) {
    const testing::InputSeries<2> probe{{{101.0, -0.0, 0.0, 1e308}, {99.0, 0.0, -0.0, -1e308}}};
    auto lines = [](const IchimokuValue& v) { return std::array<double, 4>{v.tenkan, v.kijun, v.senkou_a, v.senkou_b}; };
    unsigned seed = 950;
    for (const auto& [a, b, c] : {std::array<std::uint64_t, 3>{9, 26, 52}, {0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                  {3, 300, 1500}}) {
        SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
        const testing::InputSeries<2> in{testing::rough_series(6000, seed++), testing::rough_series(6000, seed++)};
        auto make = [=] { return Ichimoku(a, b, c); };
        testing::expect_block_step_matches_rows<2, 4>(make, lines, in, probe, seed);
        testing::expect_block_with_nan_refused<2, 4>(make, lines, in, 0, probe);
        testing::expect_block_with_nan_refused<2, 4>(make, lines, in, 100, probe);
    }
}

TEST(Channels, IchimokuKeltnerTtmFirstBar) {
    Ichimoku ich(9, 26, 52);
    const IchimokuValue iv = ich.next(11.0, 9.0);
    EXPECT_EQ(iv.tenkan, 10.0);
    EXPECT_EQ(iv.kijun, 10.0);
    EXPECT_EQ(iv.senkou_a, 10.0);
    EXPECT_EQ(iv.senkou_b, 10.0);

    Keltner k(20, 10, 2.0);
    const BandsValue kb = k.next(11.0, 8.0, 10.0);
    const double typical = (11.0 + 8.0 + 10.0) / 3.0;
    EXPECT_EQ(kb.middle, typical);
    EXPECT_EQ(kb.upper, typical + 3.0 * 2.0);
    EXPECT_EQ(kb.lower, typical - 3.0 * 2.0);

    TtmSqueeze t(20, 2.0, 1.5);
    const TtmSqueezeValue tv = t.next(11.0, 9.0, 10.5);
    EXPECT_EQ(tv.histogram, 10.5 + (10.5 + (11.0 + 9.0) / 2.0) * (-0.5));
    // The Bollinger band collapses onto the close, inside the Keltner band.
    EXPECT_TRUE(tv.is_squeezed);
}

TEST(Channels, SveAndExpDevEdges) {
    SveVolatilityBands zero(0, 2.0, 1.0, 5);
    for (int i = 0; i < 5; ++i) {
        const BandsValue b = zero.next(11.0 + i, 9.0, 10.0);
        EXPECT_EQ(b.upper, 0.0);
        EXPECT_EQ(b.lower, 0.0);
        EXPECT_FALSE(std::isnan(b.middle));
    }
    EXPECT_EQ(zero.ranges.len(), 5u);  // never drops a range
    SveVolatilityBands zero_close(0, 2.0, 1.0, 5);
    const BandsValue zc = zero_close.next(1.0, -1.0, 0.0);
    EXPECT_TRUE(std::isnan(zc.upper) && std::isnan(zc.lower));

    // Window 2 x 3 - 1 = 5 ranges; the first range is high - low.
    SveVolatilityBands sve(3, 2.0, 0.5, 3);
    const BandsValue first = sve.next(12.0, 10.0, 11.0);
    const double o = 2.0 * 2.0;
    EXPECT_EQ(first.upper, (o / 11.0) * 11.0 + 11.0);
    EXPECT_EQ(first.lower, 11.0 - ((o * 0.5) / 11.0) * 11.0);
    EXPECT_EQ(sve.range_window, 5u);
    // Later ranges take the previous close into account (true range).
    sve.next(15.0, 14.0, 14.5);
    EXPECT_EQ(sve.range_sum, 2.0 + (15.0 - 11.0));
    // A period whose storage cannot be had throws instead of wrapping.
    EXPECT_THROW(SveVolatilityBands((std::uint64_t{1} << 63) + 2, 2.0, 1.0, 1), std::length_error);

    ExpDevBands ema1(1, 3.0, false);
    for (double x : {5.0, 7.0, 2.0}) {
        const BandsValue b = ema1.next(x);
        EXPECT_EQ(b.middle, x);
        EXPECT_EQ(b.upper, x);
        EXPECT_EQ(b.lower, x);
    }
    ExpDevBands sma3(3, 2.0, true);
    const BandsValue s1 = sma3.next(4.0);
    EXPECT_EQ(s1.upper, 4.0);
    EXPECT_EQ(s1.lower, 4.0);
    const BandsValue s2 = sma3.next(8.0);
    EXPECT_EQ(s2.middle, 6.0);
    const double e = 2.0 * 0.5 + (1.0 - 0.5) * 0.0;  // |6 - 8| after |4 - 4|
    EXPECT_EQ(s2.upper, 6.0 + e * 2.0);
}

// ---------------------------------------------------------------- volume

TEST(Volume, ObvAndAdosc) {
    Obv obv;
    EXPECT_EQ(obv.next(10.0, 500.0), 500.0);
    EXPECT_EQ(obv.next(10.0, 200.0), 500.0);
    EXPECT_EQ(obv.next(11.0, 100.0), 600.0);
    EXPECT_EQ(obv.next(9.0, 50.0), 550.0);
    EXPECT_EQ(obv.next(kNaN, 50.0), 550.0);

    Adosc flat(3, 10);
    flat.next(10.0, 10.0, 10.0, 1000.0);
    EXPECT_EQ(flat.ad, 0.0);

    Adosc ad(3, 10);
    const auto v = prices(12);
    for (int bar = 1; bar <= 12; ++bar) {
        const double r = ad.next(v[bar - 1] + 1.0, v[bar - 1] - 1.0, v[bar - 1] + 0.3, 100.0 * bar);
        if (bar < 10) {
            EXPECT_TRUE(std::isnan(r)) << bar;
        } else {
            EXPECT_FALSE(std::isnan(r)) << bar;
        }
    }
    Adosc zero_fast(0, 5);
    Adosc zero_slow(3, 0);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(std::isnan(zero_fast.next(11.0, 9.0, 10.0, 5.0)));
        EXPECT_TRUE(std::isnan(zero_slow.next(11.0, 9.0, 10.0, 5.0)));
    }
}

// Block steps of Obv and Adosc over rough walks (flat stretches, zeros,
// infinities that poison the accumulation/distribution line for good, far
// values), with averages longer than a block: what next gives row by row;
// a block with a NaN is refused.
TEST(Volume, ObvAndAdoscBlockStepsEqualRowSteps) {
    const testing::InputSeries<4> probe{{{101.0, 99.5, 99.5, 100.25},
                                         {100.0, 98.5, 98.5, 99.0},
                                         {100.5, 99.0, 99.0, 99.5},
                                         {1000.0, 0.0, 250.0, 10.0}}};
    auto one = [](double v) { return std::array<double, 1>{v}; };
    unsigned seed = 700;
    for (const bool far : {false, true}) {
        testing::InputSeries<4> in;
        for (auto& x : in) x = testing::rough_series(6000, seed++);
        if (!far) {
            for (auto& x : in) {
                for (std::size_t i = 1; i < x.size(); ++i) {
                    if (!(std::fabs(x[i]) < 1e6)) x[i] = x[i - 1];
                }
            }
        }
        const testing::InputSeries<2> obv_in{in[0], in[3]};
        const testing::InputSeries<2> obv_probe{probe[0], probe[3]};
        testing::expect_block_step_matches_rows<2, 1>([] { return Obv(); }, one, obv_in, obv_probe, seed);
        testing::expect_block_with_nan_refused<2, 1>([] { return Obv(); }, one, obv_in, 0, obv_probe);
        testing::expect_block_with_nan_refused<2, 1>([] { return Obv(); }, one, obv_in, 10, obv_probe);
        for (const auto& [fast, slow] : {std::pair<std::uint64_t, std::uint64_t>{3, 10}, {10, 3}, {0, 5}, {1, 1},
                                        {2500, 2}, {5, 3000}}) {
            SCOPED_TRACE(std::to_string(fast) + "," + std::to_string(slow) + (far ? " far" : ""));
            auto make = [=] { return Adosc(fast, slow); };
            testing::expect_block_step_matches_rows<4, 1>(make, one, in, probe, seed);
            testing::expect_block_with_nan_refused<4, 1>(make, one, in, 20, probe);
        }
    }
}

TEST(Volume, MfiWarmUpAndZeroNegativeFlow) {
    Mfi m(14);
    for (int bar = 1; bar <= 14; ++bar) EXPECT_TRUE(std::isnan(m.next(10.0 + bar, 9.0 + bar, 9.5 + bar, 100.0)));
    // Only rising bars: no negative flow gives 100.
    EXPECT_EQ(m.next(25.0, 24.0, 24.5, 100.0), 100.0);

    Mfi mixed(2);
    EXPECT_TRUE(std::isnan(mixed.next(10.0, 10.0, 10.0, 1.0)));
    EXPECT_TRUE(std::isnan(mixed.next(12.0, 12.0, 12.0, 1.0)));  // one flow so far
    const double r = mixed.next(11.0, 11.0, 11.0, 2.0);          // +12, -22
    EXPECT_EQ(r, 100.0 - 100.0 / (12.0 / 22.0 + 1.0));

    for (std::uint64_t p : {0u, 1u}) {
        Mfi none(p);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(none.next(10.0 + i, 9.0, 9.5, 1.0)));
    }
}

// Mfi's block step against its rows: bars around tame walks (flat
// stretches give equal typical prices, so no flow; stretches of zero volume
// give zero flows, so windows without positive or negative flow), at scales
// where volume times price passes the largest double, with an infinite
// volume late or infinities throughout; from a fresh state, one past its
// first bar, and ones whose positive sum or previous typical price a NaN
// has entered (as the plug-in that feeds NaN rows leaves them); windows of
// 0, 1, 2 and longer than a block.
TEST(Volume, MfiBlockStepEqualsRowSteps) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const testing::InputSeries<4> probe{{{101.0, 99.5, 99.5, 100.25, 100.0},
                                         {100.0, 98.5, 98.5, 99.0, 100.0},
                                         {100.5, 99.0, 99.0, 99.5, 100.0},
                                         {1000.0, 0.0, 250.0, 10.0, 5.0}}};
    // High, low and close around `mid`; volume from a walk of its own with
    // stretches of zeros.
    auto bars = [](const std::vector<double>& mid, unsigned seed, double volume_scale) {
        std::mt19937_64 rng(seed);
        testing::InputSeries<4> in{mid, mid, mid, testing::tame_series(mid.size(), seed + 1, volume_scale)};
        for (std::size_t i = 0; i < mid.size(); ++i) {
            const double unit = mid[i] == 0.0 ? 1.0 : std::fabs(mid[i]) * 1e-3;
            const double spread = static_cast<double>(rng() % 8) * 0.25 * unit;
            in[0][i] = mid[i] + spread;
            in[1][i] = mid[i] - spread;
            in[2][i] = mid[i] + (static_cast<double>(rng() % 5) - 2.0) * 0.1 * spread;
            if (i % 1500 < 60) in[3][i] = 0.0;
        }
        return in;
    };
    std::vector<std::pair<std::string, testing::InputSeries<4>>> walks;
    unsigned seed = 800;
    walks.emplace_back("tame", bars(testing::tame_series(7000, seed, 1.0), seed + 10, 1.0));
    seed += 20;
    walks.emplace_back("far", bars(testing::tame_series(7000, seed, 1e152), seed + 10, 1e152));
    seed += 20;
    testing::InputSeries<4> late = bars(testing::tame_series(7000, seed, 1.0), seed + 10, 1.0);
    late[3][6000] = kInf;
    walks.emplace_back("late infinity", late);
    seed += 20;
    testing::InputSeries<4> rough;
    for (auto& x : rough) x = testing::rough_series(7000, seed++);
    walks.emplace_back("rough", rough);
    auto one = [](double v) { return std::array<double, 1>{v}; };
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 14u, 700u, 2500u}) {
        for (const auto& [name, in] : walks) {
            // Fresh; after one bar; after a full window of bars and then a
            // rise with a NaN volume (the positive sum NaN for good) or a
            // NaN high (a NaN previous typical price, no flow on the next bar).
            for (int before = 0; before < 4; ++before) {
                SCOPED_TRACE("period " + std::to_string(period) + " " + name + " before " + std::to_string(before));
                auto make = [=] {
                    Mfi m(period);
                    if (before >= 1) (void)m.next(10.0, 9.0, 9.5, 100.0);
                    for (std::uint64_t k = 0; before >= 2 && k <= period; ++k) {
                        const double up = k % 3 == 0 ? 1.0 : -0.5;
                        (void)m.next(10.0 + up, 9.0 + up, 9.5 + up, 100.0);
                    }
                    if (before == 2) (void)m.next(12.0, 11.0, 11.5, kNaN);
                    if (before == 3) (void)m.next(kNaN, 10.0, 10.5, 100.0);
                    return m;
                };
                testing::expect_block_step_matches_rows<4, 1>(make, one, in, probe, seed++);
                testing::expect_block_with_nan_refused<4, 1>(make, one, in, 2, probe);
                testing::expect_block_with_nan_refused<4, 1>(make, one, in, period + 5, probe);
            }
        }
    }
}

// A NaN flow that joins a window whose sum a NaN flow entered earlier: the
// sum keeps its own NaN (the input's, positive) rather than the new flow's
// (0 x infinity, the processor's negative default NaN), row by row and in a
// block alike, so the bits do not depend on where a block starts. Bars 1-2
// by `next`, 3-4 by the block step (which takes them: no NaN input).
TEST(Volume, MfiSumKeepsItsNaNWhenANaNFlowJoins) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::array<double, 4> price;  // high = low = close
        std::array<double, 4> volume;
        double Mfi::*nan_sum;
    };
    const Case cases[] = {
        {"positive sum", {1.0, 2.0, 1.0, kInf}, {1.0, kNaN, 1.0, 0.0}, &Mfi::pos_sum},
        {"negative sum", {2.0, 1.0, 2.0, -kInf}, {1.0, kNaN, 1.0, 0.0}, &Mfi::neg_sum},
    };
    testing::on_both_arithmetic_paths([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Mfi rows(2);
            Mfi block(2);
            std::array<double, 4> by_rows{};
            for (std::size_t i = 0; i < 4; ++i) by_rows[i] = rows.next(c.price[i], c.price[i], c.price[i], c.volume[i]);
            for (std::size_t i = 0; i < 2; ++i) (void)block.next(c.price[i], c.price[i], c.price[i], c.volume[i]);
            double by_block[2];
            const double* p = c.price.data() + 2;
            ASSERT_TRUE(block.next_run(p, p, p, c.volume.data() + 2, by_block, 2));
            const std::uint64_t sums_nan = std::bit_cast<std::uint64_t>(kNaN);
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(by_block[i]), std::bit_cast<std::uint64_t>(by_rows[2 + i]))
                    << "bar " << 2 + i;
            }
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rows.*c.nan_sum), sums_nan);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rows.pos_sum), std::bit_cast<std::uint64_t>(block.pos_sum));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rows.neg_sum), std::bit_cast<std::uint64_t>(block.neg_sum));
        }
    });
}

TEST(Volume, VfiFirstBar) {
    Vfi vfi(5, 0.2, 2.5, 3);
    EXPECT_EQ(vfi.next(11.0, 9.0, 10.0, 1000.0), 0.0);
    EXPECT_EQ(vfi.volume_sma.window.len(), 2u);  // the first volume entered twice
    EXPECT_EQ(vfi.vave, 1000.0);
    for (const double x : prices(100)) EXPECT_TRUE(std::isfinite(vfi.next(x + 1.0, x - 1.0, x, 1000.0)));
}

TEST(Volume, VpnConstantPricesAndDivisor) {
    Vpn flat(14, 3);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(flat.next(10.0, 10.0, 10.0, 500.0), 0.0);

    // The mean volume is the divisor only when it is above 0 (or NaN); zero
    // and negative mean volumes divide by 1.
    Vpn neg(3, 10);
    EXPECT_EQ(neg.next(10.0, 10.0, 10.0, -5.0), 0.0);     // first bar: no up or down volume
    EXPECT_EQ(neg.next(20.0, 20.0, 20.0, -5.0), -250.0);  // mu = -2.5, mv = -5 -> / 1
    Vpn pos(3, 10);
    pos.next(10.0, 10.0, 10.0, 5.0);
    EXPECT_EQ(pos.next(20.0, 20.0, 20.0, 5.0), 2.5 / 5.0 * 100.0);
    Vpn zero(3, 10);
    zero.next(10.0, 10.0, 10.0, 0.0);
    EXPECT_EQ(zero.next(20.0, 20.0, 20.0, 0.0), 0.0);
}

TEST(BandHelpers, EmaBlockStepEqualsRowSteps) {
    const testing::InputSeries<1> probe{{{101.0, 99.5, 0.0, 100.25}}};
    unsigned seed = 60;
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 14u, 700u}) {
        const testing::InputSeries<1> in{testing::rough_series(5000, seed++)};
        auto make = [=] { return Ema(period); };
        auto lines = [](double v) { return std::array<double, 1>{v}; };
        testing::expect_block_step_matches_rows<1, 1>(make, lines, in, probe, seed);
        testing::expect_block_with_nan_refused<1, 1>(make, lines, in, 0, probe);
    }
}

// Code 0: the window's sums and flatness carried across blocks, from a fresh
// state and from one whose window holds a NaN or an infinity (both leave the
// window later); other codes refuse every block.
TEST(Bbands, BlockStepEqualsRowSteps) {
    const testing::InputSeries<1> probe{{{101.0, 99.5, 99.5, 0.0, 100.25}}};
    auto in = testing::rough_series(5000, 90);
    for (std::size_t i = 1000; i < 1400; ++i) in[i] = 0.3;  // a long flat stretch after movement
    unsigned seed = 91;
    auto lines = [](const BandsValue& b) { return std::array<double, 3>{b.upper, b.middle, b.lower}; };
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 14u, 700u}) {
        for (double before : {0.0, 1.0, kNaN, std::numeric_limits<double>::infinity()}) {
            auto make = [=] {
                Bbands b(period, 2.0, 1.5, 0);
                if (before == 0.0) return b;  // fresh
                b.next(100.0);
                b.next(before);
                return b;
            };
            testing::expect_block_step_matches_rows<1, 3>(make, lines, {in}, probe, seed++);
            testing::expect_block_with_nan_refused<1, 3>(make, lines, {in}, 3, probe);
        }
    }
    std::vector<double> out(4);
    for (std::uint32_t code = 1; code <= 9; ++code) {
        Bbands b(5, 2.0, 2.0, code);
        EXPECT_FALSE(b.next_run(in.data(), out.data(), out.data(), out.data(), 4)) << code;
    }
}

}  // namespace
}  // namespace trelvan
