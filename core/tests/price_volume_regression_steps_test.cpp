// The accumulation/distribution step shared by ad and Adosc, Beta's slope
// step beside its next, and the least-squares line family against the fit
// summed afresh from the window every bar.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/price_transform.hpp"

namespace trelvan {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal bit patterns or both NaN, so 0.0 and −0.0 count as different while NaN payloads are
// ignored.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

TEST(AdStep, ZeroAndNegativeRangesAddNothing) {
    // Rows are high, low, close, volume. Row 1 adds ((9.5 − 8) − (10 − 9.5))/2 × 100 = 50. Row 2
    // has zero range, row 3 adds −1 × 200 = −200, and row 4 has high below low.
    const double rows[4][4] = {{10, 8, 9.5, 100}, {10, 10, 10, 1000}, {12, 10, 10, 200}, {8, 10, 9, 50}};
    const double expected[4] = {50, 50, -150, -150};
    double total = 0.0;
    for (int i = 0; i < 4; ++i) {
        total = ad_step(total, rows[i][0], rows[i][1], rows[i][2], rows[i][3]);
        EXPECT_EQ(total, expected[i]);
    }
}

TEST(AdStep, AdoscAveragesTheSameTotal) {
    // With both periods 1 each stage is the total itself, so fast - slow is 0
    // and the inner total is the ad line step for step.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> g(0.0, 1.0);
    Adosc a(3, 7);
    double total = 0.0;
    for (int i = 0; i < 500; ++i) {
        const double c = 100.0 + g(rng), h = c + std::fabs(g(rng)), l = c - std::fabs(g(rng));
        const double v = std::floor(1000.0 * std::fabs(g(rng)));
        total = ad_step(total, h, l, c, v);
        (void)a.next(h, l, c, v);
        ASSERT_TRUE(same_bits(a.ad, total)) << i;
    }
    // With fast period 1 the fast line is the ad total (30, 30, 0, 40). The slow line seeds on bar
    // 3 as (30 + 30 + 0)/3 = 20, giving 0 − 20 = −20. On bar 4 it moves halfway to 40, reaching
    // 30, giving 10.
    Adosc b(1, 3);
    const double rows[4][4] = {{10, 8, 9.5, 60}, {10, 10, 10, 1000}, {12, 10, 10, 30}, {12, 10, 12, 40}};
    const double expected[4] = {kNaN, kNaN, -20.0, 10.0};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same_bits(b.next(rows[i][0], rows[i][1], rows[i][2], rows[i][3]), expected[i]));
}

TEST(PriceTransform, WrittenOrderDecidesTheLastBit) {
    // Summed left to right, each 1.0 is absorbed by 1e16, so the average is exactly 0; this pins
    // the order of the terms.
    EXPECT_EQ(avgprice(1e16, 1.0, 1.0, -1e16), 0.0);
    EXPECT_EQ(typprice(2.0, 2.0, 1.0), 5.0 / 3.0);
    // Dividing by 3 and multiplying by a third differ in the last bit, so the division must be
    // written as shown.
    EXPECT_NE(typprice(2.0, 2.0, 1.0), 5.0 * (1.0 / 3.0));
    EXPECT_EQ(wclprice(1e16, 1.0, 1.0), 2.5e15 + 0.5);
    EXPECT_EQ(medprice(3.0, 4.0), 3.5);
}

TEST(BetaSlope, NothingWhereNextGivesZeroForWantOfSpread) {
    // The previous x of 0 on bar 3 adds no return; on bar 5 x's two returns
    // are equal (no spread): no slope, where next gives 0.0.
    const double x[5] = {100, 0, 50, 100, 200};
    const double y[5] = {100, 50, 100, 200, 400};
    Beta a(2), b(2);
    // Bars 1–3 give NaN values, while bar 5 gives no value at all.
    const std::optional<double> expected[5] = {kNaN, kNaN, kNaN, 0.75, std::nullopt};
    for (int i = 0; i < 5; ++i) {
        const std::optional<double> s = a.slope(x[i], y[i]);
        ASSERT_EQ(s.has_value(), expected[i].has_value()) << i;
        if (s) {
            EXPECT_TRUE(same_bits(*s, *expected[i])) << i;
        }
        // next must give the slope where there is one and 0.0 where slope gives nothing.
        EXPECT_TRUE(same_bits(b.next(x[i], y[i]), s ? *s : 0.0)) << i;
    }
    // Periods 0 and 1 must never produce a finite slope.
    for (std::uint64_t p : {0u, 1u}) {
        Beta c(p);
        for (int i = 0; i < 5; ++i) {
            const std::optional<double> s = c.slope(x[i] + 1.0, y[i] + i);
            EXPECT_TRUE(!s || std::isnan(*s)) << p << " " << i;
        }
    }
}

// The fit summed afresh from a copy of the window every bar.
std::optional<LineFit> literal_fit(const std::deque<double>& w) {
    // x is the bar's index in the window (0 … n − 1), and y is the price.
    const double n = static_cast<double>(w.size());
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double fi = static_cast<double>(i);
        sx += fi;
        sy += w[i];
        sxy += fi * w[i];
        sxx += fi * fi;
    }
    // The denominator is n × Σx² − (Σx)². It is 0 for a one-value window (1 × 0 − 0), which gives
    // a NaN fit.
    const double d = std::fma(n, sxx, -(sx * sx));
    if (d == 0.0) return LineFit{kNaN, kNaN};
    const double b = std::fma(n, sxy, -(sx * sy)) / d;
    return LineFit{b, (sy - sx * b) / n};
}

TEST(LineFit, InPlaceWalkGivesTheLiteralFit) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> g(0.0, 1.0);
    for (std::uint64_t p : {0u, 1u, 2u, 3u, 7u, 30u}) {
        Linearreg v(p);
        Tsf f(p);
        LinearregSlope s(p);
        LinearregIntercept c(p);
        LinearregAngle a(p);
        std::deque<double> w;
        double price = 100.0;
        for (int i = 0; i < 300; ++i) {
            price = std::round((price + g(rng)) * 100.0) / 100.0;
            w.push_back(price);
            // The window holds p values, or one value when p is 0.
            if (w.size() > (p == 0 ? 1 : p)) w.pop_front();
            std::optional<LineFit> fit;
            // With p = 0 the fit exists from the first bar, but its single-value window makes it
            // NaN.
            if (w.size() >= p) fit = literal_fit(w);
            const double pv = static_cast<double>(p);
            // Linearreg evaluates the line at the last index p − 1, and Tsf one step past it at p.
            ASSERT_TRUE(same_bits(v.next(price), fit ? (pv - 1.0) * fit->slope + fit->intercept : kNaN)) << p << " " << i;
            ASSERT_TRUE(same_bits(f.next(price), fit ? pv * fit->slope + fit->intercept : kNaN));
            ASSERT_TRUE(same_bits(s.next(price), fit ? fit->slope : kNaN));
            ASSERT_TRUE(same_bits(c.next(price), fit ? fit->intercept : kNaN));
            // The angle is the arctangent of the slope in degrees; 57.29577951308232 is 180/π.
            ASSERT_TRUE(same_bits(a.next(price), fit ? std::atan(fit->slope) * 57.29577951308232 : kNaN));
        }
    }
}

}  // namespace
}  // namespace trelvan
