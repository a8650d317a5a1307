// Three-candle kernels: two crows, three inside, three outside, tri-star,
// tasuki gap, three black crows and evening star.
#include "ta_kernels/tests/candle_support.hpp"

namespace trelvan::test {
namespace {

// The last candle lands on the first evaluated bar. Background averages:
// long/short body 2, doji 1, very short shadow 1, near 2.
// Bar fields: open, high, low, close.
std::vector<Case> triple_cases() {
    // Body 10 against the background long-body average of 2, so it is long wherever a long first
    // candle is needed.
    const Bar white_long{100, 111, 99, 110};  // body 10
    // Black, opening 112 and closing 100: body 12.
    const Bar black_long{112, 113, 99, 100};  // body 12
    // Each case gets lookback + 1 - candles.size() background bars in front, e.g. 2crows with
    // lookback 12 and 3 candles gets 10. In "2crows found", the black candle 2 (116 to 112) gaps
    // above body 1's top of 110, and candle 3 opens at 114 inside body 2 and closes at 105 inside
    // body 1 (100 to 110), so the value is -100. Each "at" variant puts one price exactly on a
    // bound and expects 0, which pins those comparisons as strict. In contrast, "tristar body1 at
    // doji avg" expects -100, so a body equal to the doji average still counts.
    return {
        // two crows
        {"2crows found", cdl_2crows, 12, {white_long, {116, 117, 111, 112}, {114, 115, 104, 105}}, -100},
        {"2crows open3 at open2", cdl_2crows, 12, {white_long, {116, 117, 111, 112}, {116, 117, 104, 105}}, 0},
        {"2crows open3 at close2", cdl_2crows, 12, {white_long, {116, 117, 111, 112}, {112, 113, 104, 105}}, 0},
        {"2crows close3 at close1", cdl_2crows, 12, {white_long, {116, 117, 111, 112}, {114, 115, 109, 110}}, 0},
        {"2crows close3 at open1", cdl_2crows, 12, {white_long, {116, 117, 111, 112}, {114, 115, 99, 100}}, 0},
        {"2crows bodies touch", cdl_2crows, 12, {white_long, {116, 117, 109, 110}, {114, 115, 104, 105}}, 0},
        {"2crows body1 at long avg", cdl_2crows, 12, {{100, 103, 99, 102}, {116, 117, 111, 112}, {114, 115, 100, 101}}, 0},

        // three inside: long avg at 1 = 2, short avg at 2 = (18 + 12) / 10 = 3.
        {"3inside bullish", cdl_3inside, 12, {black_long, {104, 108, 103, 107}, {106, 114, 105, 113}}, 100},
        {"3inside bullish close3 at open1", cdl_3inside, 12, {black_long, {104, 108, 103, 107}, {106, 113, 105, 112}}, 0},
        {"3inside bearish", cdl_3inside, 12, {{100, 113, 99, 112}, {108, 109, 104, 105}, {106, 107, 98, 99}}, -100},
        {"3inside bearish close3 at open1", cdl_3inside, 12, {{100, 113, 99, 112}, {108, 109, 104, 105}, {106, 107, 99, 100}}, 0},
        {"3inside body2 above short avg", cdl_3inside, 12, {black_long, {104, 108, 103, 107.5}, {106, 114, 105, 113}}, 0},
        {"3inside tops equal", cdl_3inside, 12, {black_long, {110, 113, 103, 112}, {106, 114, 105, 113}}, 0},

        // three outside: lookback 2, no averages.
        {"3outside bullish", cdl_3outside, 2, {{10, 10.5, 8.5, 9}, {9, 10.5, 8.5, 10}, {10, 11, 9.5, 10.5}}, 100},
        {"3outside bullish close3 at close2", cdl_3outside, 2, {{10, 10.5, 8.5, 9}, {9, 10.5, 8.5, 10}, {10, 11, 9.5, 10}}, 0},
        {"3outside bearish", cdl_3outside, 2, {{9, 10.5, 8.5, 10}, {10, 10.5, 8.5, 9}, {9, 9.5, 8, 8.5}}, -100},
        {"3outside bearish close3 at close2", cdl_3outside, 2, {{9, 10.5, 8.5, 10}, {10, 10.5, 8.5, 9}, {9, 9.5, 8, 9}}, 0},
        {"3outside not engulfing", cdl_3outside, 2, {{10, 10.5, 8.5, 9}, {9.5, 10.5, 8.5, 10}, {10, 11, 9.5, 10.5}}, 0},

        // tri-star: doji avg at candle 1 = 1.0 serves all three candles.
        {"tristar bearish third at top of second", cdl_tristar, 12, {{100, 101, 99, 100.5}, {101, 102, 100.5, 101}, {101, 101.5, 100.5, 101}}, -100},
        {"tristar bearish third gaps up", cdl_tristar, 12, {{100, 101, 99, 100.5}, {101, 102, 100.5, 101}, {101.5, 102, 101, 101.5}}, 0},
        {"tristar bullish", cdl_tristar, 12, {{100, 101, 99, 100.5}, {99, 99.5, 98.5, 99}, {99, 99.5, 98.5, 99}}, 100},
        {"tristar bullish third gaps down", cdl_tristar, 12, {{100, 101, 99, 100.5}, {99, 99.5, 98.5, 99}, {98.5, 99, 98, 98.5}}, 0},
        {"tristar body1 at doji avg", cdl_tristar, 12, {{100, 101.5, 99, 101}, {101.5, 102, 101, 101.5}, {101.5, 102, 101, 101.5}}, -100},
        {"tristar body1 above doji avg", cdl_tristar, 12, {{100, 101.5, 99, 101.5}, {102, 102.5, 101.5, 102}, {102, 102.5, 101.5, 102}}, 0},
        // Wide candles 1 and 2 would raise an average taken at candle 3 to 1.8;
        // the one at candle 1 (1.0) rejects a third body of 1.5.
        {"tristar average taken at candle 1", cdl_tristar, 12, {{100, 125, 75, 100.5}, {101, 126, 76, 101}, {101, 103, 100, 102.5}}, 0},

        // tasuki gap: near avg at candle 2 = 2 (candle 1 has range 10).
        {"tasukigap upside", cdl_tasukigap, 7, {{100, 105, 95, 104}, {106, 111, 105.5, 110}, {108, 109, 104.5, 105}}, 100},
        {"tasukigap upside close3 at top1", cdl_tasukigap, 7, {{100, 105, 95, 104}, {106, 111, 105.5, 110}, {108, 109, 103.5, 104}}, 0},
        {"tasukigap upside bodies differ by near", cdl_tasukigap, 7, {{100, 105, 95, 104}, {106, 111, 105.5, 110}, {107, 108, 104.5, 105}}, 0},
        {"tasukigap upside equal bodies", cdl_tasukigap, 7, {{100, 105, 95, 104}, {106, 111, 105.5, 110}, {109, 110, 104.5, 105}}, 100},
        {"tasukigap downside", cdl_tasukigap, 7, {{104, 105, 95, 100}, {98, 98.5, 93.5, 94}, {96, 99.5, 95.5, 99}}, -100},
        {"tasukigap downside close3 at bottom1", cdl_tasukigap, 7, {{104, 105, 95, 100}, {98, 98.5, 93.5, 94}, {96, 100.5, 95.5, 100}}, 0},
        {"tasukigap no gap", cdl_tasukigap, 7, {{100, 107, 95, 106}, {106, 111, 105.5, 110}, {108, 109, 104.5, 107}}, 0},

        // three black crows: candle 0 is a background bar (top 102); every
        // range 10, so each very-short-shadow average is 1.0.
        {"3blackcrows opens at previous closes", cdl_3blackcrows, 13, {background, {102, 105.5, 95.5, 96}, {96, 99.5, 89.5, 90}, {90, 93.5, 83.5, 84}}, -100},
        {"3blackcrows opens inside bodies", cdl_3blackcrows, 13, {background, {101, 105.5, 95.5, 96}, {97, 99.5, 89.5, 90}, {91, 93.5, 83.5, 84}}, -100},
        {"3blackcrows open1 above candle 0", cdl_3blackcrows, 13, {background, {102.5, 105.5, 95.5, 96}, {96, 99.5, 89.5, 90}, {90, 93.5, 83.5, 84}}, 0},
        {"3blackcrows open2 at open1", cdl_3blackcrows, 13, {background, {101, 105.5, 95.5, 96}, {101, 102, 94.5, 95}, {95, 95.5, 83.5, 84}}, -100},
        {"3blackcrows open2 above open1", cdl_3blackcrows, 13, {background, {101, 105.5, 95.5, 96}, {101.5, 102, 94.5, 95}, {95, 95.5, 83.5, 84}}, 0},
        {"3blackcrows open2 below close1", cdl_3blackcrows, 13, {background, {102, 105.5, 95.5, 96}, {95.5, 99.5, 89.5, 90}, {90, 93.5, 83.5, 84}}, 0},
        {"3blackcrows lower3 at avg", cdl_3blackcrows, 13, {background, {102, 105.5, 95.5, 96}, {96, 99.5, 89.5, 90}, {90, 93, 83, 84}}, 0},

        // evening star: short avg at 2 = 2.8, at 3 = (16 + 10 + 1) / 10 = 2.7;
        // close3 must be below 110 - 0.3 x 10 = 107.
        {"eveningstar found", cdl_eveningstar, 12, {white_long, {111, 112.5, 110.5, 112}, {111, 111.5, 105.5, 106}}, -100},
        {"eveningstar close3 at penetration", cdl_eveningstar, 12, {white_long, {111, 112.5, 110.5, 112}, {111, 111.5, 106.5, 107}}, 0},
        {"eveningstar body2 above short avg", cdl_eveningstar, 12, {white_long, {111, 114.5, 110.5, 114}, {111, 111.5, 105.5, 106}}, 0},
        {"eveningstar no gap", cdl_eveningstar, 12, {white_long, {110, 111.5, 109.5, 111}, {111, 111.5, 105.5, 106}}, 0},
        {"eveningstar white third", cdl_eveningstar, 12, {white_long, {111, 112.5, 110.5, 112}, {100, 106.5, 99.5, 106}}, 0},
    };
}

// Test names are parameter indices because no name generator is given; the case name reaches
// failures through check_case's SCOPED_TRACE and PrintTo.
class TripleKernel : public ::testing::TestWithParam<Case> {};
TEST_P(TripleKernel, ValueAtFirstEvaluatedBar) { check_case(GetParam()); }
// triple_cases() runs once, when the suite is registered, and ValuesIn takes its cases from the
// returned vector.
INSTANTIATE_TEST_SUITE_P(Candles, TripleKernel, ::testing::ValuesIn(triple_cases()));

// No background bars: 3outside has lookback 2, so with exactly three bars the first two values are
// 0 by lookback and the third is the bullish case listed above.
TEST(ThreeOutside, ThreeBars) {
    Series s;
    s.add({{10, 10.5, 8.5, 9}, {9, 10.5, 8.5, 10}, {10, 11, 9.5, 10.5}});
    // Parentheses keep the braced list's commas from splitting the macro's arguments.
    EXPECT_EQ(s.run(cdl_3outside), (CdlOutput{0, 0, 100}));
}

}  // namespace
}  // namespace trelvan::test
