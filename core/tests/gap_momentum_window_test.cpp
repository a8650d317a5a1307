// GapMomentum's "no down gap in the window" rule: a count of the non-zero
// down gaps decides the 1.0 ratio, not the running sum, which can keep a
// rounding residue once every down gap has left the window.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/src/indicators/trend_indicators.hpp"

using namespace trelvan;

namespace {

// The former rule: 1.0 exactly when the running down sum equals 0.0.
struct SumTestedGapMomentum {
    SumTestedGapMomentum(std::uint64_t p, std::uint64_t s) : period(p), signal(s) {}
    GapMomentumOutput next(double open, double close) {
        const double gap = has_prev ? open - prev_close : 0.0;
        has_prev = true;
        prev_close = close;
        const double up = gap > 0.0 ? gap : 0.0;
        const double down = gap < 0.0 ? -gap : 0.0;
        ups.push_back(up);
        downs.push_back(down);
        up_sum = up_sum + up;
        down_sum = down_sum + down;
        if (ups.size() - first > period) {
            up_sum = up_sum - ups[first];
            down_sum = down_sum - downs[first];
            ++first;
        }
        const double ratio = !(down_sum == 0.0) ? (up_sum * 100.0) / down_sum : 1.0;
        return {ratio, signal.next(ratio)};
    }
    // Whether the window holds a non-zero down gap.
    bool window_has_down() const {
        for (std::size_t i = first; i < downs.size(); ++i) {
            if (downs[i] != 0.0) return true;
        }
        return false;
    }

    std::uint64_t period;
    Sma signal;
    bool has_prev = false;
    double prev_close = 0.0;
    std::vector<double> ups, downs;
    std::size_t first = 0;
    double up_sum = 0.0, down_sum = 0.0;
};

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace

TEST(GapMomentumWindow, ResidueOfLeftDownGapsGivesOne) {
    const std::vector<double> opens{1, 0.3, 0.1, 0.9, 1.3, 1.7, 2};
    const std::vector<double> closes{1, 1.2, 1.05, 1.25, 1.6, 1.9, 2.1};
    GapMomentum g(3, 3);
    SumTestedGapMomentum old(3, 3);
    GapMomentumOutput last{}, old_last{};
    for (std::size_t i = 0; i < opens.size(); ++i) {
        last = g.next(opens[i], closes[i]);
        old_last = old.next(opens[i], closes[i]);
    }
    // The former rule divides by the residue of the sum.
    EXPECT_LT(old_last.gap_ratio, -1e17);
    EXPECT_FALSE(old.window_has_down());
    EXPECT_EQ(last.gap_ratio, 1.0);
}

// Seeded random bars with large gaps, NaN rows and zero-length periods: every
// row where the window holds a non-zero down gap (or the former rule gave
// 1.0 anyway) equals the former rule bit for bit; the other rows give 1.0.
TEST(GapMomentumWindow, EqualsTheFormerRuleWhereADownGapIsHeld) {
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::uint64_t period : {0u, 1u, 3u, 7u}) {
        GapMomentum g(period, 4);
        SumTestedGapMomentum old(period, 4);
        double level = 1.0;
        for (int i = 0; i < 4000; ++i) {
            const double r = u(rng);
            double open = level + (u(rng) - 0.5) * (r < 0.5 ? 1.5 : 0.01);
            double close = open + (u(rng) - 0.5) * 0.2;
            if (r > 0.995) open = std::nan("");
            if (r < 0.003) close = std::nan("");
            level = std::isnan(close) ? level : std::fabs(close) + 0.05;
            const GapMomentumOutput a = g.next(open, close);
            const GapMomentumOutput b = old.next(open, close);
            if (old.window_has_down() || b.gap_ratio == 1.0) {
                ASSERT_TRUE(same_bits(a.gap_ratio, b.gap_ratio)) << period << " row " << i;
            } else {
                ASSERT_EQ(a.gap_ratio, 1.0) << period << " row " << i;
            }
        }
    }
}
