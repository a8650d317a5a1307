// Candlestick-pattern kernels: one-candle shapes (takuri, hammer, hanging man,
// belt hold, high wave, long line, marubozu, short line), two-candle patterns
// (harami, harami cross, engulfing, doji star, in-neck, on-neck, thrusting,
// piercing, kicking, matching low), three-candle patterns (two crows, three
// inside, three outside, tri-star, tasuki gap, three black crows, evening
// star), and the longer line-strike, breakaway, mat-hold and hikkake patterns.
//
// Each struct tests only its own pattern at bar i; run_kernel (candle.hpp)
// does everything else. Names o1, c2, ... follow the candles of the pattern,
// candle 1 being the oldest.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ta_kernels/src/pattern/mod.hpp"

// GCC 12 reports the payload of a disengaged std::optional<size_t> (the
// pending hikkake bar) as maybe uninitialised once inlined; it is read only
// when engaged.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace trelvan {
namespace {

using std::size_t;
using std::int32_t;

using NoAverages = std::array<AvgRef, 0>;

// ---------------------------------------------------------------------------
// One-candle shapes (bar i; hammer and hanging man also look at bar i-1).

struct Takuri {
    static constexpr size_t lookback = 10;
    // The doji, very-short and very-long averages are all taken at bar i itself (offset 0).
    static constexpr std::array averages{AvgRef{doji_body, 0}, AvgRef{very_short_shadow, 0},
                                         AvgRef{very_long_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        // The body may equal the doji average (<=), while both shadow tests are strict. Only 100
        // is produced; this shape has no bearish result.
        if (c.body(i) <= a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) > a[2]) return 100;
        return 0;
    }
};

// Body, lower shadow and upper shadow tests shared by hammer and hanging man.
inline bool hammer_shape(const Candles& c, size_t i, double short_avg, double long_shadow_avg,
                         double very_short_avg) {
    // All three comparisons are strict. The callers differ only in where bar i's body bottom sits
    // relative to bar i-1.
    return c.body(i) < short_avg && c.lower_shadow(i) > long_shadow_avg &&
           c.upper_shadow(i) < very_short_avg;
}

struct Hammer {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{long_shadow, 0},
                                         AvgRef{very_short_shadow, 0}, AvgRef{near, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<4>& a) const {
        // Bar i's body bottom must be at or below the previous low plus a[3], the near average
        // taken one bar back (offset 1). Example: l(i-1)=50, a[3]=0.4 accepts any bottom up to
        // 50.4.
        if (hammer_shape(c, i, a[0], a[1], a[2]) && c.bottom(i) <= c.l(i - 1) + a[3]) return 100;
        return 0;
    }
};

struct HangingMan {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{long_shadow, 0},
                                         AvgRef{very_short_shadow, 0}, AvgRef{near, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<4>& a) const {
        // Same shape as the hammer, but the body bottom must reach at least the previous high
        // minus the near average. The result is -100.
        if (hammer_shape(c, i, a[0], a[1], a[2]) && c.bottom(i) >= c.h(i - 1) - a[3]) return -100;
        return 0;
    }
};

struct BeltHold {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{long_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Only candles with bodies above the long-body average go on to the shadow test.
        if (!(c.body(i) > a[0])) return 0;
        // A white candle is judged only by its lower shadow and a non-white one only by its upper
        // shadow, each against the same very-short average.
        if (c.white(i)) return c.lower_shadow(i) < a[1] ? 100 : 0;
        return c.upper_shadow(i) < a[1] ? -100 : 0;
    }
};

struct HighWave {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{very_long_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Both shadows are compared with the same very-long average, and the body must be below
        // the short-body average.
        if (c.body(i) < a[0] && c.upper_shadow(i) > a[1] && c.lower_shadow(i) > a[1])
            return c.color(i) * 100;
        return 0;
    }
};

struct LongLine {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{long_body, 0}, AvgRef{short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Same structure as Marubozu but with the looser short-shadow average, so shadows allowed
        // here may fail Marubozu.
        if (c.body(i) > a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) < a[1])
            return c.color(i) * 100;
        return 0;
    }
};

struct Marubozu {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{long_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Long body with both shadows under the very-short-shadow average; the sign comes from
        // c.color(i).
        if (c.body(i) > a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) < a[1])
            return c.color(i) * 100;
        return 0;
    }
};

struct ShortLine {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Short body and both shadows under the short-shadow average; the sign comes from
        // c.color(i).
        if (c.body(i) < a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) < a[1])
            return c.color(i) * 100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Two-candle patterns: candle 1 = bar i-1, candle 2 = bar i.

// A small second body strictly inside a long first one; `small` is the
// setting of the second body's test (short_body or doji_body).
template <const CandleShapeSetting& Small>
struct HaramiOf {
    static constexpr size_t lookback = 11;
    // a[0] is the long-body average one bar back for candle 1. a[1] is the Small setting at bar i
    // for candle 2, so Harami and HaramiCross differ only in this bound.
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{Small, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 1, k2 = i;
        // Candle 2's body must lie strictly inside candle 1's: its top lower and its bottom
        // higher, with no equal edges allowed. The sign is the opposite of candle 1's direction:
        // -100 after a white candle 1, 100 otherwise.
        if (c.body(k1) > a[0] && c.body(k2) <= a[1] && c.top(k1) > c.top(k2) &&
            c.bottom(k2) > c.bottom(k1))
            return c.white(k1) ? -100 : 100;
        return 0;
    }
};
using Harami = HaramiOf<short_body>;
using HaramiCross = HaramiOf<doji_body>;

struct Engulfing {
    // No averages are used; the test reads only the two bars' opens and closes.
    static constexpr size_t lookback = 1;
    static constexpr NoAverages averages{};
    int32_t test(const Candles& c, size_t i, const Avgs<0>&) const {
        const double o1 = c.o(i - 1), c1 = c.c(i - 1), o2 = c.o(i), c2 = c.c(i);
        // Ties count as engulfing. Example: o1=105, c1=100, o2=100, c2=105 is black then white
        // with c2 >= o1 and o2 <= c1, giving 100.
        if (c.black(i - 1) && c.white(i) && c2 >= o1 && o2 <= c1) return 100;
        if (c.white(i - 1) && c.black(i) && o2 >= c1 && c2 <= o1) return -100;
        return 0;
    }
};

struct DojiStar {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{doji_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // A long body one bar back followed by a doji-sized body at bar i; otherwise 0.
        if (!(c.body(i - 1) > a[0] && c.body(i) <= a[1])) return 0;
        // The star's body must gap away in the direction of candle 1: up after white (-100), down
        // after black (100). Any other layout returns 0.
        if (c.white(i - 1) && c.body_gap_up(i, i - 1)) return -100;
        if (c.black(i - 1) && c.body_gap_down(i, i - 1)) return 100;
        return 0;
    }
};

// Candle 1 black and long, candle 2 white and opening below low1: the shared
// start of in-neck, on-neck and thrusting.
inline bool neck_start(const Candles& c, size_t i, double long_avg) {
    // Candle 2 must open strictly below candle 1's low, not just below its close.
    return c.black(i - 1) && c.body(i - 1) > long_avg && c.white(i) && c.o(i) < c.l(i - 1);
}

struct InNeck {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const double c1 = c.c(i - 1), c2 = c.c(i);
        // c2 may close from c1 up to c1 plus the equal average one bar back. Example: c1=100,
        // a[1]=0.2 accepts 100 to 100.2.
        if (neck_start(c, i, a[0]) && c2 >= c1 && c2 <= c1 + a[1]) return -100;
        return 0;
    }
};

struct OnNeck {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Here the close is measured against candle 1's low, not its close, in either direction
        // within the equal average.
        if (neck_start(c, i, a[0]) && std::fabs(c.c(i) - c.l(i - 1)) <= a[1]) return -100;
        return 0;
    }
};

struct Thrusting {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const double c1 = c.c(i - 1), c2 = c.c(i), body1 = c.body(i - 1);
        // c2 must close above c1 by more than the equal average, but no higher than the middle of
        // candle 1's body. Example: o1=110, c1=100, a[1]=0.5 gives a window of (100.5, 105].
        if (neck_start(c, i, a[0]) && c2 > c1 + a[1] && c2 <= c1 + body1 * 0.5) return -100;
        return 0;
    }
};

struct Piercing {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{long_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const double o1 = c.o(i - 1), c1 = c.c(i - 1), body1 = c.body(i - 1);
        const double o2 = c.o(i), c2 = c.c(i);
        // Both bodies must be long, candle 2 opening below candle 1's low. c2 lands strictly above
        // the midpoint and below o1. Example: o1=110, c1=100 requires 105 < c2 < 110.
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
        // Equal colors end the test before the heavier is_marubozu checks run.
        if (c.color(i - 1) == c.color(i)) return 0;
        // Each candle is checked against its own pair of averages: a[0] and a[1] at bar i-1, a[2]
        // and a[3] at bar i.
        if (!is_marubozu(c, i - 1, a[0], a[1]) || !is_marubozu(c, i, a[2], a[3])) return 0;
        // The sign of the result comes from kick_direction over the two bars.
        return kick_direction(c, i - 1, i) * 100;
    }
};

struct MatchingLow {
    static constexpr size_t lookback = 6;
    static constexpr std::array averages{AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        // Two black candles whose closes differ by no more than the equal average taken one bar
        // back.
        if (c.black(i - 1) && c.black(i) && std::fabs(c.c(i) - c.c(i - 1)) <= a[0]) return 100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Three-candle patterns: candle 1 = bar i-2, candle 2 = bar i-1, candle 3 = bar i
// (three black crows also reads candle 0 = bar i-3).

struct TwoCrows {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{long_body, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double o3 = c.o(k3), c3 = c.c(k3);
        // Long white candle 1, then black candle 2 gapping up. Black candle 3 opens strictly
        // inside candle 2's body and closes strictly inside candle 1's body.
        if (c.white(k1) && c.body(k1) > a[0] && c.black(k2) && c.body_gap_up(k2, k1) &&
            c.black(k3) && o3 < c.o(k2) && o3 > c.c(k2) && c3 > c.o(k1) && c3 < c.c(k1))
            return -100;
        return 0;
    }
};

struct ThreeInside {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{short_body, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Same inside-body test as HaramiOf with short_body, applied to candles 1 and 2.
        if (!(c.body(k1) > a[0] && c.body(k2) <= a[1] && c.top(k1) > c.top(k2) &&
              c.bottom(k2) > c.bottom(k1)))
            return 0;
        // Candle 3 must close past candle 1's open, against candle 1's direction: black below o1
        // after white (-100), white above o1 after black (100).
        if (c.white(k1)) return c.black(k3) && c.c(k3) < c.o(k1) ? -100 : 0;
        return c.white(k3) && c.c(k3) > c.o(k1) ? 100 : 0;
    }
};

struct ThreeOutside {
    static constexpr size_t lookback = 2;
    static constexpr NoAverages averages{};
    int32_t test(const Candles& c, size_t i, const Avgs<0>&) const {
        const size_t k1 = i - 2, k2 = i - 1;
        const double o1 = c.o(k1), c1 = c.c(k1), o2 = c.o(k2), c2 = c.c(k2), c3 = c.c(i);
        // Candles 1 and 2 form an engulfing pair with ties allowed. Candle 3 must close strictly
        // beyond c2 in the engulfing direction; its color is not checked.
        if (c.black(k1) && c.white(k2) && o2 <= c1 && c2 >= o1 && c3 > c2) return 100;
        if (c.white(k1) && c.black(k2) && o2 >= c1 && c2 <= o1 && c3 < c2) return -100;
        return 0;
    }
};

struct TriStar {
    static constexpr size_t lookback = 12;
    // One doji average, taken at candle 1, serves all three candles.
    static constexpr std::array averages{AvgRef{doji_body, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Each of the three bodies must be at or below this one average.
        if (!(c.body(k1) <= a[0] && c.body(k2) <= a[0] && c.body(k3) <= a[0])) return 0;
        // A gap up from candle 1 to 2, with candle 3's bottom at or below candle 2's top, gives
        // -100. The gap-down mirror gives 100.
        if (c.body_gap_up(k2, k1) && c.bottom(k3) <= c.top(k2)) return -100;
        if (c.body_gap_down(k2, k1) && c.top(k3) >= c.bottom(k2)) return 100;
        return 0;
    }
};

struct TasukiGap {
    static constexpr size_t lookback = 7;
    static constexpr std::array averages{AvgRef{near, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double o2 = c.o(k2), c2 = c.c(k2), o3 = c.o(k3), c3 = c.c(k3);
        // The two bodies of candles 2 and 3 may differ by less than the near average taken one bar
        // back.
        const bool near_size = std::fabs(c.body(k2) - c.body(k3)) < a[0];
        // Upside: candle 2 gaps up and is white. Black candle 3 opens strictly inside candle 2's
        // body, then closes below o2 but above candle 1's top, leaving the gap open. This gives
        // 100.
        if (c.body_gap_up(k2, k1) && c.white(k2) && c.black(k3) && o3 > o2 && o3 < c2 &&
            c3 < o2 && c3 > c.top(k1) && near_size)
            return 100;
        // Downside mirror: black candle 2 gaps down, and white candle 3 opens inside its body and
        // closes above o2 but below candle 1's bottom. This gives -100.
        if (c.body_gap_down(k2, k1) && c.black(k2) && c.white(k3) && o3 < o2 && o3 > c2 &&
            c3 > o2 && c3 < c.bottom(k1) && near_size)
            return -100;
        return 0;
    }
};

struct ThreeBlackCrows {
    static constexpr size_t lookback = 13;
    static constexpr std::array averages{AvgRef{very_short_shadow, 2},
                                         AvgRef{very_short_shadow, 1},
                                         AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        // k0 = i-3 is read only for its body top; candle 1 must open at or below it.
        const size_t k0 = i - 3, k1 = i - 2, k2 = i - 1, k3 = i;
        const double o1 = c.o(k1), c1 = c.c(k1), o2 = c.o(k2), c2 = c.c(k2);
        const double o3 = c.o(k3), c3 = c.c(k3);
        // Three black candles with strictly falling closes. Candles 2 and 3 each open within the
        // previous body, between its close and its open inclusive. Each lower shadow must be under
        // its own very-short average, with offsets 2, 1 and 0.
        if (c.black(k1) && c.black(k2) && c.black(k3) && c1 > c2 && c2 > c3 && o2 <= o1 &&
            o2 >= c1 && o3 <= o2 && o3 >= c2 && o1 <= c.top(k0) && c.lower_shadow(k1) < a[0] &&
            c.lower_shadow(k2) < a[1] && c.lower_shadow(k3) < a[2])
            return -100;
        return 0;
    }
};

struct EveningStar {
    static constexpr size_t lookback = 12;
    // Candle 3 must close below c1 by more than this share of candle 1's body. Example: o1=100,
    // c1=110 gives body1=10, so c3 must be under 107.
    static constexpr double penetration = 0.3;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{short_body, 1},
                                         AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body1 = c.body(k1);
        // The star candle only needs a short body and a body gap up; its color is not checked.
        if (c.white(k1) && body1 > a[0] && c.body(k2) <= a[1] && c.body_gap_up(k2, k1) &&
            c.black(k3) && c.body(k3) > a[2] && c.c(k3) < c.c(k1) - penetration * body1)
            return -100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Four- and five-candle patterns: candle 1 is the oldest, the last candle bar i.

struct ThreeLineStrike {
    static constexpr size_t lookback = 8;
    static constexpr std::array averages{AvgRef{near, 3}, AvgRef{near, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 3, k2 = i - 2, k3 = i - 1, k4 = i;
        const double o1 = c.o(k1), c1 = c.c(k1), o2 = c.o(k2), c2 = c.c(k2);
        const double o3 = c.o(k3), c3 = c.c(k3), o4 = c.o(k4), c4 = c.c(k4);
        // Candles 1 to 3 share one color, and candle 4 must have that color negated; otherwise 0.
        if (!(c.color(k1) == c.color(k2) && c.color(k2) == c.color(k3) &&
              c.color(k4) == -c.color(k3)))
            return 0;
        if (c.white(k1)) {
            // White run: opens of candles 2 and 3 lie between the previous bottom and the previous
            // close plus the near average. Closes rise strictly; candle 4 opens at or above c3 and
            // closes at or below o1.
            if (o2 >= c.bottom(k1) && o2 <= c1 + a[0] && o3 >= c.bottom(k2) && o3 <= c2 + a[1] &&
                c1 < c2 && c2 < c3 && o4 >= c3 && c4 <= o1)
                return 100;
            return 0;
        }
        // Black run, mirrored: closes fall strictly. Candle 4 opens at or below c3 and closes at
        // or above o1, giving -100.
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
        // Candle 3's color is not compared; candle 5 must have candle 4's color negated.
        if (!(c.body(k1) > a[0] && c.color(k1) == c.color(k2) && c.color(k2) == c.color(k4) &&
              c.color(k5) == -c.color(k4)))
            return 0;
        const double c5 = c.c(k5);
        if (c.black(k1)) {
            // Black start: gap down, then lower highs and lower lows on candles 3 and 4. c5 closes
            // strictly between o2 and c1.
            if (c.body_gap_down(k2, k1) && c.h(k3) < c.h(k2) && c.l(k3) < c.l(k2) &&
                c.h(k4) < c.h(k3) && c.l(k4) < c.l(k3) && c5 > c.o(k2) && c5 < c.c(k1))
                return 100;
            return 0;
        }
        // White start, mirrored: gap up, rising highs and lows, and c5 strictly between c1 and o2.
        // This gives -100.
        if (c.body_gap_up(k2, k1) && c.h(k3) > c.h(k2) && c.l(k3) > c.l(k2) &&
            c.h(k4) > c.h(k3) && c.l(k4) > c.l(k3) && c5 < c.o(k2) && c5 > c.c(k1))
            return -100;
        return 0;
    }
};

struct MatHold {
    static constexpr size_t lookback = 14;
    static constexpr double penetration = 0.5;
    static constexpr std::array averages{AvgRef{long_body, 4}, AvgRef{short_body, 3},
                                         AvgRef{short_body, 2}, AvgRef{short_body, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<4>& a) const {
        const size_t k1 = i - 4, k2 = i - 3, k3 = i - 2, k4 = i - 1, k5 = i;
        const double c1 = c.c(k1), body1 = c.body(k1);
        // With c1=110 and body1=10, floor1 is 105, so the bottoms of candles 3 and 4 must lie
        // strictly inside (105, 110).
        const double floor1 = c1 - penetration * body1;
        const double bottom3 = c.bottom(k3), bottom4 = c.bottom(k4);
        const double highest = larger(larger(c.h(k2), c.h(k3)), c.h(k4));
        // Bullish only: all conditions must hold together. Candle 5 must close above the `highest`
        // value built with larger from the highs of candles 2 to 4.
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
// Hikkake: an inside bar followed by a false breakout, confirmed up to three
// bars later by a close beyond the inside bar's far extreme.

// Bar j lies inside bar j-1.
inline bool inside_bar(const Candles& c, size_t j) {
    // Both comparisons are strict, so a bar matching its predecessor's high or low is not inside.
    return c.h(j - 1) > c.h(j) && c.l(j) > c.l(j - 1);
}
// Bar j breaks downward (bullish) / upward (bearish) from inside bar j-1.
inline bool breaks_down(const Candles& c, size_t j) {
    // A lower high together with a lower low than the inside bar before it.
    return c.h(j) < c.h(j - 1) && c.l(j) < c.l(j - 1);
}
inline bool breaks_up(const Candles& c, size_t j) {
    // A higher high together with a higher low. Since this needs h(j) above h(j-1) and breaks_down
    // needs it below, both can never hold for one bar.
    return c.h(j) > c.h(j - 1) && c.l(j) > c.l(j - 1);
}

// The pattern waiting for its confirmation: the bar on which it completed
// (its inside bar is the one before) and its value.
struct PendingHikkake {
    // Disengaged until the first pattern. A later set overwrites it, so only the most recent
    // pattern waits for confirmation.
    std::optional<size_t> bar{};
    int32_t value = 0;

    void set(size_t i, int32_t v) {
        bar = i;
        value = v;
    }

    // +200 / -200 when bar i confirms the pending pattern (which is then
    // cleared), else 0.
    int32_t confirm(const Candles& c, size_t i) {
        // The window is i - *bar <= 3. For a pattern set at bar 10, bars 11 to 13 can confirm,
        // while at bar 14 the difference is 4 and 0 is returned. The bar is not cleared on expiry;
        // it just stops matching as i grows.
        if (!bar || i - *bar > 3) return 0;
        // The inside bar is the one before the breakout bar recorded in `bar`.
        const size_t inside = *bar - 1;
        // A bullish pattern is confirmed by a close above the inside bar's high, a bearish one by
        // a close below its low. Either way the pending bar is reset, so it confirms at most once.
        if (value == 100 && c.c(i) > c.h(inside)) {
            bar.reset();
            return 200;
        }
        if (value == -100 && c.c(i) < c.l(inside)) {
            bar.reset();
            return -200;
        }
        return 0;
    }
};

struct Hikkake {
    // test reads back to bar i-2 through inside_bar(c, i-1).
    static constexpr size_t lookback = 5;
    static constexpr NoAverages averages{};
    PendingHikkake pending;

    // Patterns completing on bars 2 to 4 are remembered, not written.
    void warm_up(const Candles& c) {
        // Runs for j = 2, 3 and 4. The inside_bar call reads bar j-2, so bar 0 is the earliest
        // read, and a later pattern in this loop replaces an earlier one.
        for (size_t j = 2; j < lookback; ++j) {
            if (!inside_bar(c, j - 1)) continue;
            if (breaks_down(c, j))
                pending.set(j, 100);
            else if (breaks_up(c, j))
                pending.set(j, -100);
        }
    }

    int32_t test(const Candles& c, size_t i, const Avgs<0>&) {
        // A new pattern takes priority over confirmation. It replaces any pending one and returns
        // ±100 instead of a possible ±200 on the same bar.
        if (inside_bar(c, i - 1) && breaks_down(c, i)) {
            pending.set(i, 100);
            return 100;
        }
        if (inside_bar(c, i - 1) && breaks_up(c, i)) {
            pending.set(i, -100);
            return -100;
        }
        // Only bars that are not themselves a new pattern can confirm.
        return pending.confirm(c, i);
    }
};

struct HikkakeMod {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{near, 2}};
    PendingHikkake pending;

    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) {
        // Two nested inside bars: bar i-2 inside bar i-3, and bar i-1 inside bar i-2. Bar i then
        // breaks out from bar i-1.
        if (inside_bar(c, i - 2) && inside_bar(c, i - 1)) {
            const size_t k2 = i - 2;
            // Bullish also needs bar i-2 to close within the near average (taken at offset 2) of
            // its own low. Bearish needs it to close that near its own high.
            if (breaks_down(c, i) && c.c(k2) <= c.l(k2) + a[0]) {
                pending.set(i, 100);
                return 100;
            }
            if (breaks_up(c, i) && c.c(k2) >= c.h(k2) - a[0]) {
                pending.set(i, -100);
                return -100;
            }
        }
        // Confirmation follows the same rules and the same three-bar window as the plain hikkake.
        return pending.confirm(c, i);
    }
};

}  // namespace

TRELVAN_CDL_KERNEL(takuri, Takuri)
TRELVAN_CDL_KERNEL(hammer, Hammer)
TRELVAN_CDL_KERNEL(hangingman, HangingMan)
TRELVAN_CDL_KERNEL(belthold, BeltHold)
TRELVAN_CDL_KERNEL(highwave, HighWave)
TRELVAN_CDL_KERNEL(longline, LongLine)
TRELVAN_CDL_KERNEL(marubozu, Marubozu)
TRELVAN_CDL_KERNEL(shortline, ShortLine)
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
TRELVAN_CDL_KERNEL(2crows, TwoCrows)
TRELVAN_CDL_KERNEL(3inside, ThreeInside)
TRELVAN_CDL_KERNEL(3outside, ThreeOutside)
TRELVAN_CDL_KERNEL(tristar, TriStar)
TRELVAN_CDL_KERNEL(tasukigap, TasukiGap)
TRELVAN_CDL_KERNEL(3blackcrows, ThreeBlackCrows)
TRELVAN_CDL_KERNEL(eveningstar, EveningStar)
TRELVAN_CDL_KERNEL(3linestrike, ThreeLineStrike)
TRELVAN_CDL_KERNEL(breakaway, Breakaway)
TRELVAN_CDL_KERNEL(mathold, MatHold)
TRELVAN_CDL_KERNEL(hikkake, Hikkake)
TRELVAN_CDL_KERNEL(hikkakemod, HikkakeMod)

}  // namespace trelvan
