#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/src/indicators/alma.hpp"
#include "core/src/indicators/incremental/sma.hpp"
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
