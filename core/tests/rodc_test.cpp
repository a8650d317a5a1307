#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/src/indicators/rodc.hpp"

using namespace trelvan;

TEST(Rodc, RisingSeriesIsOneRun) {
    Rodc r(10, 0.5, 3);
    for (int i = 0; i < 30; ++i) {
        const double v = r.next(100.0 + i);
        if (i < 10) {
            EXPECT_EQ(v, 0.0) << i;
        } else {
            EXPECT_EQ(v, 10.0) << i;
        }
    }
}

TEST(Rodc, ReversalNeedsAtLeastThreshold) {
    // Window 2: values 10, 12, 11 with a pull-back of exactly 1.
    Rodc exact(2, 1.0, 1);
    exact.next(10.0);
    exact.next(12.0);
    EXPECT_EQ(exact.next(11.0), 200.0 / 2.0);
    Rodc above(2, 1.0000001, 1);
    above.next(10.0);
    above.next(12.0);
    EXPECT_EQ(above.next(11.0), 100.0 / 2.0);
}

TEST(Rodc, CountsEveryTurnAndSmooths) {
    // Zig-zag 0, 2, 0, 2, 0 over a window of 4: four runs; then 2, 0, 2, 0, 2: five.
    Rodc r(4, 1.0, 2);
    std::vector<double> out;
    for (double x : {0.0, 2.0, 0.0, 2.0, 0.0, 2.0}) out.push_back(r.next(x));
    EXPECT_EQ(out[3], 0.0);
    EXPECT_EQ(out[4], 400.0 / 4.0);
    EXPECT_EQ(out[5], (100.0 + 125.0) / 2.0);
}

TEST(Rodc, NanValueChangesNothing) {
    Rodc r(3, 1.0, 1);
    r.next(1.0);
    r.next(5.0);
    r.next(NAN);
    EXPECT_EQ(r.next(2.0), 200.0 / 3.0);  // 1 -> 5 up, NaN skipped, 5 -> 2 down
}

TEST(Rodc, WindowZeroDividesByZero) {
    Rodc r(0, 1.0, 1);
    EXPECT_EQ(r.next(1.0), INFINITY);
    EXPECT_EQ(r.prices_window.len(), 1u);
    // The running mean of infinities turns NaN once one leaves; no failure.
    EXPECT_TRUE(std::isnan(r.next(2.0)));
    EXPECT_EQ(r.prices_window.len(), 1u);
}
