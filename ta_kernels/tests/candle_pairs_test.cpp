// Two-candle kernels: harami, harami cross, engulfing, doji star, in-neck,
// on-neck, thrusting, piercing, kicking and matching low.
#include "ta_kernels/tests/candle_support.hpp"

namespace trelvan::test {
namespace {

// Candle 1 lands on bar lookback-1, candle 2 on the first evaluated bar.
// Averages at candle 1 come from background bars (long body 2, equal 0.5);
// those at candle 2 cover 9 background bars and candle 1:
// body averages (18 + body1) / 10, doji (90 + range1) / 10 x 0.1.
// Bar fields: open, high, low, close.
std::vector<Case> pair_cases() {
    return {
        // harami: body1 = 12 (long), short avg at 2 = 3.0.
        {"harami bullish", cdl_harami, 11, {{112, 113, 99, 100}, {104, 108, 103, 105}}, 100},
        {"harami bearish", cdl_harami, 11, {{100, 113, 99, 112}, {105, 108, 103, 104}}, -100},
        {"harami body2 at short avg", cdl_harami, 11, {{112, 113, 99, 100}, {103, 107, 102, 106}}, 100},
        {"harami body2 above short avg", cdl_harami, 11, {{112, 113, 99, 100}, {103, 107, 102, 106.5}}, 0},
        {"harami tops equal", cdl_harami, 11, {{100, 113, 99, 112}, {112, 113, 108, 110}}, 0},
        {"harami bottoms equal", cdl_harami, 11, {{112, 113, 99, 100}, {100, 104, 99, 102}}, 0},
        {"harami body1 at long avg", cdl_harami, 11, {{102, 103, 99, 100}, {100.5, 102, 100, 101}}, 0},

        // harami cross: range1 = 10, so doji avg at 2 = 1.0.
        {"haramicross bullish", cdl_haramicross, 11, {{109, 109.5, 99.5, 100}, {103, 105, 102, 103.5}}, 100},
        {"haramicross bearish", cdl_haramicross, 11, {{100, 109.5, 99.5, 109}, {104, 105, 102, 103.5}}, -100},
        {"haramicross body2 at doji avg", cdl_haramicross, 11, {{109, 109.5, 99.5, 100}, {103, 105, 102, 104}}, 100},
        {"haramicross body2 above doji avg", cdl_haramicross, 11, {{109, 109.5, 99.5, 100}, {103, 105, 102, 104.5}}, 0},

        // engulfing: lookback 1, no averages.
        {"engulfing bullish touching", cdl_engulfing, 1, {{10, 10.5, 8.5, 9}, {9, 10.5, 8.5, 10}}, 100},
        {"engulfing bearish touching", cdl_engulfing, 1, {{9, 10.5, 8.5, 10}, {10, 10.5, 8.5, 9}}, -100},
        {"engulfing bullish covering", cdl_engulfing, 1, {{10, 10.5, 8.5, 9}, {8.5, 11, 8, 10.5}}, 100},
        {"engulfing open2 above close1", cdl_engulfing, 1, {{10, 10.5, 8.5, 9}, {9.5, 10.5, 8.5, 10.5}}, 0},
        {"engulfing close2 below open1", cdl_engulfing, 1, {{10, 10.5, 8.5, 9}, {8.5, 10.5, 8.5, 9.5}}, 0},
        {"engulfing same colour", cdl_engulfing, 1, {{9, 10.5, 8.5, 10}, {8.5, 11, 8, 10.5}}, 0},

        // doji star: body1 > 2, body2 <= doji avg 1.0 (range1 = 10), body gap.
        {"dojistar bearish", cdl_dojistar, 11, {{100, 109.5, 99.5, 109}, {110, 111, 109.5, 110.5}}, -100},
        {"dojistar bullish", cdl_dojistar, 11, {{109, 109.5, 99.5, 100}, {99, 99.5, 98, 98.5}}, 100},
        {"dojistar bodies touch", cdl_dojistar, 11, {{100, 109.5, 99.5, 109}, {109, 111, 108, 110}}, 0},
        {"dojistar body2 at doji avg", cdl_dojistar, 11, {{100, 109.5, 99.5, 109}, {110, 111, 109.5, 111}}, -100},
        {"dojistar wrong direction", cdl_dojistar, 11, {{100, 109.5, 99.5, 109}, {99, 99.5, 98, 98.5}}, 0},

        // in-neck: candle 1 black long (low 99, close 100), candle 2 white,
        // open2 < 99, close1 <= close2 <= close1 + equal 0.5.
        {"inneck found", cdl_inneck, 11, {{110, 111, 99, 100}, {98, 101, 97, 100.25}}, -100},
        {"inneck close2 at close1", cdl_inneck, 11, {{110, 111, 99, 100}, {98, 101, 97, 100}}, -100},
        {"inneck close2 at close1+equal", cdl_inneck, 11, {{110, 111, 99, 100}, {98, 101, 97, 100.5}}, -100},
        {"inneck close2 above close1+equal", cdl_inneck, 11, {{110, 111, 99, 100}, {98, 101, 97, 100.75}}, 0},
        {"inneck close2 below close1", cdl_inneck, 11, {{110, 111, 99, 100}, {98, 101, 97, 99.75}}, 0},
        {"inneck open2 at low1", cdl_inneck, 11, {{110, 111, 99, 100}, {99, 101, 97, 100.25}}, 0},

        // on-neck: |close2 - low1| <= equal 0.5, on either side of low1.
        {"onneck above low1", cdl_onneck, 11, {{110, 111, 99, 100}, {98, 100, 97, 99.5}}, -100},
        {"onneck below low1", cdl_onneck, 11, {{110, 111, 99, 100}, {98, 100, 97, 98.5}}, -100},
        {"onneck too far", cdl_onneck, 11, {{110, 111, 99, 100}, {98, 100, 97, 99.75}}, 0},
        {"onneck black second", cdl_onneck, 11, {{110, 111, 99, 100}, {98.75, 100, 97, 98.5}}, 0},

        // thrusting: close1 + equal = 100.5 < close2 <= close1 + 0.5 x body1 = 105.
        {"thrusting found", cdl_thrusting, 11, {{110, 111, 99, 100}, {98, 104, 97, 103}}, -100},
        {"thrusting close2 at middle", cdl_thrusting, 11, {{110, 111, 99, 100}, {98, 106, 97, 105}}, -100},
        {"thrusting close2 past middle", cdl_thrusting, 11, {{110, 111, 99, 100}, {98, 106, 97, 105.5}}, 0},
        {"thrusting close2 at close1+equal", cdl_thrusting, 11, {{110, 111, 99, 100}, {98, 101, 97, 100.5}}, 0},

        // piercing: long avg at 2 = (18 + 10) / 10 = 2.8; close2 in (105, 110).
        {"piercing found", cdl_piercing, 11, {{110, 111, 99, 100}, {98, 107, 97, 106}}, 100},
        {"piercing close2 at middle", cdl_piercing, 11, {{110, 111, 99, 100}, {98, 107, 97, 105}}, 0},
        {"piercing close2 at open1", cdl_piercing, 11, {{110, 111, 99, 100}, {98, 111, 97, 110}}, 0},
        {"piercing open2 at low1", cdl_piercing, 11, {{110, 111, 99, 100}, {99, 107, 97, 106}}, 0},

        // kicking: two opposite marubozu (shadows 0.5), gap judged on the opens.
        // At candle 2: long avg 2.8, very short avg (90 + 11) / 10 x 0.1 = 1.01.
        {"kicking bullish", cdl_kicking, 11, {{110, 110.5, 99.5, 100}, {111, 121.5, 110.5, 121}}, 100},
        {"kicking bullish overlapping ranges", cdl_kicking, 11, {{110, 110.5, 99.5, 100}, {110.25, 120.5, 110, 120}}, 100},
        {"kicking bearish", cdl_kicking, 11, {{100, 110.5, 99.5, 110}, {99, 99.5, 88.5, 89}}, -100},
        {"kicking opens equal", cdl_kicking, 11, {{110, 110.5, 99.5, 100}, {110, 120.5, 109.5, 120}}, 0},
        {"kicking same colour", cdl_kicking, 11, {{100, 110.5, 99.5, 110}, {111, 121.5, 110.5, 121}}, 0},
        {"kicking shadow1 at avg", cdl_kicking, 11, {{110, 111, 99.5, 100}, {111, 121.5, 110.5, 121}}, 0},

        // matching low: lookback 6, equal avg at 1 = 0.5.
        {"matchinglow found", cdl_matchinglow, 6, {{105, 106, 99, 100}, {103, 104, 100, 100.5}}, 100},
        {"matchinglow closes equal", cdl_matchinglow, 6, {{105, 106, 99, 100}, {103, 104, 99, 100}}, 100},
        {"matchinglow too far", cdl_matchinglow, 6, {{105, 106, 99, 100}, {103, 104, 100, 100.75}}, 0},
        {"matchinglow white second", cdl_matchinglow, 6, {{105, 106, 99, 100}, {100, 104, 99, 100.25}}, 0},
    };
}

class PairKernel : public ::testing::TestWithParam<Case> {};
TEST_P(PairKernel, ValueAtFirstEvaluatedBar) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Candles, PairKernel, ::testing::ValuesIn(pair_cases()));

TEST(Engulfing, ShortInputs) {
    Series one;
    one.add({10, 10.5, 8.5, 9});
    EXPECT_EQ(one.run(cdl_engulfing), CdlOutput{0});
    Series two;
    two.add({{10, 10.5, 8.5, 9}, {9, 10.5, 8.5, 10}});
    EXPECT_EQ(two.run(cdl_engulfing), (CdlOutput{0, 100}));
}

// The pattern one bar later than the first evaluated bar gives the same value
// (the totals have moved on by one bar over identical background).
TEST(PairKernels, LaterBarSameValue) {
    Series s;
    s.repeat(background, 15);
    s.add({{112, 113, 99, 100}, {104, 108, 103, 105}});
    const CdlOutput out = s.run(cdl_harami);
    EXPECT_EQ(out.back(), 100);
}

}  // namespace
}  // namespace trelvan::test
