// Candlestick-pattern kernels: four- and five-candle patterns: three-line strike, breakaway, mat hold,
// concealing baby swallow, ladder bottom and rising/falling three methods.
//
// Each struct tests only its own pattern at bar i; run_kernel (candle.hpp)
// does everything else. Candle 1 is the oldest candle of a pattern: o1, c2,
// ... are the prices of its candles, k1, k2, ... the bars they stand on, and
// a[j] is the j-th entry of `averages`.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ta_kernels/src/pattern/mod.hpp"

namespace trelvan {
namespace {

using std::int32_t;
using std::size_t;

using NoAverages = std::array<AvgRef, 0>;

// ---------------------------------------------------------------------------
// Four- and five-candle patterns: candle 1 is the oldest, the last candle bar i.

struct ThreeLineStrike {
    // Candles 1 to 3 must share one color and candle 4 must carry their color negated. Any other
    // mix returns 0 before a single price is compared.
    static constexpr size_t lookback = 8;
    // a[0] limits how far past c1 candle 2 may open, and a[1] does the same for candle 3 against
    // c2. Their 3 and 2 match the bars k1 = i-3 and k2 = i-2 that they are paired with.
    static constexpr std::array averages{AvgRef{near, 3}, AvgRef{near, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 3, k2 = i - 2, k3 = i - 1, k4 = i;
        const double o1 = c.o(k1), c1 = c.c(k1), o2 = c.o(k2), c2 = c.c(k2);
        const double o3 = c.o(k3), c3 = c.c(k3), o4 = c.o(k4), c4 = c.c(k4);
        if (!(c.color(k1) == c.color(k2) && c.color(k2) == c.color(k3) &&
              c.color(k4) == -c.color(k3)))
            return 0;
        // White run: candles 2 and 3 each open between the previous candle's bottom and its close
        // plus the near average. Closes climb strictly, then candle 4 opens at or above c3 and
        // closes at or below o1. Example: o1=100, c1=105, a[0]=1 lets o2 lie anywhere in [100,
        // 106].
        if (c.white(k1)) {
            if (o2 >= c.bottom(k1) && o2 <= c1 + a[0] && o3 >= c.bottom(k2) && o3 <= c2 + a[1] &&
                c1 < c2 && c2 < c3 && o4 >= c3 && c4 <= o1)
                return 100;
            return 0;
        }
        // Black run, mirrored: each open lies between the previous close minus the near average
        // and the previous top. Closes fall strictly, and candle 4 opens at or below c3 and closes
        // at or above o1, giving -100.
        if (o2 <= c.top(k1) && o2 >= c1 - a[0] && o3 <= c.top(k2) && o3 >= c2 - a[1] &&
            c1 > c2 && c2 > c3 && o4 <= c3 && c4 >= o1)
            return -100;
        return 0;
    }
};

struct Breakaway {
    static constexpr size_t lookback = 14;
    static constexpr std::array averages{AvgRef{long_body, 4}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 4, k2 = i - 3, k3 = i - 2, k4 = i - 1, k5 = i;
        // Only candles 1, 2 and 4 must share a color; candle 3's color is never compared. Candle 5
        // must have candle 4's color negated, and candle 1 needs a body above the long-body
        // average.
        if (!(c.body(k1) > a[0] && c.color(k1) == c.color(k2) && c.color(k2) == c.color(k4) &&
              c.color(k5) == -c.color(k4)))
            return 0;
        const double c5 = c.c(k5);
        // Black start: candle 2's body gaps down from candle 1. Candles 3 and 4 each set a
        // strictly lower high and lower low than the bar before. c5 must close strictly between o2
        // and c1; for example c1=100, o2=97 needs 97 < c5 < 100.
        if (c.black(k1)) {
            if (c.body_gap_down(k2, k1) && c.h(k3) < c.h(k2) && c.l(k3) < c.l(k2) &&
                c.h(k4) < c.h(k3) && c.l(k4) < c.l(k3) && c5 > c.o(k2) && c5 < c.c(k1))
                return 100;
            return 0;
        }
        // White start, mirrored: gap up, highs and lows climbing strictly over candles 3 and 4,
        // and c5 strictly between c1 and o2. This gives -100.
        if (c.body_gap_up(k2, k1) && c.h(k3) > c.h(k2) && c.l(k3) > c.l(k2) &&
            c.h(k4) > c.h(k3) && c.l(k4) > c.l(k3) && c5 < c.o(k2) && c5 > c.c(k1))
            return -100;
        return 0;
    }
};

struct MatHold {
    static constexpr size_t lookback = 14;
    // Share of candle 1's body below c1 that candles 3 and 4 may sink into. With c1=110 and
    // body1=10, floor1 is 105, so both bottoms must lie strictly inside (105, 110).
    static constexpr double penetration = 0.5;
    static constexpr std::array averages{AvgRef{long_body, 4}, AvgRef{short_body, 3},
                                         AvgRef{short_body, 2}, AvgRef{short_body, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<4>& a) const {
        const size_t k1 = i - 4, k2 = i - 3, k3 = i - 2, k4 = i - 1, k5 = i;
        const double c1 = c.c(k1), body1 = c.body(k1);
        const double floor1 = c1 - penetration * body1;
        const double bottom3 = c.bottom(k3), bottom4 = c.bottom(k4);
        // Candle 5 must close above this value, built with larger from the highs of candles 2 to
        // 4.
        const double highest = larger(larger(c.h(k2), c.h(k3)), c.h(k4));
        // Every condition must hold at once, and only 100 is ever returned; there is no bearish
        // branch. Candle 1 is long and white; candle 2 is small, black and gaps up. Candles 3 and
        // 4 are small, with tops stepping down below o2. Candle 5 is white, opens above c4 and
        // closes above `highest`.
        if (c.white(k1) && body1 > a[0] && c.black(k2) && c.body_gap_up(k2, k1) &&
            c.body(k2) < a[1] && c.body(k3) < a[2] && c.body(k4) < a[3] && c.white(k5) &&
            bottom3 < c1 && bottom3 > floor1 && bottom4 < c1 && bottom4 > floor1 &&
            c.top(k3) < c.o(k2) && c.top(k4) < c.top(k3) && c.o(k5) > c.c(k4) &&
            c.c(k5) > highest)
            return 100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Four and five candles: candle n = bar i.

struct ConcealBabySwallow {
    static constexpr size_t lookback = 13;
    static constexpr std::array averages{AvgRef{very_short_shadow, 3},
                                         AvgRef{very_short_shadow, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Four candles only; candle 1 sits at i-3, so this kernel never reads bar i-4.
        const size_t k1 = i - 3, k2 = i - 2, k3 = i - 1, k4 = i;
        // All four candles are black. Candles 1 and 2 have both shadows under their
        // very-short-shadow averages. Candle 3 gaps its body down yet its high reaches above c2.
        // Candle 4 opens at or above h3 and closes at or below l3, covering candle 3's whole
        // range.
        if (c.black(k1) && c.black(k2) && c.black(k3) && c.black(k4) && c.upper_shadow(k1) < a[0] &&
            c.lower_shadow(k1) < a[0] && c.upper_shadow(k2) < a[1] && c.lower_shadow(k2) < a[1] &&
            c.body_gap_down(k3, k2) && c.h(k3) > c.c(k2) && c.o(k4) >= c.h(k3) &&
            c.c(k4) <= c.l(k3))
            return 100;
        return 0;
    }
};

struct LadderBottom {
    static constexpr size_t lookback = 14;
    static constexpr std::array averages{AvgRef{very_short_shadow, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 4, k2 = i - 3, k3 = i - 2, k4 = i - 1, k5 = i;
        // Closes must fall strictly over candles 1 to 3 only; c4 is not compared. Candle 4 needs
        // an upper shadow longer than its very-short-shadow average. White candle 5 must open
        // above o4 and close above h4. Only 100 is returned.
        if (c.black(k1) && c.black(k2) && c.black(k3) && c.black(k4) && c.c(k1) > c.c(k2) &&
            c.c(k2) > c.c(k3) && c.upper_shadow(k4) > a[0] && c.white(k5) && c.o(k5) > c.o(k4) &&
            c.c(k5) > c.h(k4))
            return 100;
        return 0;
    }
};

struct RiseFall3Methods {
    static constexpr size_t lookback = 14;
    // a[0] and a[4] are long-body averages for the outer candles 1 and 5 (offsets 4 and 0). a[1]
    // to a[3] are short-body averages for the middle candles, offsets 3 to 1 matching k2 to k4.
    static constexpr std::array averages{AvgRef{long_body, 4}, AvgRef{short_body, 3},
                                         AvgRef{short_body, 2}, AvgRef{short_body, 1},
                                         AvgRef{long_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<5>& a) const {
        const size_t k1 = i - 4, k2 = i - 3, k3 = i - 2, k4 = i - 1, k5 = i;
        if (!(c.body(k1) > a[0] && c.body(k5) > a[4] && c.body(k2) < a[1] && c.body(k3) < a[2] &&
              c.body(k4) < a[3]))
            return 0;
        // Each middle candle must sit strictly inside candle 1's range, with a lower high and a
        // higher low. A single failure returns 0.
        for (const size_t k : {k2, k3, k4})
            if (!(c.h(k) < c.h(k1) && c.l(k) > c.l(k1))) return 0;
        // Both direction tests below add into this value, and it stays 0 when neither matches.
        int32_t value = 0;
        // Rising case: white candle 1, three black candles with strictly falling closes, then a
        // white candle 5. Candle 5 opens above c4 and closes above c1.
        if (c.white(k1) && c.black(k2) && c.black(k3) && c.black(k4) && c.c(k1) > c.c(k2) &&
            c.c(k2) > c.c(k3) && c.c(k3) > c.c(k4) && c.white(k5) && c.o(k5) > c.c(k4) &&
            c.c(k5) > c.c(k1))
            value += 100;
        // Falling case, mirrored: black candle 1, three white candles with strictly rising closes,
        // then a black candle 5. Candle 5 opens below c4 and closes below c1.
        if (c.black(k1) && c.white(k2) && c.white(k3) && c.white(k4) && c.c(k1) < c.c(k2) &&
            c.c(k2) < c.c(k3) && c.c(k3) < c.c(k4) && c.black(k5) && c.o(k5) < c.c(k4) &&
            c.c(k5) < c.c(k1))
            value += -100;
        return value;
    }
};

}  // namespace

TRELVAN_CDL_KERNEL(3linestrike, ThreeLineStrike)
TRELVAN_CDL_KERNEL(breakaway, Breakaway)
TRELVAN_CDL_KERNEL(mathold, MatHold)
TRELVAN_CDL_KERNEL(concealbabyswall, ConcealBabySwallow)
TRELVAN_CDL_KERNEL(ladderbottom, LadderBottom)
TRELVAN_CDL_KERNEL(risefall3methods, RiseFall3Methods)

}  // namespace trelvan
