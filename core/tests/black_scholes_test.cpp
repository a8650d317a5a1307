/*
 * Checks the Black-Scholes price and Greek functions in four ways: against fixed reference values,
 * at and after expiry, against the same formulas written out term by term and compared bit for
 * bit, and against central finite differences of the prices. Every call passes spot, strike, rate,
 * time and volatility in that order, plus a call flag for delta, theta and rho. The tests share no
 * state. Each randomized test seeds its own Mersenne Twister, so it draws the same inputs on every
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/src/options_india/black_scholes.hpp"
#include "core/src/options_india/normal_distribution.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::ulp_distance;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BlackScholes, OneYearAtTheMoney) {
    const double call = bs_call_price(100, 100, 0, 1, 0.2);
    const double put = bs_put_price(100, 100, 0, 1, 0.2);
    // With a zero rate, parity makes the at-the-money call and put equal, since 100 - 100 * exp(0)
    // = 0. So both are checked against one value, within 4 units in the last place.
    EXPECT_LE(ulp_distance(call, 7.965567455405804), 4u) << call;
    EXPECT_LE(ulp_distance(put, 7.965567455405804), 4u) << put;
    EXPECT_LE(ulp_distance(bs_delta(100, 100, 0, 1, 0.2, true), 0.539827837277029), 2u);
    // Put delta is N(d1) - 1, so it must equal call delta minus one exactly, not just nearly.
    EXPECT_EQ(bs_delta(100, 100, 0, 1, 0.2, false), bs_delta(100, 100, 0, 1, 0.2, true) - 1.0);
    EXPECT_NEAR(bs_theta(100, 100, 0, 1, 0.2, true), -0.010875, 5e-6);
    EXPECT_EQ(bs_vega(100, 100, 0.05, 1, 0.2), 37.524034691693785);
}

TEST(BlackScholes, AtAndAfterExpiry) {
    // Zero, negative and negative-zero times all count as expiry. Prices are then the undiscounted
    // intrinsic value, e.g. 110 - 100 = 10, and the Greeks fall to fixed values.
    for (double t : {0.0, -1.0, -0.0}) {
        EXPECT_EQ(bs_call_price(110, 100, 0.05, t, 0.2), 10.0);
        EXPECT_EQ(bs_call_price(90, 100, 0.05, t, 0.2), 0.0);
        EXPECT_EQ(bs_put_price(90, 100, 0.05, t, 0.2), 10.0);
        EXPECT_EQ(bs_put_price(110, 100, 0.05, t, 0.2), 0.0);
        // A NaN spot or strike at expiry gives a zero payoff, not a NaN.
        EXPECT_EQ(bs_call_price(kNaN, 100, 0.05, t, 0.2), 0.0);
        EXPECT_EQ(bs_put_price(100, kNaN, 0.05, t, 0.2), 0.0);
        EXPECT_EQ(bs_delta(110, 100, 0, t, 0.2, true), 1.0);
        // At the money at expiry, delta is 0 for both calls and puts, not 1 or -1.
        EXPECT_EQ(bs_delta(100, 100, 0, t, 0.2, true), 0.0);
        EXPECT_EQ(bs_delta(90, 100, 0, t, 0.2, false), -1.0);
        EXPECT_EQ(bs_delta(100, 100, 0, t, 0.2, false), 0.0);
        for (bool call : {true, false}) {
            EXPECT_EQ(bs_theta(100, 90, 0.05, t, 0.2, call), 0.0);
            EXPECT_EQ(bs_rho(100, 90, 0.05, t, 0.2, call), 0.0);
        }
        EXPECT_EQ(bs_gamma(100, 90, 0.05, t, 0.2), 0.0);
        EXPECT_EQ(bs_vega(100, 90, 0.05, t, 0.2), 0.0);
    }
    // A NaN time is not at expiry: it runs through the formulas.
    EXPECT_TRUE(std::isnan(bs_call_price(100, 100, 0, kNaN, 0.2)));
    EXPECT_TRUE(std::isnan(bs_vega(100, 100, 0, kNaN, 0.2)));
}

TEST(BlackScholes, GammaOfANonPositiveSpot) {
    EXPECT_EQ(bs_gamma(0.0, 100, 0.05, 1, 0.2), 0.0);
    EXPECT_EQ(bs_gamma(-5.0, 100, 0.05, 1, 0.2), 0.0);
    // The non-positive-spot guard returns 0, but a NaN spot still comes through as NaN.
    EXPECT_TRUE(std::isnan(bs_gamma(kNaN, 100, 0.05, 1, 0.2)));
    // Other functions are not guarded: a negative spot gives a NaN logarithm.
    EXPECT_TRUE(std::isnan(bs_call_price(-5.0, 100, 0.05, 1, 0.2)));
}

// The written formulas, term by term, in their order (the binding's
// restatements of gamma, vega and theta give the same bits).
TEST(BlackScholes, BitForBitInTheWrittenOrder) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 200; ++i) {
        // Times start at 0.01, so sqrt(t) is positive. Rates range from -0.02 to 0.08, which
        // covers negative rates.
        const double s = 50 + 100 * u(rng), k = 50 + 100 * u(rng), r = 0.1 * u(rng) - 0.02;
        const double t = 0.01 + 2 * u(rng), sigma = 0.05 + u(rng);
        const double d1 = (std::log(s / k) + (r + 0.5 * (sigma * sigma)) * t) / (sigma * std::sqrt(t));
        const double d2 = d1 - sigma * std::sqrt(t);
        const double disc = std::exp(-r * t);
        // phi is the standard normal density at d1, built with the same grouping the
        // implementation is expected to use.
        const double phi = std::exp(-(d1 * d1) / 2) * 0.39894228040143265;
        EXPECT_EQ(bs_call_price(s, k, r, t, sigma), s * normal_cdf(d1) - k * disc * normal_cdf(d2));
        EXPECT_EQ(bs_put_price(s, k, r, t, sigma), k * disc * normal_cdf(-d2) - s * normal_cdf(-d1));
        EXPECT_EQ(bs_delta(s, k, r, t, sigma, false), normal_cdf(d1) - 1);
        EXPECT_EQ(bs_gamma(s, k, r, t, sigma), phi / (s * sigma * std::sqrt(t)));
        EXPECT_EQ(bs_vega(s, k, r, t, sigma), phi * s * std::sqrt(t));
        // Theta is divided by 365, so it is a per-day figure.
        EXPECT_EQ(bs_theta(s, k, r, t, sigma, true),
                  (-s * phi * sigma / (2 * std::sqrt(t)) - r * k * disc * normal_cdf(d2)) / 365);
        EXPECT_EQ(bs_theta(s, k, r, t, sigma, false),
                  (-s * phi * sigma / (2 * std::sqrt(t)) + r * k * disc * normal_cdf(-d2)) / 365);
        EXPECT_EQ(bs_rho(s, k, r, t, sigma, true), k * t * disc * normal_cdf(d2));
        EXPECT_EQ(bs_rho(s, k, r, t, sigma, false), -k * t * disc * normal_cdf(-d2));
    }
}

TEST(BlackScholes, ParityAndGreeksAgainstFiniteDifferences) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 100; ++i) {
        const double s = 80 + 40 * u(rng), k = 80 + 40 * u(rng), r = 0.08 * u(rng);
        const double t = 0.05 + u(rng), sigma = 0.1 + 0.5 * u(rng);
        const double c = bs_call_price(s, k, r, t, sigma), p = bs_put_price(s, k, r, t, sigma);
        // Put-call parity: C - P = S - K e^{-rt}.
        EXPECT_NEAR(c - p, s - k * std::exp(-r * t), 1e-10);
        // The central difference (f(x+h) - f(x-h)) / 2h. Each Greek uses a step suited to the size
        // of its variable.
        auto diff = [](auto f, double x, double h) { return (f(x + h) - f(x - h)) / (2 * h); };
        for (bool call : {true, false}) {
            auto price = [&](double ss, double kk, double rr, double tt, double vv) {
                return call ? bs_call_price(ss, kk, rr, tt, vv) : bs_put_price(ss, kk, rr, tt, vv);
            };
            const double delta = diff([&](double x) { return price(x, k, r, t, sigma); }, s, 1e-3);
            EXPECT_NEAR(bs_delta(s, k, r, t, sigma, call), delta, 1e-7);
            const double vega = diff([&](double x) { return price(s, k, r, t, x); }, sigma, 1e-5);
            EXPECT_NEAR(bs_vega(s, k, r, t, sigma), vega, 1e-5);
            const double rho = diff([&](double x) { return price(s, k, x, t, sigma); }, r, 1e-5);
            EXPECT_NEAR(bs_rho(s, k, r, t, sigma, call), rho, 1e-5);
            // Theta is minus the time derivative, because time to expiry shrinks as days pass. It
            // is scaled per day like the implementation.
            const double theta = -diff([&](double x) { return price(s, k, r, x, sigma); }, t, 1e-6) / 365;
            EXPECT_NEAR(bs_theta(s, k, r, t, sigma, call), theta, 1e-7);
        }
        // Second central difference with h = 0.01. The denominator h² is 1e-4.
        const double gamma = (bs_call_price(s + 1e-2, k, r, t, sigma) - 2 * c + bs_call_price(s - 1e-2, k, r, t, sigma)) / 1e-4;
        EXPECT_NEAR(bs_gamma(s, k, r, t, sigma), gamma, 1e-5);
    }
}

}  // namespace
}  // namespace trelvan
