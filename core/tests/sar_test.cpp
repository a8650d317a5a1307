#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/src/indicators/incremental/sar.hpp"
#include "core/tests/block_step_support.hpp"

using namespace trelvan;

namespace {
struct Bar {
    double high;
    double low;
};
}  // namespace

TEST(Sar, StartRule) {
    // Long start: bar 2 returns bar 1's low.
    Sar a(0.02, 0.2);
    EXPECT_TRUE(std::isnan(a.next(10.0, 9.0)));
    EXPECT_EQ(a.next(11.0, 9.5), 9.0);
    EXPECT_TRUE(a.is_long);
    // Short start: bar 2 returns bar 1's high.
    Sar b(0.02, 0.2);
    b.next(10.0, 9.0);
    EXPECT_EQ(b.next(9.5, 8.0), 10.0);
    EXPECT_FALSE(b.is_long);
    // Equal up and down moves start long; bar 2's low at bar 1's low reverses
    // at once, returning bar 2's high.
    Sar c(0.02, 0.2);
    c.next(10.0, 9.0);
    EXPECT_EQ(c.next(11.0, 8.0), 11.0);
    EXPECT_FALSE(c.is_long);
    Sar d(0.02, 0.2);
    d.next(10.0, 9.0);
    EXPECT_EQ(d.next(10.5, 9.0), 10.5);  // low at bar 1's low
    // A down move that is not positive starts long too.
    Sar e(0.02, 0.2);
    e.next(10.0, 9.0);
    EXPECT_EQ(e.next(9.5, 9.2), 9.0);
    EXPECT_TRUE(e.is_long);
}

TEST(Sar, WorkedSequenceWithReversals) {
    Sar s(0.02, 0.2);
    const std::vector<Bar> bars{{10, 9}, {11, 10}, {12, 11}, {11.5, 9}, {11, 10}, {12, 10.5}};
    std::vector<double> out;
    for (const Bar& b : bars) out.push_back(s.next(b.high, b.low));
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], 9.0);
    const double sar3 = (11.0 - 9.0) * 0.02 + 9.0;
    EXPECT_EQ(out[2], sar3);
    // Bar 4 breaks below: the stop jumps to the extreme 12.
    EXPECT_EQ(out[3], 12.0);
    // Next stop (9 - 12) * 0.02 + 12 = 11.94 is clamped up to the prior high 12.
    EXPECT_EQ(out[4], 12.0);
    // Bar 6 breaks above 11.94: reversal at the lowest of ep, previous low, low.
    EXPECT_EQ(out[5], 9.0);
    EXPECT_TRUE(s.is_long);
}

TEST(Sar, AccelerationGrowsToItsCap) {
    Sar s(0.02, 0.2);
    s.next(10.0, 9.0);
    s.next(11.0, 10.0);
    double af = 0.02;
    EXPECT_EQ(s.af, af);
    for (int i = 2; i < 20; ++i) {
        s.next(10.0 + i, 9.0 + i);
        af = std::fmin(af + 0.02, 0.2);
        EXPECT_EQ(s.af, af) << i;
    }
    EXPECT_EQ(s.af, 0.2);
}

TEST(Sar, AccelerationAboveCapIsLoweredOnFirstExtreme) {
    Sar s(0.3, 0.2);
    s.next(10.0, 9.0);
    s.next(11.0, 10.0);
    EXPECT_EQ(s.af, 0.3);
    s.next(12.0, 11.0);
    EXPECT_EQ(s.af, 0.2);
}

TEST(Sar, ClampsKeepStopOutsideLastTwoBars) {
    Sar s(0.02, 0.2);
    std::uint64_t seed = 7;
    double x = 100.0;
    double prev_high = 0.0, prev_low = 0.0;
    for (int i = 0; i < 500; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        x += static_cast<double>(static_cast<std::int64_t>(seed >> 33) % 201 - 100) / 50.0;
        const double hi = x + 1.0, lo = x - 1.0;
        s.next(hi, lo);
        if (i >= 2) {
            if (s.is_long) {
                EXPECT_LE(s.sar, lo);
                EXPECT_LE(s.sar, prev_low);
            } else {
                EXPECT_GE(s.sar, hi);
                EXPECT_GE(s.sar, prev_high);
            }
        }
        prev_high = hi;
        prev_low = lo;
    }
}

TEST(Sar, NanBarIsPassedOverByClamps) {
    Sar s(0.02, 0.2);
    s.next(10.0, 9.0);
    s.next(11.0, 10.0);
    s.next(12.0, 11.0);
    const double r = s.next(NAN, NAN);
    EXPECT_FALSE(std::isnan(r));
    EXPECT_FALSE(std::isnan(s.sar));
}

TEST(SarExt, StartValueForcesDirection) {
    SarExt s(-100.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    EXPECT_TRUE(std::isnan(s.next(10.0, 9.0)));
    EXPECT_EQ(s.next(11.0, 10.0), -100.0);
    EXPECT_FALSE(s.is_long);

    SarExt reach(-100.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    reach.next(10.0, 9.0);
    EXPECT_EQ(reach.next(100.0, 10.0), 10.0);  // high reaches 100: reversal to long
    EXPECT_TRUE(reach.is_long);

    SarExt up(5.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    up.next(10.0, 9.0);
    EXPECT_EQ(up.next(9.5, 8.0), 5.0);  // long despite the down move
    EXPECT_TRUE(up.is_long);

    SarExt nan_start(NAN, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    nan_start.next(10.0, 9.0);
    nan_start.next(11.0, 10.0);
    EXPECT_FALSE(nan_start.is_long);
}

TEST(SarExt, NegativeWhileShort) {
    SarExt s(0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    s.next(10.0, 9.0);
    EXPECT_EQ(s.next(9.5, 8.0), -10.0);  // short start at bar 1's high
    const double stop = s.sar;
    const double r = s.next(9.0, 7.0);  // continuation with a new low
    EXPECT_EQ(r, -stop);
    EXPECT_EQ(s.af_short, std::fmin(0.02 + 0.02, 0.2));
}

TEST(SarExt, OffsetOnReverse) {
    // Long start reverses at once: extreme 11 moved up 1 %.
    SarExt s(0.0, 0.01, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    s.next(10.0, 9.0);
    EXPECT_EQ(s.next(11.0, 8.0), -(11.0 * 0.01 + 11.0));
    EXPECT_FALSE(s.is_long);
    // Short start reverses at once: extreme moved down 1 %.
    SarExt t(-12.0, 0.01, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    t.next(10.0, 9.0);
    EXPECT_EQ(t.next(12.5, 8.5), 8.5 - 8.5 * 0.01);
    EXPECT_TRUE(t.is_long);
}

TEST(SarExt, SeparateLongAndShortAccelerations) {
    SarExt s(1.0, 0.0, 0.01, 0.03, 0.07, 0.05, 0.04, 0.5);
    s.next(10.0, 9.0);
    s.next(11.0, 10.0);
    EXPECT_EQ(s.af_long, 0.01);
    s.next(12.0, 11.0);
    EXPECT_EQ(s.af_long, 0.01 + 0.03);
    s.next(13.0, 12.0);
    EXPECT_EQ(s.af_long, 0.07);  // capped
    s.next(12.5, 1.0);           // reversal to short
    EXPECT_FALSE(s.is_long);
    EXPECT_EQ(s.af_short, 0.05);
}

TEST(SarExt, MatchesSarInMagnitudeWithPlainSettings) {
    Sar a(0.02, 0.2);
    SarExt b(0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    std::uint64_t seed = 99;
    double x = 50.0;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        x += static_cast<double>(static_cast<std::int64_t>(seed >> 33) % 201 - 100) / 100.0;
        const double ra = a.next(x + 0.5, x - 0.5);
        const double rb = b.next(x + 0.5, x - 0.5);
        if (i == 0) {
            EXPECT_TRUE(std::isnan(ra) && std::isnan(rb));
            continue;
        }
        EXPECT_EQ(a.is_long, b.is_long);
        EXPECT_EQ(b.is_long ? rb : -rb, ra) << i;
    }
}

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// (high, low) bars around a rough walk (flat stretches, signed zeros,
// infinities, far values), now and then with the low above the high.
trelvan::testing::InputSeries<2> rough_bars(std::size_t n, unsigned seed) {
    trelvan::testing::InputSeries<2> in{trelvan::testing::rough_series(n, seed), {}};
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> spread(0.0, 0.8);
    for (double& high : in[0]) {
        double low = high - std::fabs(spread(rng));
        if (rng() % 20 == 0) std::swap(high, low);
        in[1].push_back(low);
    }
    return in;
}

const trelvan::testing::InputSeries<2> kProbe{{{101.0, 99.5, 0.0, 100.25, 103.0}, {99.0, 98.0, -1.0, 99.0, 102.5}}};
const auto kOneLine = [](double v) { return std::array<double, 1>{v}; };
}  // namespace

TEST(Sar, BlockStepEqualsRowSteps) {
    unsigned seed = 40;
    const double settings[][2] = {{0.02, 0.2}, {0.3, 0.2}, {0.0, 0.0}, {0.5, 1.0}, {-0.02, 0.2}, {0.02, kNaN}};
    for (const auto& c : settings) {
        const auto in = rough_bars(5000, seed++);
        auto make = [&] { return Sar(c[0], c[1]); };
        trelvan::testing::expect_block_step_matches_rows<2, 1>(make, kOneLine, in, kProbe, seed);
        for (std::size_t warm : {0, 1, 30}) {
            trelvan::testing::expect_block_with_nan_refused<2, 1>(make, kOneLine, in, warm, kProbe);
        }
    }
}

TEST(SarExt, BlockStepEqualsRowSteps) {
    unsigned seed = 60;
    // start value, offset on reverse, then initial, step and maximum
    // acceleration of long runs and of short runs.
    const double settings[][8] = {
        {0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2},     {0.0, 0.01, 0.01, 0.03, 0.3, 0.05, 0.04, 0.5},
        {95.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2},    {1e6, -0.02, 0.3, 0.1, 0.2, 0.0, 0.0, 0.0},
        {-105.0, 0.5, 0.0, 0.0, 0.0, 0.5, 0.5, 0.5},      {-1e-3, 0.01, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2},
        {kNaN, kNaN, 0.02, kNaN, 0.2, 0.02, 0.02, kNaN},
    };
    for (const auto& c : settings) {
        const auto in = rough_bars(5000, seed++);
        auto make = [&] { return SarExt(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]); };
        trelvan::testing::expect_block_step_matches_rows<2, 1>(make, kOneLine, in, kProbe, seed);
        for (std::size_t warm : {0, 1, 30}) {
            trelvan::testing::expect_block_with_nan_refused<2, 1>(make, kOneLine, in, warm, kProbe);
        }
    }
}

// The block step counts its bars as the row steps do, up to the largest count.
TEST(Sar, BlockStepCountSaturates) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const auto in = rough_bars(40, 80);
    std::vector<double> out(40);
    Sar a(0.02, 0.2);
    SarExt b(-50.0, 0.01, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2);
    ASSERT_TRUE(a.next_run(in[0].data(), in[1].data(), out.data(), 25));
    ASSERT_TRUE(b.next_run(in[0].data(), in[1].data(), out.data(), 25));
    EXPECT_EQ(a.count, 25u);
    EXPECT_EQ(b.count, 25u);
    a.count = kMax - 3;
    b.count = kMax - 3;
    ASSERT_TRUE(a.next_run(in[0].data() + 25, in[1].data() + 25, out.data(), 15));
    ASSERT_TRUE(b.next_run(in[0].data() + 25, in[1].data() + 25, out.data(), 15));
    EXPECT_EQ(a.count, kMax);
    EXPECT_EQ(b.count, kMax);
}
