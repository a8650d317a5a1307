#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/autotune.hpp"

using namespace trelvan;

namespace {
double wave(int i, double period) {
    return 100.0 + 3.0 * std::sin(2.0 * 3.141592653589793 * i / period) + 0.01 * i;
}
}  // namespace

TEST(AutoTuneFilter, WarmupOfTwiceWindowMinusOne) {
    for (std::uint64_t w : {1u, 2u, 5u, 20u}) {
        AutoTuneFilter f(w, 0.3);
        const int warm = static_cast<int>(2 * w - 1);
        for (int i = 0; i < warm; ++i) EXPECT_EQ(f.next(wave(i, 17.0)), 0.0) << w << " " << i;
        EXPECT_EQ(f.dominant_cycle, static_cast<double>(w));
        // The band-pass input history advances during the warm-up.
        EXPECT_EQ(f.bp_in1, wave(warm - 1, 17.0));
        if (warm >= 2) {
            EXPECT_EQ(f.bp_in2, wave(warm - 2, 17.0));
        }
        if (w >= 2) {
            EXPECT_NE(f.next(wave(warm, 17.0)), 0.0) << w;
        }
    }
}

TEST(AutoTuneFilter, FirstValueFromItsDefinition) {
    // Window 2: the first value comes on bar 4 with bp1 = bp2 = 0, from the
    // input two bars back and the tuned cycle.
    AutoTuneFilter f(2, 0.25);
    std::vector<double> xs{1.0, 4.0, 2.0, 7.0};
    for (int i = 0; i < 3; ++i) f.next(xs[i]);
    const double bp = f.next(xs[3]);
    const double dc = f.dominant_cycle;
    EXPECT_GE(dc, 2.0);
    const double gamma = std::cos(6.283185307179586 * 0.25 / dc);
    const double alpha = 1.0 / gamma - std::sqrt(std::fmax(1.0 / (gamma * gamma) - 1.0, 0.0));
    EXPECT_EQ(bp, (7.0 - 4.0) * ((1.0 - alpha) * 0.5));
}

TEST(AutoTuneFilter, CycleMovesAtMostTwoPerBarTowardsTheWave) {
    AutoTuneFilter f(20, 0.3);
    double prev = f.dominant_cycle;
    EXPECT_EQ(prev, 20.0);
    for (int i = 0; i < 400; ++i) {
        f.next(wave(i, 30.0));
        EXPECT_LE(std::fabs(f.dominant_cycle - prev), 2.0) << i;
        EXPECT_GE(f.dominant_cycle, 2.0);
        prev = f.dominant_cycle;
    }
    // Half a cycle of 30 lies at lag 15.
    EXPECT_NEAR(f.dominant_cycle, 30.0, 2.0);
}

TEST(AutoTuneFilter, FlatHighPassKeepsTheCycle) {
    // A constant price high-passes to zeros: no correlation is defined and
    // the cycle stays where it started.
    AutoTuneFilter f(10, 0.3);
    for (int i = 0; i < 50; ++i) f.next(5.0);
    EXPECT_EQ(f.dominant_cycle, 10.0);
}

TEST(AutoTuneFilter, DegenerateParameters) {
    // Window 0: no warm-up, the cycle is lifted to its floor of 2; no failure.
    AutoTuneFilter z(0, 0.3);
    z.next(1.0);
    EXPECT_EQ(z.dominant_cycle, 2.0);
    EXPECT_EQ(z.hp_window.len(), 0u);
    // A NaN bandwidth makes gamma NaN: alpha falls back to 1.
    AutoTuneFilter n(3, NAN);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(std::isnan(n.next(wave(i, 9.0)))) << i;
}

TEST(AutoTuneFilter, WindowTooLargeThrows) {
    EXPECT_THROW(AutoTuneFilter(std::uint64_t{1} << 63, 0.3), std::length_error);
    EXPECT_THROW(AutoTuneFilter(std::numeric_limits<std::uint64_t>::max(), 0.3), std::length_error);
    EXPECT_THROW(AutoTuneFilter(std::uint64_t{1} << 58, 0.3), std::length_error);
}

TEST(AutoTuneFilter, NanPoisons) {
    AutoTuneFilter f(4, 0.3);
    for (int i = 0; i < 20; ++i) f.next(i == 10 ? NAN : wave(i, 9.0));
    EXPECT_TRUE(std::isnan(f.next(1.0)));
}
