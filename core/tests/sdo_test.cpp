#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/src/indicators/sdo.hpp"

using namespace trelvan;

TEST(Sdo, WarmupAndConstantSeries) {
    Sdo s(5, 10, 3);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(s.next(7.0), 0.0) << i;
    Sdo t(5, 10, 3);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.next(1.0 + i * i), 0.0) << i;
    // Bar 11 gives the first move (alone in its range, so 0.0); bar 12 a value.
    EXPECT_EQ(t.next(200.0), 0.0);
    EXPECT_EQ(t.moves.len(), 1u);
    EXPECT_EQ(t.next(400.0), 100.0 * 0.5);  // v = 1 through an Ema with alpha 0.5 from 0
}

TEST(Sdo, MovePlacedInRangeOfRecentMoves) {
    Sdo s(3, 1, 1);  // ema_pds 1: alpha 1, the normalised move itself
    EXPECT_EQ(s.next(10.0), 0.0);
    EXPECT_EQ(s.next(12.0), 0.0);  // one move: no range
    EXPECT_EQ(s.next(11.0), 0.0);  // moves {2, 1}: the smallest
    EXPECT_EQ(s.next(15.0), 100.0);  // moves {2, 1, 4}: the largest, upwards
    EXPECT_EQ(s.next(14.0), -0.0);   // moves {1, 4, 1}: the smallest, downwards
    EXPECT_EQ(s.next(16.0), 100.0 * ((2.0 - 1.0) / (4.0 - 1.0)));  // moves {4, 1, 2}
    EXPECT_EQ(s.next(13.0), -100.0 * ((3.0 - 1.0) / (3.0 - 1.0)));  // moves {1, 2, 3}
}

TEST(Sdo, LookbackZeroGivesZero) {
    Sdo s(0, 2, 3);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(s.next(static_cast<double>(i * i)), 0.0);
}

TEST(Sdo, LargestPeriodNeverFills) {
    Sdo s(3, std::numeric_limits<std::uint64_t>::max(), 3);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(s.next(static_cast<double>(i)), 0.0);
}
