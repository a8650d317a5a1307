#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core/src/options_india/black_scholes.hpp"
#include "core/src/options_india/implied_volatility.hpp"
#include "core/tests/data/black_references.inc"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::ulp_distance;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kMax = std::numeric_limits<double>::max();

bool asymptotic_region(double x, double s) { return x < -13.0 * s && (s / 2.0 + 12.28977589618657) * s + x < 0.0; }
bool small_time_region(double x, double s) { return !asymptotic_region(x, s) && x / -13.0 > (s - 0.4204482076268573) * s; }

// Each evaluation against 50-digit references on a grid, on both sides of
// every border and through the zone next to the small-time border where
// the two terms of Cody's combination nearly cancel. The error of Cody's
// erfcx itself (up to about 4 units) bounds what the series forms built on
// it can hold.
TEST(ImpliedVolatility, NormalisedBlackCallAgainstHighPrecision) {
    std::uint64_t worst[3] = {0, 0, 0};
    for (const auto& row : kBlackReference) {
        const double x = row[0], s = row[1];
        const int branch = asymptotic_region(x, s) ? 0 : small_time_region(x, s) ? 1 : 2;
        const std::uint64_t d = ulp_distance(normalised_black_call(x, s), row[2]);
        if (d > worst[branch]) worst[branch] = d;
        EXPECT_LE(d, 8u) << "x " << x << " s " << s;
    }
    EXPECT_LE(worst[0], 4u);
    EXPECT_LE(worst[1], 8u);
    EXPECT_LE(worst[2], 8u);
}

TEST(ImpliedVolatility, ExpansionsAreThePriceAtExactArguments) {
    // s a power of two makes x = h * s exact, so the expansions called with
    // (h, t) price the same point as normalised_black_call (x, s).
    for (double s : {0.0078125, 0.25, 0.5, 1.0}) {
        for (double h : {-0.5, -3.0, -12.5}) {
            const double x = h * s;
            if (small_time_region(x, s)) {
                EXPECT_EQ(small_time_expansion(h, s / 2), normalised_black_call(x, s));
            }
        }
        for (double h : {-14.0, -40.0, -300.0}) {
            const double x = h * s;
            if (asymptotic_region(x, s)) {
                EXPECT_EQ(asymptotic_expansion(h, s / 2), normalised_black_call(x, s));
            }
        }
    }
    EXPECT_EQ(asymptotic_expansion(-1e200, 1.0), 0.0);
    EXPECT_TRUE(std::isnan(small_time_expansion(kNaN, 0.1)));
}

// Round trip on x from -50 to 0 and s from 1e-4 to 5, log-spaced: s comes
// back to a few units in the last place, or, where the price is too flat
// in s to fix it (a relative change of beta smaller than that of s: next to
// its maximum exp(x/2) or at large s; or beta subnormal), the price at the
// returned s is beta to a few units.
TEST(ImpliedVolatility, NormalisedRoundTripInAtMostTwoSteps) {
    std::uint64_t worst = 0;
    int max_steps = 0;
    for (int i = 0; i <= 80; ++i) {
        const double x = i == 0 ? 0.0 : -std::pow(10.0, -3.0 + (std::log10(50.0) + 3.0) * (i - 1) / 79.0);
        for (int j = 0; j <= 100; ++j) {
            const double s = std::pow(10.0, -4.0 + (std::log10(5.0) + 4.0) * j / 100.0);
            const double beta = normalised_black_call(x, s);
            int steps = -1;
            const double back = normalised_implied_vol(beta, x, 2, &steps);
            if (steps > max_steps) max_steps = steps;
            if (beta == 0.0) {
                EXPECT_EQ(back, 0.0);
                continue;
            }
            const double h = x / s, vega = 0.3989422804014327 * std::exp(-0.5 * (h * h + s * s / 4));
            const bool flat = s * vega < beta || beta < 2.2250738585072014e-308;
            std::uint64_t d = ulp_distance(back, s);
            if (flat) d = std::min(d, ulp_distance(normalised_black_call(x, back), beta));
            if (d > worst) worst = d;
            EXPECT_LE(d, 8u) << "x " << x << " s " << s << " beta " << beta << " back " << back;
        }
    }
    EXPECT_LE(max_steps, 2);
    EXPECT_LE(worst, 8u);
}

// Further out, to |x| = 400 and s = 60, with prices next to their maximum
// among them: random points, the same acceptance, a looser bound.
TEST(ImpliedVolatility, FarOutRoundTrip) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        const double x = -50.0 - 350.0 * u(rng), s = std::pow(10.0, -2.0 + 3.8 * u(rng));
        const double beta = normalised_black_call(x, s);
        if (beta == 0.0) continue;
        int steps = -1;
        const double back = normalised_implied_vol(beta, x, 2, &steps);
        EXPECT_LE(steps, 2);
        const std::uint64_t d =
            std::min(ulp_distance(back, s), ulp_distance(normalised_black_call(x, back), beta));
        EXPECT_LE(d, 64u) << "x " << x << " s " << s;
    }
}

TEST(ImpliedVolatility, AtTheMoneyClosedForm) {
    int steps = -1;
    EXPECT_LE(ulp_distance(normalised_implied_vol(1e-20, 0.0, 2, &steps), 2.5066282746310002 * 1e-20), 4u);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(normalised_implied_vol(4.9e-324, 0.0, 2), 3 * 4.9e-324);  // sqrt(2 pi) times the least subnormal
    // Either side of beta = 2 Phi(1) - 1, where the central form hands over.
    for (double beta : {0.6826894921370859, 0.6826894921370860, 0.9, 1.0 - 1e-15}) {
        const double s = normalised_implied_vol(beta, 0.0, 2);
        EXPECT_LE(ulp_distance(normalised_black_call(0.0, s), beta), 4u) << beta;
    }
    EXPECT_EQ(normalised_implied_vol(1.0, 0.0, 2), kPriceAboveMaximum);
}

TEST(ImpliedVolatility, SignalsAndLimits) {
    EXPECT_EQ(normalised_implied_vol(0.0, -1.0, 2), 0.0);
    EXPECT_EQ(normalised_implied_vol(-1e-300, -1.0, 2), kPriceBelowIntrinsic);
    EXPECT_EQ(normalised_implied_vol(std::exp(-0.5), -1.0, 2), kPriceAboveMaximum);
    // Beyond x of about -1490 exp(x/2) is 0 and any positive price is too high.
    EXPECT_EQ(normalised_implied_vol(4.9e-324, -1500.0, 2), kPriceAboveMaximum);
    // A subnormal price deep out of the money.
    const double s = normalised_implied_vol(1e-310, -30.0, 2);
    EXPECT_LE(ulp_distance(normalised_black_call(-30.0, s), 1e-310), 4u);
}

TEST(ImpliedVolatility, OneYearAtTheMoney) {
    const double price = 7.965567455405804;
    const auto call = implied_vol(price, 100, 100, 0, 1, true);
    const auto put = implied_vol(price, 100, 100, 0, 1, false);
    ASSERT_TRUE(call && put);
    // The 16-digit price is itself rounded; the closed form at the money
    // adds the quantile's error.
    EXPECT_LE(ulp_distance(*call, 0.2), 8u) << *call;
    EXPECT_LE(ulp_distance(*put, 0.2), 8u) << *put;
}

TEST(ImpliedVolatility, AbsentAndZeroResults) {
    EXPECT_EQ(implied_vol(5, 100, 100, 0.05, 0, true), std::nullopt);
    EXPECT_EQ(implied_vol(5, 100, 100, 0.05, -1, false), std::nullopt);
    EXPECT_EQ(implied_vol(0, 100, 110, 0.05, 1, true), 0.0);           // worthless out of the money
    const double put_intrinsic = 110 * std::exp(-0.05) - 100;
    EXPECT_EQ(implied_vol(put_intrinsic - 0.01, 100, 110, 0.05, 1, false), std::nullopt);
    EXPECT_EQ(implied_vol(100, 100, 90, 0.05, 1, true), std::nullopt);  // a call at the spot
    EXPECT_EQ(implied_vol(110 * std::exp(-0.05), 100, 110, 0.05, 1, false), std::nullopt);
    // The signals stay signals for more than a year to expiry.
    EXPECT_EQ(implied_vol(100, 100, 90, 0.05, 4, true), std::nullopt);
    EXPECT_EQ(implied_vol(1, 100, 90, 0.05, 4, true), std::nullopt);  // below intrinsic
    EXPECT_EQ(black_implied_vol(100, 100, 90, 4, 1), kPriceAboveMaximum);
    EXPECT_EQ(black_implied_vol(1, 100, 90, 4, 1), kPriceBelowIntrinsic);
}

// Through the Black-Scholes prices (themselves rounded differences of two
// terms, so judged relatively, not in units in the last place):
// out-of-the-money premia give back sigma where the price is elastic in it,
// else a premium that reprices to itself; in-the-money premia lose the
// digits that fix sigma with their intrinsic value (the normalised round
// trip covers the solver there), so only their repricing is checked, and a
// time value lost in rounding may leave nothing to solve.
TEST(ImpliedVolatility, RoundTripThroughBlackScholes) {
    const double spot = 100, r = 0.065;
    for (double m : {-5.0, -2.0, -0.5, -0.05, 0.0, 0.05, 0.5, 2.0, 5.0}) {
        for (double sigma : {0.01, 0.05, 0.2, 1.0, 3.0}) {
            for (double t : {0.02, 0.25, 1.0, 5.0}) {
                const double k = spot * std::exp(r * t) * std::exp(m);  // m = ln(K / F)
                for (bool call : {true, false}) {
                    const double price = call ? bs_call_price(spot, k, r, t, sigma) : bs_put_price(spot, k, r, t, sigma);
                    if (!(price > 1e-250)) continue;
                    const auto v = implied_vol(price, spot, k, r, t, call);
                    const bool otm = call ? m >= 0 : m <= 0;
                    if (!v) {
                        EXPECT_FALSE(otm) << m << " " << sigma << " " << t << " " << call;
                        continue;
                    }
                    const double again = call ? bs_call_price(spot, k, r, t, *v) : bs_put_price(spot, k, r, t, *v);
                    const double elasticity = bs_vega(spot, k, r, t, sigma) * sigma / price;
                    if (otm && elasticity >= 1.0) {
                        EXPECT_LE(std::fabs(*v - sigma), 1e-12 * sigma) << m << " " << sigma << " " << t << " " << call;
                    } else {
                        EXPECT_LE(std::fabs(again - price), 1e-13 * price + 4e-15 * spot)
                            << m << " " << sigma << " " << t << " " << call;
                    }
                }
            }
        }
    }
}

// Special values in every position: a value, NaN, 0 or nothing, never a
// hang or a fault (the sanitizer build runs this table too).
TEST(ImpliedVolatility, SpecialValuesInEveryPosition) {
    const std::vector<double> specials = {kNaN, kInf, -kInf, 0.0, -0.0, 4.9e-324, -4.9e-324, kMax, -kMax, 1.0, 100.0};
    const double base[5] = {8.0, 100.0, 100.0, 0.05, 1.0};
    for (int pos = 0; pos < 5; ++pos) {
        for (double v : specials) {
            double a[5] = {base[0], base[1], base[2], base[3], base[4]};
            a[pos] = v;
            for (bool call : {true, false}) {
                const auto r = implied_vol(a[0], a[1], a[2], a[3], a[4], call);
                if (std::isnan(v)) {
                    // No signal decides first here: a NaN anywhere, the time
                    // included, comes back as a present NaN.
                    ASSERT_TRUE(r.has_value()) << pos;
                    EXPECT_TRUE(std::isnan(*r)) << pos;
                } else if (r) {
                    EXPECT_TRUE(std::isnan(*r) || *r >= 0.0) << pos << " " << v;
                }
            }
        }
    }
    for (double beta : {kNaN, 4.9e-324, 1e-300, 0.5}) {
        for (double x : {kNaN, -kInf, -kMax, -1e6, -4.9e-324, 0.0}) {
            int steps = -1;
            const double s = normalised_implied_vol(beta, x, 2, &steps);
            EXPECT_LE(steps, 2);
            if (std::isnan(beta) || std::isnan(x)) {
                EXPECT_TRUE(std::isnan(s)) << beta << " " << x;
            }
        }
    }
}

}  // namespace
}  // namespace trelvan
