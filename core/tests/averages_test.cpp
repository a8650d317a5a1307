#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/alma.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/tests/average_block_steps.hpp"
#include "core/tests/test_support.hpp"

using trelvan::testing::run;

using namespace trelvan;

TEST(Sma, RunningValueFromFirstBar) {
    EXPECT_EQ(run(Sma(3), {1, 2, 3, 4}), (std::vector<double>{1, 1.5, 2, 3}));
    for (double v : run(Sma(0), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(run(Sma(1), {4, 7}), (std::vector<double>{4, 7}));
}

TEST(Sma, NanPoisonsRunningSum) {
    auto out = run(Sma(2), {1, NAN, 3, 4, 5});
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i]));
}

TEST(Sma, UpdateOrderAddsBeforeSubtracting) {
    // sum = (1e16 + 1) - 1e16 differs from (1e16 - 1e16) + 1 in doubles.
    Sma a(1);
    a.next(1e16);
    EXPECT_EQ(a.next(1.0), (1e16 + 1.0) - 1e16);
    SmaStage b(1);
    b.next(1e16);
    EXPECT_EQ(b.next(1.0), (1e16 - 1e16) + 1.0);
}

TEST(SmaStage, WarmUpAndPeriodZero) {
    auto out = run(SmaStage(3), {1, 2, 3, 4});
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 2.0);
    EXPECT_EQ(out[3], 3.0);
    SmaStage z(0);
    EXPECT_TRUE(std::isnan(z.next(1.0)));
    EXPECT_EQ(z.window.len(), 0u);
}

TEST(Wma, Values) {
    EXPECT_EQ(run(Wma(3), {1, 2, 3}), (std::vector<double>{1, 5.0 / 3.0, 14.0 / 6.0}));
    EXPECT_EQ(run(Wma(0), {1, 2}), (std::vector<double>{0, 0}));
    // After the window is full the oldest value leaves: (2 + 2*3 + 3*4) / 6.
    EXPECT_EQ(run(Wma(3), {1, 2, 3, 4}).back(), 20.0 / 6.0);
}

TEST(Wma, NanOnlyWhileInWindow) {
    auto out = run(Wma(2), {1, NAN, 3, 4, 5});
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_TRUE(std::isnan(out[2]));
    EXPECT_EQ(out[3], (3.0 + 2.0 * 4.0) / 3.0);
}

TEST(Alma, EdgeCases) {
    EXPECT_EQ(run(Alma(0, 0.85, 6.0), {1, 2}), (std::vector<double>{0, 0}));
    EXPECT_EQ(run(Alma(1, 0.85, 6.0), {3.5, -2.0}), (std::vector<double>{3.5, -2.0}));
    // sigma 0: infinite spread, equal weights, full-window result is the mean.
    auto out = run(Alma(4, 0.85, 0.0), {1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(out[3], 2.5);
}

TEST(Alma, WeightsNormalisedAndWarmUp) {
    Alma a(9, 0.85, 6.0);
    double total = 0.0;
    for (double w : a.weights) total += w;
    EXPECT_NEAR(total, 1.0, 1e-15);
    // Peak towards the newest bar for offset 0.85.
    EXPECT_GT(a.weights[8], a.weights[0]);
    const double w = a.weights[8];
    EXPECT_EQ(a.next(7.0), (7.0 * w) / w);
    std::vector<double> xs = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Alma b(9, 0.85, 6.0);
    double last = 0;
    for (double x : xs) last = b.next(x);
    double expect = 0.0;
    for (int i = 0; i < 9; ++i) expect += b.weights[i] * xs[i];
    EXPECT_EQ(last, expect);
}

TEST(Hma, Periods) {
    EXPECT_EQ(run(Hma(0), {1, 2}), (std::vector<double>{0, 0}));
    EXPECT_EQ(run(Hma(1), {1, 2}), (std::vector<double>{-1, -2}));
    // Period 2: half and root have period 1, result is 2v - wma2.
    Hma h2(2);
    Wma full(2);
    for (double x : {1.0, 4.0, 2.0}) EXPECT_EQ(h2.next(x), 2.0 * x - full.next(x));
    Hma h16(16);
    EXPECT_EQ(h16.half.period, 8u);
    EXPECT_EQ(h16.root.period, 4u);
    EXPECT_EQ(Hma(3).root.period, 1u);
}

namespace {
// w_i = exp(-(i - m)^2 / (2 s^2)) with m = offset (n - 1) and s = n / sigma,
// then each divided by their sum.
std::vector<double> gaussian_weights(std::uint64_t period, double offset, double sigma) {
    const double n = static_cast<double>(period);
    const double m = offset * (n - 1.0);
    const double s = n / sigma;
    std::vector<double> w(period);
    double sum = 0.0;
    for (std::uint64_t i = 0; i < period; ++i) {
        const double d = static_cast<double>(i) - m;
        w[i] = std::exp(-(d * d) / (2.0 * (s * s)));
        sum += w[i];
    }
    for (double& x : w) x = x / sum;
    return w;
}
}  // namespace

TEST(Alma, WeightsFollowTheGaussianFormula) {
    struct Case { std::uint64_t period; double offset; double sigma; };
    for (Case c : {Case{9, 0.85, 6.0}, Case{10, 0.5, 3.0}, Case{7, 0.0, 1.5}, Case{5, 1.0, 0.5}}) {
        Alma a(c.period, c.offset, c.sigma);
        EXPECT_EQ(a.weights, gaussian_weights(c.period, c.offset, c.sigma)) << "period " << c.period;
    }
    // Symmetric case by hand: period 5, offset 0.5, sigma 1 gives m = 2, s = 5,
    // raw weights exp(-0.08), exp(-0.02), 1, exp(-0.02), exp(-0.08).
    Alma sym(5, 0.5, 1.0);
    EXPECT_EQ(sym.weights[0], sym.weights[4]);
    EXPECT_EQ(sym.weights[1], sym.weights[3]);
    EXPECT_NEAR(sym.weights[0] / sym.weights[2], std::exp(-0.08), 1e-15);
    EXPECT_NEAR(sym.weights[1] / sym.weights[2], std::exp(-0.02), 1e-15);
}

TEST(Alma, WarmUpUsesTheLastWeightsOldestFirst) {
    const std::vector<double> xs = {3.0, -1.0, 8.0, 2.5, 4.0};
    Alma a(6, 0.85, 6.0);
    const std::vector<double> w = gaussian_weights(6, 0.85, 6.0);
    for (std::size_t k = 1; k <= xs.size(); ++k) {
        // k values seen: w[6 - k] .. w[5] against the values oldest to newest.
        double num = 0.0;
        double den = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            num += w[6 - k + j] * xs[j];
            den += w[6 - k + j];
        }
        EXPECT_EQ(a.next(xs[k - 1]), num / den) << "bar " << k;
    }
    // Sixth bar fills the window: plain weighted sum, no division.
    double full = 0.0;
    const std::vector<double> all = {3.0, -1.0, 8.0, 2.5, 4.0, 6.0};
    for (std::size_t i = 0; i < 6; ++i) full += w[i] * all[i];
    EXPECT_EQ(a.next(6.0), full);
    // Seventh bar: the oldest leaves.
    double next = 0.0;
    const std::vector<double> win = {-1.0, 8.0, 2.5, 4.0, 6.0, 1.0};
    for (std::size_t i = 0; i < 6; ++i) next += w[i] * win[i];
    EXPECT_EQ(a.next(1.0), next);
}

TEST(Alma, LongPeriodKeepsOnlyTheWeightsItsWindowUses) {
    // Periods above the 1024 weights kept from the start: the weights grow
    // with the window, every result as with the full list of weights.
    for (std::uint64_t period : {1025u, 1500u, 4100u}) {
        const std::vector<double> w = gaussian_weights(period, 0.85, 6.0);
        Alma a(period, 0.85, 6.0);
        EXPECT_EQ(a.weights.size(), 1024u);
        std::vector<double> xs;
        std::uint64_t seed = period;
        for (std::uint64_t bar = 1; bar <= period + 40; ++bar) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            xs.push_back(100.0 + static_cast<double>(seed >> 44) / 65536.0);
            const std::uint64_t k = xs.size() < period ? xs.size() : period;
            double num = 0.0, den = 0.0, full = 0.0;
            for (std::uint64_t j = 0; j < k; ++j) {
                const double x = xs[xs.size() - k + j];
                num += w[period - k + j] * x;
                den += w[period - k + j];
                full += w[j] * x;
            }
            const double want = k < period ? num / den : full;
            ASSERT_EQ(a.next(xs.back()), want) << "period " << period << " bar " << bar;
            if (bar % 257 == 0 || bar == period) {
                ASSERT_GE(a.weights.size(), k);
            }
        }
        EXPECT_EQ(a.weights, w);
    }
    // A period whose normalising sum would run over 2^27 terms fails at once.
    EXPECT_THROW(Alma(Alma::kMaxPeriod + 1, 0.85, 6.0), std::length_error);
}

TEST(Alma, UnderflowedWeightGivesZeroInWarmUp) {
    // offset 0 puts the peak on the oldest position; a tiny spread makes the
    // newest weight underflow to 0, so the first bar returns 0.0.
    Alma a(50, 0.0, 1000.0);
    ASSERT_EQ(a.weights.back(), 0.0);
    EXPECT_EQ(a.next(5.0), 0.0);
}

TEST(Hma, StagePeriodsIncludingPerfectSquares) {
    struct Case { std::uint64_t period, half, root; };
    for (Case c : {Case{4, 2, 2}, Case{8, 4, 2}, Case{9, 4, 3}, Case{15, 7, 3}, Case{16, 8, 4},
                   Case{24, 12, 4}, Case{25, 12, 5}, Case{48, 24, 6}, Case{49, 24, 7},
                   Case{99, 49, 9}, Case{100, 50, 10}, Case{999999, 499999, 999},
                   Case{1000000, 500000, 1000}}) {
        Hma h(c.period);
        EXPECT_EQ(h.half.period, c.half) << "period " << c.period;
        EXPECT_EQ(h.full.period, c.period) << "period " << c.period;
        EXPECT_EQ(h.root.period, c.root) << "period " << c.period;
    }
}

TEST(Hma, ComposesTheThreeWeightedAverages) {
    Hma h(9);
    Wma half(4), full(9), root(3);
    for (double x : {10.0, 11.5, 9.0, 12.0, 13.25, 8.0, 7.5, 14.0, 15.0, 9.5, 10.0, 11.0}) {
        const double hv = half.next(x);
        const double fv = full.next(x);
        EXPECT_EQ(h.next(x), root.next(2.0 * hv - fv));
    }
}

// Wma's bars whose window starts before the block.
TEST(Wma, BlockStepBoundaries) {
    for (std::uint64_t p : {0u, 1u, 2u, 20u, 1500u}) {
        trelvan::testing::expect_average_block_boundaries([p] { return Wma(p); }, p, 92);
    }
}

TEST(WindowAverages, BlockStepEqualsRowSteps) {
    unsigned seed = 40;
    for (std::uint64_t p : {0u, 1u, 2u, 3u, 20u, 700u, 2500u, 6000u}) {
        SCOPED_TRACE(p);
        trelvan::testing::expect_average_block_steps([p] { return Sma(p); }, seed++);
        trelvan::testing::expect_average_block_steps([p] { return SmaStage(p); }, seed++);
        trelvan::testing::expect_average_block_steps([p] { return Wma(p); }, seed++);
    }
}
