#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/src/indicators/geometric_patterns.hpp"

using namespace trelvan;

namespace {

// Five pivots: shoulders and head at bars b0, b0 + w/2, b0 + w, troughs
// (top) or peaks (bottom) halfway between, on a neckline through `neck`.
std::vector<SwingPoint> pattern(bool top, double ls, double head, double rs, double neck, std::uint64_t w,
                                double neck_slope = 0.0) {
    const std::uint64_t b0 = 100;
    const std::uint64_t b1 = b0 + w / 4, b2 = b0 + w / 2, b3 = b0 + w - w / 4, b4 = b0 + w;
    return {{b0, ls, top},
            {b1, neck + neck_slope * static_cast<double>(b1 - b0), !top},
            {b2, head, top},
            {b3, neck + neck_slope * static_cast<double>(b3 - b0), !top},
            {b4, rs, top}};
}

// A scanner positioned at `bars_seen` with the given pivots, atr and midpoint.
GeometricPatternScanner at(std::vector<SwingPoint> pivots, double atr, std::uint64_t bars_seen, double mid) {
    GeometricPatternScanner s(2);
    s.pivots = std::move(pivots);
    s.atr = atr;
    s.bars_seen = bars_seen;
    s.tail_mid[(bars_seen - 1) % GeometricPatternScanner::kTail] = mid;
    return s;
}

std::size_t detected(std::vector<SwingPoint> pivots, double atr = 1.0) {
    GeometricPatternScanner s = at(std::move(pivots), atr, 200, 95.0);
    s.step_head_and_shoulders();
    return s.hs_setups.size();
}

}  // namespace

TEST(HeadAndShoulders, ShoulderTolerance) {
    EXPECT_EQ(detected(pattern(true, 98, 100, 96, 90, 20)), 1u);
    EXPECT_EQ(detected(pattern(true, 98, 100, 95.99, 90, 20)), 0u);
    // A negative head: the quotient is negative, the test always passes.
    EXPECT_EQ(detected(pattern(true, -110, -100, -105, -130, 20)), 1u);
    // A bottom divides by max(|head|, 1e-8).
    EXPECT_EQ(detected(pattern(false, 0.5, 0.0, 0.5, 20, 20)), 1u);
    EXPECT_EQ(detected(pattern(false, 0.5, 0.0, 0.6, 20, 20)), 0u);
}

TEST(HeadAndShoulders, WidthHeightAndKinds) {
    EXPECT_EQ(detected(pattern(true, 99, 100, 99, 90, 9)), 0u);
    EXPECT_EQ(detected(pattern(true, 99, 100, 99, 90, 10)), 1u);
    // Height 10 against 1.5 x atr.
    EXPECT_EQ(detected(pattern(true, 99, 100, 99, 90, 20), 10.0 / 1.5), 1u);
    EXPECT_EQ(detected(pattern(true, 99, 100, 99, 90, 20), std::nextafter(10.0 / 1.5, 100.0)), 0u);
    auto mixed = pattern(true, 99, 100, 99, 90, 20);
    mixed[3].is_high = true;
    EXPECT_EQ(detected(mixed), 0u);
}

TEST(HeadAndShoulders, Scores) {
    GeometricPatternScanner s(2);
    s.atr = 1.0;
    // Equal shoulders, equal spacing, flat neckline, height >= 1.5 atr.
    EXPECT_EQ(s.score_hs(99, 99, 100, 0, 10, 20, 0.0, 10.0), 90.0);
    // 45 degrees adds nothing for flatness; 15 degrees about 10.
    EXPECT_EQ(s.score_hs(99, 99, 100, 0, 10, 20, 1.0, 10.0), 70.0);
    EXPECT_NEAR(s.score_hs(99, 99, 100, 0, 10, 20, std::tan(15.0 * 0.017453292519943295), 10.0), 80.0, 1e-9);
    // Unordered bars give no time symmetry; a NaN height counts fully; a NaN total is 100.
    EXPECT_EQ(s.score_hs(99, 99, 100, 10, 10, 20, 0.0, 10.0), 80.0);
    EXPECT_EQ(s.score_hs(99, 99, 100, 0, 10, 20, 0.0, NAN), 90.0);
    EXPECT_EQ(s.score_hs(99, 99, 100, 0, 10, 20, 0.0, 1.0), 80.0);  // height part 20
    EXPECT_EQ(s.score_hs(NAN, 99, 100, 0, 10, 20, 0.0, 10.0), 60.0);
}

TEST(HeadAndShoulders, BreakoutAfterDetectionAndExpiry) {
    // A top over bars 100..120 with its neckline at 90: detected at bar count
    // 130 (nothing is examined that bar), broken the bar after.
    GeometricPatternScanner s = at(pattern(true, 99, 100, 99, 90, 20), 1.0, 130, 80.0);
    EXPECT_FALSE(s.step_head_and_shoulders());
    ASSERT_EQ(s.hs_setups.size(), 1u);
    EXPECT_EQ(s.hs_setups[0].last_seen_count, 130u);
    const std::uint32_t id = s.hs_setups[0].id;
    s.bars_seen = 131;
    s.tail_mid[130 % GeometricPatternScanner::kTail] = 89.0;
    const auto hs = s.step_head_and_shoulders();
    ASSERT_TRUE(hs);
    EXPECT_EQ(hs->id, id);
    EXPECT_TRUE(hs->is_bearish);
    EXPECT_EQ(hs->height, 10.0);
    EXPECT_EQ(hs->height_atr, 10.0);
    EXPECT_EQ(hs->score, 90.0);
    EXPECT_TRUE(s.hs_setups.empty());
    // Taken once: the same pivots give no second setup.
    s.bars_seen = 132;
    EXPECT_FALSE(s.step_head_and_shoulders());
    EXPECT_TRUE(s.hs_setups.empty());

    // No breakout: kept while the right shoulder is 60 bars back, dropped at 61.
    GeometricPatternScanner e = at(pattern(true, 99, 100, 99, 90, 20), 1.0, 130, 95.0);
    e.step_head_and_shoulders();
    e.pivots.clear();
    for (std::uint64_t n = 131; n <= 181; ++n) {
        e.bars_seen = n;
        e.tail_mid[(n - 1) % GeometricPatternScanner::kTail] = 95.0;
        EXPECT_FALSE(e.step_head_and_shoulders());
        EXPECT_EQ(e.hs_setups.size(), n <= 180 ? 1u : 0u) << n;
    }
}

TEST(HeadAndShoulders, NecklineIsReadAtTheBarCount) {
    // Neckline rising 1 per bar through 90 at bar 105: at bar count 131 it is 116.
    auto p = pattern(false, 60, 50, 60, 90, 20, 0.0);
    GeometricPatternScanner s = at(p, 1.0, 130, 0.0);
    s.step_head_and_shoulders();
    ASSERT_EQ(s.hs_setups.size(), 1u);
    s.hs_setups[0].neckline_slope = 1.0;
    s.hs_setups[0].neckline_intercept = -15.0;
    s.bars_seen = 131;
    s.tail_mid[130 % GeometricPatternScanner::kTail] = 116.0;  // not above 131 - 15
    EXPECT_FALSE(s.step_head_and_shoulders());
    s.bars_seen = 132;
    s.tail_mid[131 % GeometricPatternScanner::kTail] = 117.5;  // above 117
    EXPECT_TRUE(s.step_head_and_shoulders());
}

TEST(HeadAndShoulders, FlagAndPatternInOneStep) {
    GeometricPatternScanner s(2);
    const double bars[][2] = {{10, 9}, {15, 10}, {20, 15}, {19, 18.5}, {18.8, 18.3}, {18.6, 18.1}, {18.4, 17.9}};
    for (const auto& b : bars) s.next(b[0], b[1]);
    HsSetup bottom;
    bottom.id = 77;
    bottom.neckline_slope = 0.0;
    bottom.neckline_intercept = 20.0;
    bottom.right_shoulder_bar = 6;
    bottom.last_seen_count = 7;
    bottom.score = 80.0;
    s.hs_setups.push_back(bottom);
    const GeometricNext g = s.next(21, 20);
    ASSERT_TRUE(g.flag);
    ASSERT_TRUE(g.hs);
    EXPECT_EQ(g.hs->id, 77u);
    EXPECT_FALSE(g.hs->is_bearish);
}
