/*
 * Pins the outputs of the five momentum indicators on short hand-checked series: Mom is a
 * difference, Roc and Rocp are relative changes, and Rocr and Rocr100 are ratios, each against the
 * value period bars back. The first period outputs are NaN, a zero earlier value gives 0 instead
 * of dividing, and a NaN affects only the outputs that read it. A long random run checks that the
 * circular window still gives exact results after wrapping many times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/src/indicators/incremental/momentum.hpp"
#include "core/tests/test_support.hpp"

using trelvan::testing::run;

using namespace trelvan;

TEST(Momentum, PeriodOneExample) {
    auto mom = run(Mom(1), {10, 11, 0, 5});
    EXPECT_TRUE(std::isnan(mom[0]));
    EXPECT_EQ(mom[1], 1.0);
    EXPECT_EQ(mom[2], -11.0);
    EXPECT_EQ(mom[3], 5.0);
    auto roc = run(Roc(1), {10, 11, 0, 5});
    EXPECT_TRUE(std::isnan(roc[0]));
    EXPECT_EQ(roc[1], (11.0 - 10.0) / 10.0 * 100.0);
    // (0 - 11) / 11 * 100 is exactly -100.
    EXPECT_EQ(roc[2], -100.0);
    EXPECT_EQ(roc[3], 0.0);  // the earlier value is 0
}

// With period 0 each value is compared with itself, so output starts at the first bar: a
// difference of 0, a ratio of 1 or 100.
TEST(Momentum, PeriodZeroComparesWithItself) {
    std::vector<double> xs{3.5, -2.0, 0.0, -0.0};
    auto mom = run(Mom(0), xs);
    auto roc = run(Roc(0), xs);
    auto rocp = run(Rocp(0), xs);
    auto rocr = run(Rocr(0), xs);
    auto r100 = run(Rocr100(0), xs);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(mom[i], 0.0);
        EXPECT_EQ(roc[i], 0.0);
        EXPECT_EQ(rocp[i], 0.0);
        EXPECT_EQ(rocr[i], 1.0);
        EXPECT_EQ(r100[i], 100.0);
    }
    for (std::size_t i = 2; i < 4; ++i) {  // zero (either sign) is guarded
        EXPECT_EQ(roc[i], 0.0);
        EXPECT_EQ(rocp[i], 0.0);
        EXPECT_EQ(rocr[i], 0.0);
        EXPECT_EQ(r100[i], 0.0);
    }
}

TEST(Momentum, FormulasAndNanEarlierValue) {
    auto rocp = run(Rocp(2), {4, 8, 5, NAN, 6});
    EXPECT_EQ(rocp[2], (5.0 - 4.0) / 4.0);
    EXPECT_TRUE(std::isnan(rocp[3]));
    // The NaN at bar 3 is only read again at bar 5, so bar 4 still compares 6 with the 5 two bars
    // back.
    EXPECT_EQ(rocp[4], (6.0 - 5.0) / 5.0);
    auto rocr = run(Rocr(2), {4, 8, 5, 2, 6});
    EXPECT_EQ(rocr[2], 5.0 / 4.0);
    EXPECT_EQ(rocr[3], 2.0 / 8.0);
    auto r100 = run(Rocr100(2), {4, 8, 5, 2, NAN});
    EXPECT_EQ(r100[3], 2.0 / 8.0 * 100.0);
    auto mom = run(Mom(2), {NAN, 1, 2, 3, 4});
    EXPECT_TRUE(std::isnan(mom[2]));  // compares with the NaN two bars back
    EXPECT_EQ(mom[3], 2.0);
}

TEST(Momentum, WindowSlotsAndLongRuns) {
    // Mom(14) fits in 16 slots while Mom(15) needs 32.
    EXPECT_EQ(Mom(15).window.slot_count(), 32u);
    EXPECT_EQ(Mom(14).window.slot_count(), 16u);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(1.0, 100.0);
    std::vector<double> xs(5000);
    // Inputs are drawn from [1, 100), so the divisor is never zero and the plain formula can be
    // compared exactly.
    for (double& x : xs) x = u(rng);
    for (std::uint64_t p : {1u, 14u, 15u, 31u}) {
        Mom m(p);
        Roc r(p);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            double vm = m.next(xs[i]);
            double vr = r.next(xs[i]);
            if (i < p) {
                EXPECT_TRUE(std::isnan(vm));
                EXPECT_TRUE(std::isnan(vr));
            } else {
                // 5000 bars cycle through every window size many times, so this checks the value
                // read after wrapping; the message gives the 1-based bar.
                ASSERT_EQ(vm, xs[i] - xs[i - p]) << "period " << p << " bar " << i + 1;
                ASSERT_EQ(vr, (xs[i] - xs[i - p]) / xs[i - p] * 100.0);
            }
        }
    }
}
