// Candlestick-pattern kernels: two-candle patterns: harami, harami cross, engulfing, doji star, in-neck,
// on-neck, thrusting, piercing, kicking, matching low, homing pigeon,
// counterattack, dark cloud cover, kicking by length and separating lines.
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
// Two-candle patterns: candle 1 = bar i-1, candle 2 = bar i.

// A small second body strictly inside a long first one; `small` is the
// setting of the second body's test (short_body or doji_body).
template <const CandleShapeSetting& Small>
struct HaramiOf {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{Small, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 1, k2 = i;
        // Both edge tests are strict, so a second body that shares a top or a bottom with the
        // first is no harami. The sign is against candle 1's colour: after a long white candle the
        // result is -100, after a long black one 100.
        if (c.body(k1) > a[0] && c.body(k2) <= a[1] && c.top(k1) > c.top(k2) &&
            c.bottom(k2) > c.bottom(k1))
            return c.white(k1) ? -100 : 100;
        return 0;
    }
};
using Harami = HaramiOf<short_body>;
using HaramiCross = HaramiOf<doji_body>;

struct Engulfing {
    // There are no averages, so only bar i-1 is read and bar 1 is the first bar tested.
    static constexpr size_t lookback = 1;
    static constexpr NoAverages averages{};
    int32_t test(const Candles& c, size_t i, const Avgs<0>&) const {
        const double o1 = c.o(i - 1), c1 = c.c(i - 1), o2 = c.o(i), c2 = c.c(i);
        // Equal edges count as engulfing: o1 10, c1 8, o2 8, c2 10 gives 100. Each branch needs
        // opposite colours, so two bars of the same colour always give 0.
        if (c.black(i - 1) && c.white(i) && c2 >= o1 && o2 <= c1) return 100;
        if (c.white(i - 1) && c.black(i) && o2 >= c1 && c2 <= o1) return -100;
        return 0;
    }
};

struct DojiStar {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{doji_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Both averages are checked before any gap, so a long first body and a doji-sized second
        // body are needed in either direction.
        if (!(c.body(i - 1) > a[0] && c.body(i) <= a[1])) return 0;
        // Gaps are strict, so touching bodies give 0. A white first candle with the star's body
        // above it gives -100; a black first candle with the star below gives 100.
        if (c.white(i - 1) && c.body_gap_up(i, i - 1)) return -100;
        if (c.black(i - 1) && c.body_gap_down(i, i - 1)) return 100;
        return 0;
    }
};

// Candle 1 black and long, candle 2 white and opening below low1: the shared
// start of in-neck, on-neck and thrusting.
inline bool neck_start(const Candles& c, size_t i, double long_avg) {
    // Opening below low1 also puts candle 2's open below the whole of the first body.
    return c.black(i - 1) && c.body(i - 1) > long_avg && c.white(i) && c.o(i) < c.l(i - 1);
}

struct InNeck {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const double c1 = c.c(i - 1), c2 = c.c(i);
        // Candle 2 closes at or just above close1, within the equal average of candle 1. With c1
        // 10 and a[1] 0.5, closes from 10 to 10.5 match.
        if (neck_start(c, i, a[0]) && c2 >= c1 && c2 <= c1 + a[1]) return -100;
        return 0;
    }
};

struct OnNeck {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // The close may sit above or below low1, as long as it is within a[1] of it.
        if (neck_start(c, i, a[0]) && std::fabs(c.c(i) - c.l(i - 1)) <= a[1]) return -100;
        return 0;
    }
};

struct Thrusting {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const double c1 = c.c(i - 1), c2 = c.c(i), body1 = c.body(i - 1);
        // The close lies above the in-neck band but no higher than the first body's midpoint,
        // since a black candle's close is its bottom. With o1 20, c1 10 and a[1] 0.5, closes in
        // (10.5, 15] match.
        if (neck_start(c, i, a[0]) && c2 > c1 + a[1] && c2 <= c1 + body1 * 0.5) return -100;
        return 0;
    }
};

struct Piercing {
    static constexpr size_t lookback = 11;
    // a[1] is the long-body average of candle 2, so both bodies must be long.
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{long_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const double o1 = c.o(i - 1), c1 = c.c(i - 1), body1 = c.body(i - 1);
        const double o2 = c.o(i), c2 = c.c(i);
        // Candle 2 opens below low1 and closes above the midpoint of body1 but below its open.
        // With o1 20 and c1 10, closes in (15, 20) match.
        if (c.black(i - 1) && body1 > a[0] && c.white(i) && c.body(i) > a[1] &&
            o2 < c.l(i - 1) && c2 < o1 && c2 > c1 + body1 * 0.5)
            return 100;
        return 0;
    }
};

struct Kicking {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{very_short_shadow, 1},
                                         AvgRef{long_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<4>& a) const {
        // A shared colour rules the pattern out before the marubozu checks run.
        if (c.color(i - 1) == c.color(i)) return 0;
        // Each candle is checked against its own pair of averages: a[0] and a[1] for candle 1,
        // a[2] and a[3] for candle 2.
        if (!is_marubozu(c, i - 1, a[0], a[1]) || !is_marubozu(c, i, a[2], a[3])) return 0;
        // kick_direction alone sets the sign, and a direction of 0 gives 0.
        return kick_direction(c, i - 1, i) * 100;
    }
};

struct MatchingLow {
    static constexpr size_t lookback = 6;
    static constexpr std::array averages{AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        // Both candles are black, and their closes lie within the equal average of candle 1. Only
        // a bullish 100 is ever returned.
        if (c.black(i - 1) && c.black(i) && std::fabs(c.c(i) - c.c(i - 1)) <= a[0]) return 100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Two candles: candle 1 = bar i-1, candle 2 = bar i.

struct HomingPigeon {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 1, k2 = i;
        // For black candles the open is the top and the close the bottom, so o2 < o1 and c2 > c1
        // put the short second body strictly inside the first.
        if (c.black(k1) && c.body(k1) > a[0] && c.black(k2) && c.body(k2) <= a[1] &&
            c.o(k2) < c.o(k1) && c.c(k2) > c.c(k1))
            return 100;
        return 0;
    }
};

struct Counterattack {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{long_body, 0},
                                         AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 1, k2 = i;
        // The closes lie within a[2] of each other, and the sign follows candle 2: black then
        // white gives 100, white then black gives -100.
        if (c.color(k1) != c.color(k2) && c.body(k1) > a[0] && c.body(k2) > a[1] &&
            std::fabs(c.c(k2) - c.c(k1)) <= a[2])
            return c.color(k2) * 100;
        return 0;
    }
};

struct DarkCloudCover {
    static constexpr size_t lookback = 11;
    // This fixed share of body1 is applied as a negative multiple, so the limit is c1 - 0.5 *
    // body1.
    static constexpr double penetration = 0.5;
    static constexpr std::array averages{AvgRef{long_body, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 1, k2 = i;
        const double body1 = c.body(k1);
        // Candle 2 opens above high1 and closes inside the lower half of body1. With o1 10 and c1
        // 20, closes in (10, 15) match.
        if (c.white(k1) && body1 > a[0] && c.black(k2) && c.o(k2) > c.h(k1) && c.c(k2) > c.o(k1) &&
            c.c(k2) < c.c(k1) + body1 * -penetration)
            return -100;
        return 0;
    }
};

struct KickingByLength {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{very_short_shadow, 1},
                                         AvgRef{long_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<4>& a) const {
        const size_t k1 = i - 1, k2 = i;
        if (c.color(k1) == c.color(k2)) return 0;
        if (!is_marubozu(c, k1, a[0], a[1]) || !is_marubozu(c, k2, a[2], a[3])) return 0;
        // Unlike Kicking, the sign comes from the colour of the longer body, and equal bodies take
        // candle 2's colour. For example, a white body of 3 followed by a black body of 3 gives
        // -100.
        if (kick_direction(c, k1, k2) == 0) return 0;
        return (c.body(k2) < c.body(k1) ? c.color(k1) : c.color(k2)) * 100;
    }
};

struct SeparatingLines {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{equal, 1}, AvgRef{long_body, 0},
                                         AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 1, k2 = i;
        // The tests are negated comparisons, so a NaN open, body or average fails them and returns
        // 0.
        if (c.color(k1) == c.color(k2) || !(std::fabs(c.o(k2) - c.o(k1)) <= a[0]) ||
            !(c.body(k2) > a[1]))
            return 0;
        // A white second candle needs a lower shadow strictly below a[2] to give 100. A black one
        // needs its upper shadow strictly below a[2] to give -100.
        if (c.white(k2)) return c.lower_shadow(k2) < a[2] ? 100 : 0;
        return c.upper_shadow(k2) < a[2] ? -100 : 0;
    }
};

}  // namespace

TRELVAN_CDL_KERNEL(harami, Harami)
TRELVAN_CDL_KERNEL(haramicross, HaramiCross)
TRELVAN_CDL_KERNEL(engulfing, Engulfing)
TRELVAN_CDL_KERNEL(dojistar, DojiStar)
TRELVAN_CDL_KERNEL(inneck, InNeck)
TRELVAN_CDL_KERNEL(onneck, OnNeck)
TRELVAN_CDL_KERNEL(thrusting, Thrusting)
TRELVAN_CDL_KERNEL(piercing, Piercing)
TRELVAN_CDL_KERNEL(kicking, Kicking)
TRELVAN_CDL_KERNEL(matchinglow, MatchingLow)
TRELVAN_CDL_KERNEL(homingpigeon, HomingPigeon)
TRELVAN_CDL_KERNEL(counterattack, Counterattack)
TRELVAN_CDL_KERNEL(darkcloudcover, DarkCloudCover)
TRELVAN_CDL_KERNEL(kickingbylength, KickingByLength)
TRELVAN_CDL_KERNEL(separatinglines, SeparatingLines)

}  // namespace trelvan
