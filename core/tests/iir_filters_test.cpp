/*
 * Tests the streaming IIR filters from iir_filters.hpp, one bar at a time through next(), with
 * each object keeping its own history, so call order matters. Coefficients are recomputed from
 * their formulas and compared with exact equality. Warm-up bars are checked to pass the input
 * through or return zero, and the first recursive bar is then traced by hand from that seeded
 * history. Further tests cover constant input, period zero and whether the band-pass alpha
 * formulas agree across a grid of periods and bandwidths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {
namespace {

// Deterministic input: a level of 100 plus a sine term stepping by i/20 and a smaller, faster
// cosine term, so the filters see both a cycle and noise.
std::vector<double> wave(std::size_t len) {
    std::vector<double> v(len);
    for (std::size_t i = 0; i < len; ++i)
        v[i] = 100.0 + 3.0 * std::sin(6.283185307179586 * i / 20.0) + 0.5 * std::cos(0.9 * i);
    return v;
}

TEST(IirFilters, ConstantsAreTheDoubleProducts) {
    // Exact equality, so each constant must be built as this very double product; a separately
    // rounded literal could differ in the last bit.
    EXPECT_EQ(kPi1414, 1.414 * kPi);
    EXPECT_EQ(kPi1738, 1.738 * kPi);
    EXPECT_EQ(kTwoPi, 2.0 * kPi);
    EXPECT_EQ(kPiSqrt2, std::sqrt(2.0) * kPi);
    EXPECT_EQ(kDegToRad, kPi / 180.0);
}

TEST(IirFilters, Butterworth2PassesTwoBarsThenRecurses) {
    const double period = 10.0;
    Butterworth2 f(10);
    const double a1 = std::exp(-4.442212012175967 / period);
    const double b1 = 2.0 * a1 * std::cos(4.442212012175967 / period);
    const double a1sq = a1 * a1;
    const double k0 = (1.0 - b1 + a1sq) * 0.25;
    EXPECT_EQ(f.b1, b1);
    EXPECT_EQ(f.k0, k0);
    // The first two outputs equal their inputs, which fills both output history slots with input
    // values.
    EXPECT_EQ(f.next(5.0), 5.0);
    EXPECT_EQ(f.next(7.0), 7.0);
    // Bar 3 starts from x1 = 7, x2 = 5, y1 = 7, y2 = 5.
    EXPECT_EQ(f.next(6.0), k0 * (6.0 + 2.0 * 7.0 + 5.0) + b1 * 7.0 - a1sq * 5.0);
}

TEST(IirFilters, Butterworth3PassesThreeBars) {
    Butterworth3 f(12);
    const double a1 = std::exp(-3.141592653589793 / 12.0);
    const double b1 = 2.0 * a1 * std::cos(5.46008803193906 / 12.0);
    const double c1 = a1 * a1;
    EXPECT_EQ(f.b1, b1);
    EXPECT_EQ(f.c1, c1);
    EXPECT_EQ(f.k0, (1.0 - c1) * (1.0 - b1 + c1) * 0.125);
    // Three warm-up bars pass through; on bar 4 the inputs 8, 4, 2, 1 take weights 1, 3, 3, 1,
    // giving k0 times 27 before the feedback terms.
    EXPECT_EQ(f.next(1.0), 1.0);
    EXPECT_EQ(f.next(2.0), 2.0);
    EXPECT_EQ(f.next(4.0), 4.0);
    const double expected =
        f.k0 * (8.0 + 3.0 * 4.0 + 3.0 * 2.0 + 1.0) + (b1 + c1) * 4.0 - (c1 + f.b1c1) * 2.0 + f.c1sq * 1.0;
    EXPECT_EQ(f.next(8.0), expected);
}

TEST(IirFilters, SmoothersWarmUpAndFollowAConstant) {
    SuperSmoother ss(10);
    UltimateSmoother us(10);
    HighPass hp(10);
    for (int bar = 1; bar <= 3; ++bar) {
        EXPECT_EQ(ss.next(4.5), 4.5);
        EXPECT_EQ(us.next(4.5), 4.5);
        EXPECT_EQ(hp.next(4.5), 0.0);
    }
    // The next 297 bars of the constant must hold both smoothers within 1e-9 and let the high-pass
    // decay to within 1e-12 of zero.
    double last_hp = 1.0;
    for (int bar = 4; bar <= 300; ++bar) {
        EXPECT_NEAR(ss.next(4.5), 4.5, 1e-9);
        EXPECT_NEAR(us.next(4.5), 4.5, 1e-9);
        last_hp = hp.next(4.5);
    }
    EXPECT_NEAR(last_hp, 0.0, 1e-12);
    // The ultimate smoother and the high-pass share their coefficients.
    EXPECT_EQ(us.c1, hp.c1);
    EXPECT_EQ(us.c1, (1.0 + us.c2 - us.c3) * 0.25);
    // The super smoother's three coefficients sum to 1.
    EXPECT_EQ(ss.c1, 1.0 - ss.c2 - ss.c3);
}

TEST(IirFilters, UltimateSmootherStepFormula) {
    UltimateSmoother us(20);
    const std::vector<double> x = {1.0, 3.0, 2.0, 5.0, 4.0};
    std::vector<double> y;
    for (double v : x) y.push_back(us.next(v));
    const double c1 = us.c1, c2 = us.c2, c3 = us.c3;
    // y[3] takes inputs 5, 2 and 3 with weights (1 - c1), (2 c1 - c2) and -(c1 + c3), plus outputs
    // y[2] and y[1] fed back through c2 and c3.
    EXPECT_EQ(y[3], (1.0 - c1) * 5.0 + (2.0 * c1 - c2) * 2.0 - (c1 + c3) * 3.0 + c2 * y[2] + c3 * y[1]);
    EXPECT_EQ(y[4], (1.0 - c1) * 4.0 + (2.0 * c1 - c2) * 5.0 - (c1 + c3) * 2.0 + c2 * y[3] + c3 * y[2]);
}

TEST(IirFilters, BandpassHasNoWarmUp) {
    Bandpass bp(20, 0.3);
    const double beta = std::cos(6.283185307179586 / 20.0);
    const double gamma = std::cos(0.3 * 6.283185307179586 / 20.0);
    const double alpha = 1.0 / gamma - std::sqrt(1.0 / (gamma * gamma) - 1.0);
    EXPECT_EQ(bp.beta, beta);
    EXPECT_EQ(bp.alpha, alpha);
    // With history starting at zero, bar one is just the input scaled by half of (1 - alpha).
    EXPECT_EQ(bp.next(2.0), 0.5 * (1.0 - alpha) * 2.0);
    const double y1 = 0.5 * (1.0 - alpha) * 2.0;
    // Bar two adds only the feedback on the previous output; no other history term is non-zero
    // yet.
    EXPECT_EQ(bp.next(3.0), 0.5 * (1.0 - alpha) * 3.0 + beta * (1.0 + alpha) * y1);
}

TEST(IirFilters, RoofingFilterZeroForTwoBars) {
    RoofingFilter rf(48, 10);
    EXPECT_EQ(rf.hp_period, 48u);
    EXPECT_EQ(rf.ss_period, 10u);
    // The combined filter returns zero for the first two bars.
    EXPECT_EQ(rf.next(10.0), 0.0);
    EXPECT_EQ(rf.next(11.0), 0.0);
    const double w = 4.442212012175967 / 48.0;
    const double alpha1 = (std::cos(w) + std::sin(w) - 1.0) / std::cos(w);
    const double h0 = (1.0 - alpha1 / 2.0) * (1.0 - alpha1 / 2.0);
    // On bar 3 the second difference is 13 - 22 + 10 = 1, so the high-pass stage gives h0.
    const double hp = h0 * (13.0 - 2.0 * 11.0 + 10.0);
    EXPECT_EQ(rf.h0, h0);
    // The smoothing stage averages the new high-pass value with a zero previous one, hence the
    // halving.
    EXPECT_EQ(rf.next(13.0), rf.c1 * hp / 2.0);
    for (double v : wave(200)) EXPECT_TRUE(std::isfinite(rf.next(v)));
}

TEST(IirFilters, TruncatedBandpassWindow) {
    TruncatedBandpass zero(20, 0.3, 0);
    // A window of zero bars keeps the output at zero for every input.
    for (double v : wave(50)) EXPECT_EQ(zero.next(v), 0.0);

    TruncatedBandpass tb(20, 0.3, 10);
    const std::vector<double> in = wave(40);
    // With a window of 10, the first 11 bars return zero; bar 12 is the first output.
    for (int bar = 1; bar <= 11; ++bar) EXPECT_EQ(tb.next(in[bar - 1]), 0.0) << bar;
    const double got = tb.next(in[11]);
    EXPECT_NE(got, 0.0);
    // Recompute bar 12 from the twelve inputs, newest first, from zero history.
    const double l1 = std::cos(360.0 / 20.0 * 0.017453292519943295);
    const double g1 = std::cos(0.3 * 360.0 / 20.0 * 0.017453292519943295);
    const double g = 1.0 / g1;
    const double s1 = g - std::sqrt(g * g - 1.0);
    EXPECT_EQ(tb.l1, l1);
    EXPECT_EQ(tb.s1, s1);
    std::vector<double> t(13, 0.0);
    auto p = [&](int j) { return in[11 - j]; };
    // Runs the recurrence from k = 10 down to 1 with t[11] and t[12] left at zero, where p(j) is
    // the input j bars before bar 12.
    for (int k = 10; k >= 1; --k)
        t[k] = 0.5 * (1.0 - s1) * (p(k - 1) - p(k + 1)) + l1 * (1.0 + s1) * t[k + 1] - s1 * t[k + 2];
    EXPECT_EQ(got, t[1]);
}

TEST(IirFilters, UniversalOscillatorStaysInRange) {
    UniversalOscillator uo(20.0);
    EXPECT_EQ(uo.next(100.0), 0.0);
    EXPECT_EQ(uo.next(101.0), 0.0);
    // Bar 3: wn1 is still 0.
    const double wn = (103.0 - 100.0) * 0.5;
    const double filt = uo.c1 * (wn + 0.0) * 0.5;
    // The peak has a small floor, so the ratio stays defined when filt is near zero.
    const double peak = std::fmax(std::fabs(filt), 0.991 * 1e-07);
    EXPECT_EQ(uo.next(103.0), filt / peak);
    for (double v : wave(500)) {
        const double r = uo.next(v);
        // Dividing by a peak at least |filt| keeps every output within [-1, 1].
        EXPECT_GE(r, -1.0);
        EXPECT_LE(r, 1.0);
    }
}

TEST(IirFilters, PeriodZeroGivesNaNAfterWarmUp) {
    Butterworth2 b2(0);
    SuperSmoother ss(0);
    HighPass hp(0);
    Bandpass bp(0, 0.3);
    // Bandpass has no warm-up, so period zero yields NaN on the very first bar.
    EXPECT_TRUE(std::isnan(bp.next(1.0)));
    for (int bar = 1; bar <= 3; ++bar) {
        // The return value is ignored during warm-up; only the fourth bar is checked.
        b2.next(1.0);
        EXPECT_EQ(ss.next(1.0), 1.0);
        // The other filters keep their warm-up outputs for three bars before the NaN shows.
        EXPECT_EQ(hp.next(1.0), 0.0);
    }
    EXPECT_TRUE(std::isnan(b2.next(1.0)));
    EXPECT_TRUE(std::isnan(ss.next(1.0)));
    EXPECT_TRUE(std::isnan(hp.next(1.0)));
}

}  // namespace
}  // namespace trelvan

namespace trelvan {
namespace {

// The band-pass alpha as the filter computes it, as the Fourier series states
// it for bandwidth 0.1 (gamma = 1 / cos(0.6283185307179586 / P)) and as the
// binding's band-pass states it (gamma = 1 / cos(2 pi bandwidth / P),
// alpha = gamma - sqrt(gamma^2 - 1)): the same bits on a grid.
TEST(IirFilters, BandpassAlphaRoutesAgree) {
    int checked = 0;
    for (std::uint64_t period = 1; period <= 400; ++period) {
        const double p = static_cast<double>(period);
        for (int b = 1; b <= 60; ++b) {
            const double bandwidth = b * 0.01;
            const Bandpass f(period, bandwidth);
            const double g = 1.0 / std::cos(6.283185307179586 * bandwidth / p);
            const double binding = g - std::sqrt(g * g - 1.0);
            // Both routes must agree bit for bit, or both be NaN.
            ASSERT_TRUE(f.alpha == binding || (std::isnan(f.alpha) && std::isnan(binding)))
                << period << " " << bandwidth;
            ++checked;
        }
        const double g = 1.0 / std::cos(0.6283185307179586 / p);
        const double fourier = g - std::sqrt(g * g - 1.0);
        const double alpha = Bandpass(period, 0.1).alpha;
        ASSERT_TRUE(alpha == fourier || (std::isnan(alpha) && std::isnan(fourier))) << period;
    }
    // The count confirms the whole 400 by 60 grid ran.
    EXPECT_EQ(checked, 400 * 60);
}

// The truncated band-pass reads its alpha as Bandpass does, (1/g1)^2 under
// the root, from its own degree route for the angle: on the same grid its s1
// is that reading bit for bit, and equals Bandpass's alpha wherever the two
// angle routes give the same cosine.
TEST(IirFilters, TruncatedBandpassAlphaIsTheBandpassAlpha) {
    int same_gamma = 0;
    for (std::uint64_t period = 1; period <= 400; ++period) {
        const double p = static_cast<double>(period);
        for (int b = 1; b <= 60; ++b) {
            const double bandwidth = b * 0.01;
            const TruncatedBandpass t(period, bandwidth, 1);
            const double g1 = std::cos(bandwidth * 360.0 / p * 0.017453292519943295);
            const double g = 1.0 / g1;
            const double s1 = g - std::sqrt(g * g - 1.0);
            ASSERT_TRUE(t.s1 == s1 || (std::isnan(t.s1) && std::isnan(s1))) << period << " " << bandwidth;
            // Points where the degree route and the direct route give different cosines are
            // skipped, and only the agreeing ones are counted.
            if (g1 != std::cos(bandwidth * 6.283185307179586 / p)) continue;
            const double alpha = Bandpass(period, bandwidth).alpha;
            ASSERT_TRUE(t.s1 == alpha || (std::isnan(t.s1) && std::isnan(alpha))) << period << " " << bandwidth;
            ++same_gamma;
        }
    }
    // At least half the grid must have matching cosines, so the alpha check is not vacuous.
    EXPECT_GT(same_gamma, 400 * 60 / 2);
}

TEST(IirFilters, TruncatedBandpassStepAfterElevenZeros) {
    TruncatedBandpass tb(20, 0.1, 10);
    for (int bar = 1; bar <= 11; ++bar) EXPECT_EQ(tb.next(0.0), 0.0) << bar;
    // After eleven zero inputs only the newest input is non-zero, so the first output is checked
    // against a fixed value.
    EXPECT_EQ(tb.next(1.0), 0.015466291403100407);
}

}  // namespace
}  // namespace trelvan
