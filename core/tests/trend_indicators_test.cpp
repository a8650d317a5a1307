#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/src/indicators/trend_indicators.hpp"

using namespace trelvan;

TEST(GapMomentum, FirstBarAndRatios) {
    GapMomentum g(2, 2);
    const GapMomentumOutput b1 = g.next(10.0, 10.0);
    EXPECT_EQ(b1.gap_ratio, 1.0);
    EXPECT_EQ(b1.gap_signal, 1.0);
    // Up gap only: the down sum is 0, the ratio falls back to 1.0.
    const GapMomentumOutput b2 = g.next(11.0, 11.0);
    EXPECT_EQ(b2.gap_ratio, 1.0);
    EXPECT_EQ(b2.gap_signal, 1.0);
    // Down gap of 1 against up gap of 1.
    const GapMomentumOutput b3 = g.next(10.0, 10.0);
    EXPECT_EQ(b3.gap_ratio, 100.0);
    EXPECT_EQ(b3.gap_signal, (1.0 + 100.0) / 2.0);
    // Window of two bars: up gaps 0 and 2, down gaps 1 and 0.
    const GapMomentumOutput b4 = g.next(12.0, 12.0);
    EXPECT_EQ(b4.gap_ratio, 200.0);
    EXPECT_EQ(b4.gap_signal, (100.0 + 200.0) / 2.0);
}

TEST(GapMomentum, NoDownGapsGivesOne) {
    GapMomentum g(5, 3);
    double close = 10.0;
    for (int i = 0; i < 20; ++i) {
        const GapMomentumOutput o = g.next(close + 0.5, close + 1.0);
        close += 1.0;
        EXPECT_EQ(o.gap_ratio, 1.0);
        EXPECT_EQ(o.gap_signal, 1.0);
    }
    EXPECT_GT(g.up_sum, 0.0);
}

TEST(GapMomentum, OnlyDownGapsGiveZero) {
    GapMomentum g(3, 1);
    g.next(10.0, 10.0);
    EXPECT_EQ(g.next(9.0, 9.0).gap_ratio, 0.0);
}

TEST(TradjEma, FirstCloseThenRangeAdjustedFactor) {
    TradjEma t(3, 2, 1.0);  // alpha 0.5
    EXPECT_EQ(t.next(10.0, 8.0, 9.0), 9.0);
    // True range 3 is the window's largest: factor (1 * 1 + 1) * 0.5 = 1.
    EXPECT_EQ(t.next(12.0, 9.0, 11.0), 11.0);
    // Gap down below the previous close: true high is the previous close 11.
    // Range 11 - 7 = 4, window {3, 4}: h = 1 again.
    EXPECT_EQ(t.next(8.0, 7.0, 7.5), 7.5);
}

TEST(TradjEma, FlatRangeWindowUsesPlainAlpha) {
    TradjEma t(3, 4, 5.0);
    EXPECT_EQ(t.next(11.0, 10.0, 10.0), 10.0);
    // Each later bar's true range is 1, like the first: h = 0.
    EXPECT_EQ(t.next(10.5, 9.5, 10.0), 10.0);
    EXPECT_EQ(t.next(11.0, 10.0, 11.0), (11.0 - 10.0) * ((0.0 * 5.0 + 1.0) * 0.5) + 10.0);
}

TEST(AdaptiveEma, FirstCloseThenRangePositionFactor) {
    AdaptiveEma a(3, 2);  // alpha 0.5
    EXPECT_EQ(a.next(10.0, 8.0, 9.0), 9.0);
    // Close at the top of the range 8..12: factor 2 * alpha = 1.
    EXPECT_EQ(a.next(12.0, 9.0, 12.0), 12.0);
    // Close at mid-range of 9..13 (window of two bars): factor alpha.
    EXPECT_EQ(a.next(13.0, 10.0, 11.0), (11.0 - 12.0) * (1.0 * 0.5) + 12.0);
}

TEST(AdaptiveEma, FlatRangeUsesFactorOne) {
    AdaptiveEma a(1, 3);  // alpha 1
    EXPECT_EQ(a.next(5.0, 5.0, 5.0), 5.0);
    EXPECT_EQ(a.next(5.0, 5.0, 7.0), 7.0);  // g = 1 for hh == ll
}

TEST(Vortex, FirstBarAndWindow) {
    Vortex v(2);
    const VortexOutput b1 = v.next(10.0, 8.0, 9.0);
    EXPECT_EQ(b1.plus, 1.0);
    EXPECT_EQ(b1.minus, 1.0);
    const VortexOutput b2 = v.next(11.0, 9.0, 10.0);
    EXPECT_EQ(b2.plus, 3.0 / 2.0);
    EXPECT_EQ(b2.minus, 1.0 / 2.0);
    // Bar 1's zeros stay in the windows until two more bars have passed.
    EXPECT_EQ(v.trs.len(), 2u);
    const VortexOutput b3 = v.next(12.0, 10.0, 11.0);
    EXPECT_EQ(v.trs.len(), 2u);
    EXPECT_EQ(b3.plus, 6.0 / 4.0);
    EXPECT_EQ(b3.minus, 2.0 / 4.0);
    // Bar 4 drops below: true range 6 from the previous close 11.
    const VortexOutput b4 = v.next(9.0, 5.0, 6.0);
    EXPECT_EQ(b4.plus, (3.0 + 1.0) / (2.0 + 6.0));
    EXPECT_EQ(b4.minus, (1.0 + 7.0) / (2.0 + 6.0));
}

TEST(Vortex, IdenticalBarsGiveOnesForEver) {
    Vortex v(3);
    for (int i = 0; i < 20; ++i) {
        const VortexOutput o = v.next(5.0, 5.0, 5.0);
        EXPECT_EQ(o.plus, 1.0);
        EXPECT_EQ(o.minus, 1.0);
    }
}

TEST(Rsmk, WarmupCountsAcceptedBarsOnly) {
    Rsmk r(3, 1);  // ema_length 1: alpha 1, the momentum itself
    EXPECT_EQ(r.next(2.0, 1.0), 0.0);
    EXPECT_EQ(r.next(4.0, 1.0), 0.0);
    EXPECT_EQ(r.next(0.0, 1.0), 0.0);   // zero price: not counted
    EXPECT_EQ(r.next(5.0, -1.0), 0.0);  // negative reference: not counted
    EXPECT_EQ(r.next(8.0, 1.0), 0.0);
    EXPECT_EQ(r.ratios.len(), 3u);
    EXPECT_EQ(r.next(16.0, 1.0), 100.0 * (std::log(16.0 / 1.0) - std::log(2.0 / 1.0)));
    EXPECT_EQ(r.next(64.0, 2.0), 100.0 * (std::log(64.0 / 2.0) - std::log(4.0 / 1.0)));
}

TEST(Rsmk, SmoothsTheMomentum) {
    Rsmk r(1, 3);  // alpha 0.5
    r.next(1.0, 1.0);
    const double m1 = std::log(std::exp(1.0)) - std::log(1.0);
    EXPECT_EQ(r.next(std::exp(1.0), 1.0), 100.0 * m1);
    const double m2 = std::log(std::exp(1.0) * 2.0 / 1.0) - std::log(std::exp(1.0));
    EXPECT_EQ(r.next(std::exp(1.0) * 2.0, 1.0), 100.0 * (m2 * 0.5 + (1.0 - 0.5) * m1));
}
