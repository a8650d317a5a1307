#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/src/indicators/fractals.hpp"

using namespace trelvan;

TEST(Fractals, NothingBeforeFiveBars) {
    Fractals f;
    for (double h : {1.0, 2.0, 5.0, 2.0}) {
        const FractalsOutput o = f.next(h, -h);
        EXPECT_FALSE(o.bearish);
        EXPECT_FALSE(o.bullish);
    }
}

TEST(Fractals, StrictMiddleExtremes) {
    struct Case {
        std::vector<double> highs;
        std::vector<double> lows;
        bool bearish;
        bool bullish;
    };
    const std::vector<Case> cases{
        {{1, 2, 5, 2, 1}, {5, 4, 1, 4, 5}, true, true},
        {{1, 2, 5, 5, 1}, {5, 4, 1, 1, 5}, false, false},  // tie at position 3
        {{5, 2, 5, 2, 1}, {1, 4, 1, 4, 5}, false, false},  // tie at position 0
        {{1, 2, 5, 2, NAN}, {5, 4, 1, 4, NAN}, false, false},
        {{1, 2, NAN, 2, 1}, {5, 4, NAN, 4, 5}, false, false},
        {{1, 6, 5, 2, 1}, {5, 4, 3, 2, 1}, false, false},
    };
    for (const Case& c : cases) {
        Fractals f;
        FractalsOutput o{};
        for (std::size_t i = 0; i < 5; ++i) o = f.next(c.highs[i], c.lows[i]);
        EXPECT_EQ(o.bearish, c.bearish);
        EXPECT_EQ(o.bullish, c.bullish);
    }
}

TEST(Fractals, SlidesOverTheLastFiveBars) {
    Fractals f;
    const std::vector<double> highs{9, 1, 2, 5, 2, 1, 0};
    std::vector<bool> bear;
    for (double h : highs) bear.push_back(f.next(h, 0.0).bearish);
    // Bar 5 tests bar 3 (2 against 9, 1, 5, 2); bar 6 tests bar 4 (the 5).
    EXPECT_FALSE(bear[4]);
    EXPECT_TRUE(bear[5]);
    EXPECT_FALSE(bear[6]);
    EXPECT_EQ(f.highs.len(), 5u);
}

namespace {
// Ten bars of range 1.0 whose bodies would be dojis.
void warm_doji(CdlDoji& d) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d.next(0.0, 1.0, 0.0, 0.0), 0.0);
}
}  // namespace

TEST(CdlDoji, FirstTenBarsAreZero) {
    CdlDoji d;
    warm_doji(d);
    EXPECT_EQ(d.next(0.0, 1.0, 0.0, 0.0), 100.0);
}

TEST(CdlDoji, BodyAgainstTenthOfAverageRange) {
    CdlDoji a;
    warm_doji(a);
    EXPECT_EQ(a.next(0.0, 1.0, 0.0, 0.1), 100.0);  // equality counts
    CdlDoji b;
    warm_doji(b);
    EXPECT_EQ(b.next(0.0, 1.0, 0.0, 0.1000001), 0.0);
    CdlDoji c;
    warm_doji(c);
    EXPECT_EQ(c.next(0.1, 1.0, 0.0, 0.0), 100.0);  // a falling body alike
    EXPECT_EQ(c.next(0.5, 1.0, 0.0, 0.3), 0.0);
}

TEST(CdlDoji, OwnRangeEntersLaterBarsOnly) {
    CdlDoji d;
    warm_doji(d);
    // A huge range does not widen its own test...
    EXPECT_EQ(d.next(0.0, 1000.0, 0.0, 0.2), 0.0);
    // ...but the next ten bars compare with a sum of 1009.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d.next(0.0, 1.0, 0.0, 10.0), 100.0) << i;
    // Then it has left the window again.
    EXPECT_EQ(d.next(0.0, 1.0, 0.0, 10.0), 0.0);
}

TEST(CdlDoji, NonFiniteCases) {
    // A NaN sum (a range of inf - inf) gives 0.0 whatever the body.
    CdlDoji nan_sum;
    nan_sum.next(0.0, INFINITY, INFINITY, 0.0);
    for (int i = 0; i < 9; ++i) nan_sum.next(0.0, 1.0, 0.0, 0.0);
    EXPECT_TRUE(std::isnan(nan_sum.ranges_sum));
    EXPECT_EQ(nan_sum.next(0.0, 1.0, 0.0, 0.0), 0.0);
    EXPECT_EQ(nan_sum.next(INFINITY, INFINITY, 0.0, INFINITY), 0.0);

    // A NaN body (open and close the same infinity) with a finite sum: 100.0.
    CdlDoji nan_body;
    warm_doji(nan_body);
    EXPECT_EQ(nan_body.next(INFINITY, INFINITY, 0.0, INFINITY), 100.0);
    // ...also with an infinite sum.
    EXPECT_EQ(nan_body.next(-INFINITY, 1.0, 0.0, -INFINITY), 100.0);

    // 0.01 * sum and the body both +inf: inf - inf gives 0.0.
    CdlDoji both_inf;
    both_inf.next(0.0, INFINITY, 0.0, 0.0);
    for (int i = 0; i < 9; ++i) both_inf.next(0.0, 1.0, 0.0, 0.0);
    EXPECT_EQ(both_inf.ranges_sum, INFINITY);
    EXPECT_EQ(both_inf.next(0.0, 1.0, 0.0, INFINITY), 0.0);
    // An infinite sum against a finite body: a doji.
    CdlDoji inf_sum;
    inf_sum.next(0.0, INFINITY, 0.0, 0.0);
    for (int i = 0; i < 9; ++i) inf_sum.next(0.0, 1.0, 0.0, 0.0);
    EXPECT_EQ(inf_sum.next(0.0, 1.0, 0.0, 5.0), 100.0);
    // A finite sum against an infinite body: not a doji.
    CdlDoji inf_body;
    warm_doji(inf_body);
    EXPECT_EQ(inf_body.next(0.0, 1.0, 0.0, -INFINITY), 0.0);
}

TEST(CdlDoji, ZeroRangesAndZeroBody) {
    // 0.01 * 0 - 0 is +0: equality counts as a doji.
    CdlDoji d;
    for (int i = 0; i < 10; ++i) d.next(1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(d.next(1.0, 1.0, 1.0, 1.0), 100.0);
    EXPECT_EQ(d.next(1.0, 1.0, 1.0, 1.0 + 1e-12), 0.0);
}
