// Four- and five-candle kernels (line strike, breakaway, mat hold) and the two
// hikkake kernels with their pending pattern.
#include "ta_kernels/tests/candle_support.hpp"

namespace trelvan::test {
namespace {

// The last candle lands on the first evaluated bar. Background averages:
// long/short body 2, near 2. Bar fields: open, high, low, close.
std::vector<Case> long_cases() {
    const Bar w1{100, 105, 95, 104};  // white, range 10: near at candle 2 stays 2
    const Bar b1{104, 105, 95, 100};  // black, range 10
    const Bar long_white{100, 111, 99, 110};
    const Bar long_black{110, 111, 99, 100};
    return {
        // three-line strike (lookback 8): white run, struck by a black candle.
        {"3linestrike bullish", cdl_3linestrike, 8, {w1, {100, 109, 99.5, 108}, {108, 113, 107.5, 112}, {112, 112.5, 98.5, 99}}, 100},
        {"3linestrike close4 at open1", cdl_3linestrike, 8, {w1, {100, 109, 99.5, 108}, {108, 113, 107.5, 112}, {112, 112.5, 99.5, 100}}, 100},
        {"3linestrike close4 above open1", cdl_3linestrike, 8, {w1, {100, 109, 99.5, 108}, {108, 113, 107.5, 112}, {112, 112.5, 100, 100.5}}, 0},
        {"3linestrike open2 at close1+near", cdl_3linestrike, 8, {w1, {106, 109, 105.5, 108}, {108, 113, 107.5, 112}, {112, 112.5, 98.5, 99}}, 100},
        {"3linestrike open2 above close1+near", cdl_3linestrike, 8, {w1, {106.5, 109, 106, 108}, {108, 113, 107.5, 112}, {112, 112.5, 98.5, 99}}, 0},
        {"3linestrike open3 at close2+near", cdl_3linestrike, 8, {w1, {100, 109, 99.5, 108}, {110, 113, 109.5, 112}, {112, 112.5, 98.5, 99}}, 100},
        {"3linestrike open4 below close3", cdl_3linestrike, 8, {w1, {100, 109, 99.5, 108}, {108, 113, 107.5, 112}, {111.5, 112.5, 98.5, 99}}, 0},
        {"3linestrike fourth same colour", cdl_3linestrike, 8, {w1, {100, 109, 99.5, 108}, {108, 113, 107.5, 112}, {112, 113, 111, 112.5}}, 0},
        {"3linestrike bearish", cdl_3linestrike, 8, {b1, {104, 105, 95.5, 96}, {96, 97, 91.5, 92}, {92, 104.5, 91.5, 104}}, -100},
        {"3linestrike bearish open2 below close1-near", cdl_3linestrike, 8, {b1, {97.5, 98, 95.5, 96}, {96, 97, 91.5, 92}, {92, 104.5, 91.5, 104}}, 0},
        {"3linestrike bearish close4 below open1", cdl_3linestrike, 8, {b1, {104, 105, 95.5, 96}, {96, 97, 91.5, 92}, {92, 104, 91.5, 103.5}}, 0},

        // breakaway (lookback 14).
        {"breakaway bullish", cdl_breakaway, 14, {long_black, {98, 99, 95, 96}, {94, 98, 93, 95}, {93, 97, 90, 91}, {92, 99.5, 91.5, 99}}, 100},
        {"breakaway bullish black third", cdl_breakaway, 14, {long_black, {98, 99, 95, 96}, {95, 98, 93, 94}, {93, 97, 90, 91}, {92, 99.5, 91.5, 99}}, 100},
        {"breakaway close5 at close1", cdl_breakaway, 14, {long_black, {98, 99, 95, 96}, {94, 98, 93, 95}, {93, 97, 90, 91}, {92, 100.5, 91.5, 100}}, 0},
        {"breakaway close5 at open2", cdl_breakaway, 14, {long_black, {98, 99, 95, 96}, {94, 98, 93, 95}, {93, 97, 90, 91}, {92, 98.5, 91.5, 98}}, 0},
        {"breakaway white fourth", cdl_breakaway, 14, {long_black, {98, 99, 95, 96}, {94, 98, 93, 95}, {91, 97, 90, 93}, {92, 99.5, 91.5, 99}}, 0},
        {"breakaway high3 equal high2", cdl_breakaway, 14, {long_black, {98, 99, 95, 96}, {94, 99, 93, 95}, {93, 97, 90, 91}, {92, 99.5, 91.5, 99}}, 0},
        {"breakaway bearish", cdl_breakaway, 14, {long_white, {112, 115, 111, 114}, {115, 116, 112, 114}, {115, 118, 113, 117}, {116, 116.5, 110.5, 111}}, -100},
        {"breakaway bearish white third", cdl_breakaway, 14, {long_white, {112, 115, 111, 114}, {113, 116, 112, 115}, {115, 118, 113, 117}, {116, 116.5, 110.5, 111}}, -100},
        {"breakaway body1 at long avg", cdl_breakaway, 14, {{102, 103, 99, 100}, {98, 99, 95, 96}, {94, 98, 93, 95}, {93, 97, 90, 91}, {92, 99.5, 91.5, 99}}, 0},

        // mat hold (lookback 14): short avgs 2.8, 2.7, 2.6 at candles 2, 3, 4;
        // the reaction bodies must stay above 110 - 0.5 x 10 = 105.
        {"mathold found", cdl_mathold, 14, {long_white, {113, 113.5, 111.5, 112}, {109, 110, 107.5, 108}, {107, 108, 105.5, 106}, {107, 115.5, 106.5, 115}}, 100},
        {"mathold bottom3 at penetration", cdl_mathold, 14, {long_white, {113, 113.5, 111.5, 112}, {106, 107, 104.5, 105}, {105.75, 106, 105.25, 105.5}, {107, 115.5, 106.5, 115}}, 0},
        {"mathold bottom3 just above", cdl_mathold, 14, {long_white, {113, 113.5, 111.5, 112}, {106, 107, 104.5, 105.5}, {105.75, 106, 105.25, 105.5}, {107, 115.5, 106.5, 115}}, 100},
        {"mathold bottom4 at penetration", cdl_mathold, 14, {long_white, {113, 113.5, 111.5, 112}, {109, 110, 107.5, 108}, {106, 107, 104.5, 105}, {107, 115.5, 106.5, 115}}, 0},
        {"mathold close5 at highest high", cdl_mathold, 14, {long_white, {113, 113.5, 111.5, 112}, {109, 110, 107.5, 108}, {107, 108, 105.5, 106}, {107, 113.5, 106.5, 113.5}}, 0},
        {"mathold open5 at close4", cdl_mathold, 14, {long_white, {113, 113.5, 111.5, 112}, {109, 110, 107.5, 108}, {107, 108, 105.5, 106}, {106, 115.5, 105.5, 115}}, 0},
        {"mathold top4 at top3", cdl_mathold, 14, {long_white, {113, 113.5, 111.5, 112}, {109, 110, 107.5, 108}, {109, 109.5, 107.5, 108.5}, {109, 115.5, 108.5, 115}}, 0},
        {"mathold white second", cdl_mathold, 14, {long_white, {112, 113.5, 111.5, 113}, {109, 110, 107.5, 108}, {107, 108, 105.5, 106}, {107, 115.5, 106.5, 115}}, 0},
    };
}

class LongKernel : public ::testing::TestWithParam<Case> {};
TEST_P(LongKernel, ValueAtFirstEvaluatedBar) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Candles, LongKernel, ::testing::ValuesIn(long_cases()));

// ---------------------------------------------------------------------------
// Hikkake. Bars 2, 3, 4 with highs 10, 9, 8 and lows 1, 2, 1: bar 3 is inside
// bar 2 and bar 4 breaks downward, a bullish pattern found during the warm-up;
// it is confirmed by a close above 9 (the inside bar's high).

constexpr Bar wide{5, 10, 1, 5};       // never inside, never confirms
constexpr Bar confirm{5, 10, 1, 9.5};  // close above 9

Series hikkake_start() {
    Series s;
    s.add({wide, wide, wide, {5, 9, 2, 5}, {5, 8, 1, 5}});
    return s;
}

TEST(Hikkake, FiveBarsAllZero) { EXPECT_EQ(hikkake_start().run(cdl_hikkake), CdlOutput(5, 0)); }

TEST(Hikkake, ConfirmedWithinThreeBars) {
    for (std::size_t wait = 0; wait < 4; ++wait) {
        Series s = hikkake_start();
        s.repeat(wide, wait);
        s.add(confirm);
        CdlOutput expected(s.size(), 0);
        if (wait < 3) expected.back() = 200;  // bars 5, 6, 7; bar 8 is too late
        EXPECT_EQ(s.run(cdl_hikkake), expected) << "confirming bar " << s.size() - 1;
    }
}

TEST(Hikkake, ConfirmationClearsThePattern) {
    Series s = hikkake_start();
    s.add({confirm, confirm});
    EXPECT_EQ(s.run(cdl_hikkake), (CdlOutput{0, 0, 0, 0, 0, 200, 0}));
}

TEST(Hikkake, CloseAtInsideHighDoesNotConfirm) {
    Series s = hikkake_start();
    s.add({5, 10, 1, 9});
    EXPECT_EQ(s.run(cdl_hikkake), CdlOutput(6, 0));
}

TEST(Hikkake, NewPatternReplacesPending) {
    Series s = hikkake_start();
    s.add({5, 7, 2, 5});     // bar 5 inside bar 4
    s.add({5, 7.5, 3, 5});   // bar 6 breaks upward: bearish, inside bar low 2
    s.add(confirm);          // would have confirmed the replaced bullish pattern
    s.add({5, 10, 1, 1.5});  // close below 2 confirms the bearish one
    EXPECT_EQ(s.run(cdl_hikkake), (CdlOutput{0, 0, 0, 0, 0, 0, -100, 0, -200}));
}

TEST(Hikkake, BullishInLoopThenConfirmed) {
    Series s = hikkake_start();
    s.add({5, 7, 2, 5});      // bar 5 inside bar 4
    s.add({5, 6.5, 1.5, 5});  // bar 6 breaks downward: bullish, inside high 7
    s.add({5, 10, 1, 7.5});   // close above 7
    EXPECT_EQ(s.run(cdl_hikkake), (CdlOutput{0, 0, 0, 0, 0, 0, 100, 200}));
}

// ---------------------------------------------------------------------------
// Modified hikkake: two nested inside bars, the first closing near its low
// (bullish) or high (bearish); the near average at bar i-2 is 2.

Series hikkakemod_series(std::size_t background_bars, double close8, const Bar& breakout) {
    Series s;
    s.repeat(background, background_bars);  // the last one is the mother bar
    s.add({100, 104, 96, close8});          // inside the mother bar
    s.add({100, 103, 97, 100});             // inside again
    s.add(breakout);
    return s;
}

constexpr Bar break_down{100, 102, 96, 99};
constexpr Bar break_up{100, 104, 98, 101};

TEST(HikkakeMod, PatternOnFirstEvaluatedBar) {
    struct Row {
        double close8;
        Bar breakout;
        std::int32_t expected;
    };
    const Row rows[] = {
        {96.5, break_down, 100},   // close near the low
        {98.0, break_down, 100},   // exactly low + near
        {98.5, break_down, 0},     // beyond low + near
        {102.0, break_up, -100},   // exactly high - near
        {103.0, break_up, -100},
        {101.5, break_up, 0},      // below high - near
        {96.5, break_up, 0},       // bullish close, bearish breakout
    };
    for (const Row& r : rows) {
        const CdlOutput out = hikkakemod_series(8, r.close8, r.breakout).run(cdl_hikkakemod);
        ASSERT_EQ(out.size(), 11u);
        CdlOutput expected(11, 0);
        expected[10] = r.expected;
        EXPECT_EQ(out, expected) << "close8 " << r.close8;
    }
}

TEST(HikkakeMod, TenBarsAllZero) {
    Series s = hikkakemod_series(8, 96.5, break_down);
    s.o.pop_back();
    s.h.pop_back();
    s.l.pop_back();
    s.c.pop_back();
    EXPECT_EQ(s.run(cdl_hikkakemod), CdlOutput(10, 0));
}

TEST(HikkakeMod, ConfirmationAndLaterBars) {
    Series s = hikkakemod_series(10, 96.5, break_down);  // pattern at bar 12
    s.add({100, 105, 95, 103});    // close at the second inside bar's high: no
    s.add({100, 105, 95, 103.5});  // above it: confirmed
    s.add({100, 105, 95, 103.5});  // already cleared
    CdlOutput expected(16, 0);
    expected[12] = 100;
    expected[14] = 200;
    EXPECT_EQ(s.run(cdl_hikkakemod), expected);
}

// No warm-up: a pattern completing on bar 9 is never seen, so a close beyond
// its inside bar on bar 10 is not a confirmation (the plain hikkake, which
// starts remembering at bar 2, does confirm its warm-up patterns).
TEST(HikkakeMod, PatternBeforeBarTenIsNotRemembered) {
    Series s = hikkakemod_series(7, 96.5, break_down);  // pattern at bar 9
    s.add({100, 105, 95, 103.5});
    EXPECT_EQ(s.run(cdl_hikkakemod), CdlOutput(11, 0));
}

TEST(HikkakeMod, BearishConfirmation) {
    Series s = hikkakemod_series(8, 102.0, break_up);
    s.add({100, 105, 95, 96.5});  // close below the second inside bar's low 97
    CdlOutput expected(12, 0);
    expected[10] = -100;
    expected[11] = -200;
    EXPECT_EQ(s.run(cdl_hikkakemod), expected);
}

}  // namespace
}  // namespace trelvan::test
