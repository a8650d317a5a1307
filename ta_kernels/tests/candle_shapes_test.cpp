// One-candle shape kernels: takuri, hammer, hanging man, belt hold, high wave,
// long line, marubozu and short line.
#include "ta_kernels/tests/candle_support.hpp"

namespace trelvan::test {
namespace {

// Each case puts the candle on the first evaluated bar (after 10 background
// bars, 11 for hammer and hanging man). Background averages at that bar:
// long/short body 2, doji body 1, very short shadow 1, short shadow 4,
// near (bar before) 2. Bar fields: open, high, low, close.
std::vector<Case> shape_cases() {
    return {
        // takuri: body <= doji avg, upper < very short avg, lower > 2 x body.
        {"takuri found", cdl_takuri, 10, {{100, 100.5, 97, 100}}, 100},
        {"takuri body at doji avg", cdl_takuri, 10, {{100, 101.5, 97, 101}}, 100},
        {"takuri upper shadow at avg", cdl_takuri, 10, {{100, 101, 97, 100}}, 0},
        {"takuri lower shadow exactly twice body", cdl_takuri, 10, {{100, 101, 98, 101}}, 0},
        {"takuri black", cdl_takuri, 10, {{100.5, 100.6, 97, 100}}, 100},

        // hammer: body < 2, lower > body, upper < 1, bottom <= low(prev) + near = 97.
        {"hammer found", cdl_hammer, 11, {{96, 97.5, 93, 97}}, 100},
        {"hammer bottom at low+near", cdl_hammer, 11, {{97, 98.5, 94, 98}}, 100},
        {"hammer bottom above low+near", cdl_hammer, 11, {{97.5, 99, 94.5, 98.5}}, 0},
        {"hammer body at short avg", cdl_hammer, 11, {{95, 97.5, 92, 97}}, 0},
        {"hammer lower equal body", cdl_hammer, 11, {{96, 97.5, 95, 97}}, 0},
        {"hammer upper at very short avg", cdl_hammer, 11, {{96, 98, 93, 97}}, 0},
        {"hammer black", cdl_hammer, 11, {{97, 97.5, 93, 96}}, 100},

        // hanging man: as hammer, bottom >= high(prev) - near = 103.
        {"hangingman found", cdl_hangingman, 11, {{103, 104.5, 100, 104}}, -100},
        {"hangingman bottom below high-near", cdl_hangingman, 11, {{102.5, 104, 99.5, 103.5}}, 0},
        {"hangingman black", cdl_hangingman, 11, {{104, 104.5, 100, 103}}, -100},
        {"hangingman lower equal body", cdl_hangingman, 11, {{103, 104.5, 102, 104}}, 0},

        // belt hold: body > 2; white: lower < 1; black: upper < 1.
        {"belthold white", cdl_belthold, 10, {{100, 106, 99.5, 104}}, 100},
        {"belthold white lower at avg", cdl_belthold, 10, {{100, 106, 99, 104}}, 0},
        {"belthold black", cdl_belthold, 10, {{104, 104.5, 98, 100}}, -100},
        {"belthold black upper at avg", cdl_belthold, 10, {{104, 105, 98, 100}}, 0},
        {"belthold body at long avg", cdl_belthold, 10, {{100, 103, 99.5, 102}}, 0},

        // high wave: body < 2, both shadows > 2 x body.
        {"highwave white", cdl_highwave, 10, {{100, 104, 97, 101}}, 100},
        {"highwave black", cdl_highwave, 10, {{101, 104, 97, 100}}, -100},
        {"highwave upper exactly twice body", cdl_highwave, 10, {{100, 103, 97, 101}}, 0},
        {"highwave lower exactly twice body", cdl_highwave, 10, {{100, 104, 98, 101}}, 0},
        {"highwave open equal close is white", cdl_highwave, 10, {{100, 103, 97, 100}}, 100},
        {"highwave body at short avg", cdl_highwave, 10, {{100, 107, 93, 102}}, 0},

        // long line: body > 2, shadows < short shadow avg 4.
        {"longline white", cdl_longline, 10, {{100, 106, 99, 105}}, 100},
        {"longline black", cdl_longline, 10, {{105, 106, 99, 100}}, -100},
        {"longline upper at avg", cdl_longline, 10, {{100, 109, 99, 105}}, 0},
        {"longline lower at avg", cdl_longline, 10, {{100, 106, 96, 105}}, 0},
        {"longline body at avg", cdl_longline, 10, {{100, 103, 99, 102}}, 0},

        // marubozu: body > 2, shadows < very short avg 1.
        {"marubozu white", cdl_marubozu, 10, {{100, 105.5, 99.5, 105}}, 100},
        {"marubozu black", cdl_marubozu, 10, {{105, 105.5, 99.5, 100}}, -100},
        {"marubozu upper at avg", cdl_marubozu, 10, {{100, 106, 99.5, 105}}, 0},
        {"marubozu lower at avg", cdl_marubozu, 10, {{100, 105.5, 99, 105}}, 0},
        {"marubozu body at avg", cdl_marubozu, 10, {{100, 102.5, 99.5, 102}}, 0},

        // short line: body < 2, shadows < 4.
        {"shortline white", cdl_shortline, 10, {{100, 102, 99, 101}}, 100},
        {"shortline black", cdl_shortline, 10, {{101, 102, 99, 100}}, -100},
        {"shortline lower at avg", cdl_shortline, 10, {{100, 102, 96, 101}}, 0},
        {"shortline upper at avg", cdl_shortline, 10, {{100, 105, 99, 101}}, 0},
        {"shortline body at avg", cdl_shortline, 10, {{100, 103, 99, 102}}, 0},
        {"shortline open equal close is white", cdl_shortline, 10, {{100, 101, 99, 100}}, 100},
    };
}

class ShapeKernel : public ::testing::TestWithParam<Case> {};
TEST_P(ShapeKernel, ValueAtFirstEvaluatedBar) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Candles, ShapeKernel, ::testing::ValuesIn(shape_cases()));

// Ten bars of range 1.0, then open = close = high = 10, low = 8: the doji and
// very-short-shadow averages are 0.1.
TEST(Takuri, DragonflyAfterUnitRanges) {
    Series s;
    s.repeat({5.0, 6.0, 5.0, 5.5}, 10);
    s.add({10.0, 10.0, 8.0, 10.0});
    CdlOutput expected(11, 0);
    expected[10] = 100;
    EXPECT_EQ(s.run(cdl_takuri), expected);
}

// Flat bars before the evaluated bar make every average 0: each kernel needs a
// body or shadow strictly below an average, so none fires on a well-formed bar.
TEST(ShapeKernels, FlatHistoryGivesZero) {
    const std::vector<Bar> candles = {
        {100, 100.5, 97, 100}, {96, 97.5, 93, 97}, {100, 106, 99.5, 104}, {100, 104, 97, 101},
        {100, 106, 99, 105},   {100, 100, 100, 100}, {100, 101, 99, 100}, {101, 102, 100, 101},
    };
    for (Kernel k : {cdl_takuri, cdl_hammer, cdl_hangingman, cdl_belthold, cdl_highwave,
                     cdl_longline, cdl_marubozu, cdl_shortline}) {
        for (const Bar& b : candles) {
            Series s;
            s.repeat({100, 100, 100, 100}, 11);
            s.add(b);
            EXPECT_EQ(s.run(k).back(), 0);
        }
    }
}

// The two kernels decide alone: one bar can be both a hammer (bottom near the
// previous low) and a hanging man (bottom near the previous high).
TEST(ShapeKernels, HammerAndHangingManOnOneBar) {
    Series s;
    s.repeat(background, 10);
    s.add({100, 101, 100, 101});  // range 1: low + near = 102, high - near = 99
    // Averages at the last bar: short body (18 + 1) / 10 = 1.9, very short
    // shadow (90 + 1) / 10 x 0.1 = 0.91.
    s.add({100, 101.5, 97, 101});
    EXPECT_EQ(s.run(cdl_hammer).back(), 100);
    EXPECT_EQ(s.run(cdl_hangingman).back(), -100);
}

}  // namespace
}  // namespace trelvan::test
