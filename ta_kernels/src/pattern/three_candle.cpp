// Candlestick-pattern kernels: three-candle patterns: two crows, three inside, three outside, tri-star,
// tasuki gap, three black crows, evening star, the stars and gap patterns
// (morning star, morning and evening doji star, abandoned baby, upside gap two
// crows, side-by-side white lines, side gap three methods) and the runs (three
// white soldiers, advance block, stalled pattern, identical three crows, three
// stars in the south, unique three river, stick sandwich).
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
// Three-candle patterns: candle 1 = bar i-2, candle 2 = bar i-1, candle 3 = bar i
// (three black crows also reads candle 0 = bar i-3).

struct TwoCrows {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{long_body, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double o3 = c.o(k3), c3 = c.c(k3);
        // A long white candle 1, a black candle 2 whose body gaps above body 1, then a black
        // candle 3 that opens inside body 2 and closes inside body 1; e.g. o1 = 100, c1 = 110,
        // candle 2 from 114 to 112, o3 = 113 and c3 = 105 give -100.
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
        // Candle 2 must be a short body lying strictly inside the long body of candle 1; its
        // colour is not tested, only its size and position.
        if (!(c.body(k1) > a[0] && c.body(k2) <= a[1] && c.top(k1) > c.top(k2) &&
              c.bottom(k2) > c.bottom(k1)))
            return 0;
        // After a white candle 1, candle 3 must be black and close below o1 for -100; any candle 1
        // that is not white takes the bullish test on the next line instead.
        if (c.white(k1)) return c.black(k3) && c.c(k3) < c.o(k1) ? -100 : 0;
        return c.white(k3) && c.c(k3) > c.o(k1) ? 100 : 0;
    }
};

struct ThreeOutside {
    // No averages are read, and two is the smallest lookback that keeps bar i - 2 in range.
    static constexpr size_t lookback = 2;
    static constexpr NoAverages averages{};
    int32_t test(const Candles& c, size_t i, const Avgs<0>&) const {
        const size_t k1 = i - 2, k2 = i - 1;
        const double o1 = c.o(k1), c1 = c.c(k1), o2 = c.o(k2), c2 = c.c(k2), c3 = c.c(i);
        // Body 2 engulfs body 1 (o2 at or below c1, c2 at or above o1) and candle 3 closes beyond
        // c2; e.g. black 105→100, white 99→106 and c3 = 107 give +100.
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
        if (!(c.body(k1) <= a[0] && c.body(k2) <= a[0] && c.body(k3) <= a[0])) return 0;
        // The up-gap test runs first: a middle doji gapping above the first, with the third doji's
        // bottom not above the middle top, gives -100; the mirrored down gap gives +100.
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
        // Both bodies are compared against the near average at candle 2; the value is computed
        // once and shared by both directions.
        const bool near_size = std::fabs(c.body(k2) - c.body(k3)) < a[0];
        // Upside: white candle 2 gaps above candle 1, and black candle 3 opens inside body 2, then
        // closes below o2 yet above the top of candle 1, so the gap stays open.
        if (c.body_gap_up(k2, k1) && c.white(k2) && c.black(k3) && o3 > o2 && o3 < c2 &&
            c3 < o2 && c3 > c.top(k1) && near_size)
            return 100;
        // The mirror image: black candle 2 gaps below, and white candle 3 closes above o2 but
        // below the bottom of candle 1.
        if (c.body_gap_down(k2, k1) && c.black(k2) && c.white(k3) && o3 < o2 && o3 > c2 &&
            c3 > o2 && c3 < c.bottom(k1) && near_size)
            return -100;
        return 0;
    }
};

struct ThreeBlackCrows {
    // The lookback is one more than the other three-candle kernels because candle 0 at bar i - 3
    // is read; each lower-shadow average is taken at its own candle.
    static constexpr size_t lookback = 13;
    static constexpr std::array averages{AvgRef{very_short_shadow, 2},
                                         AvgRef{very_short_shadow, 1},
                                         AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k0 = i - 3, k1 = i - 2, k2 = i - 1, k3 = i;
        const double o1 = c.o(k1), c1 = c.c(k1), o2 = c.o(k2), c2 = c.c(k2);
        const double o3 = c.o(k3), c3 = c.c(k3);
        // Three black candles with falling closes, each opening inside the prior body (o2 between
        // c1 and o1, o3 between c2 and o2), o1 no higher than the top of candle 0, and nearly no
        // lower shadows.
        if (c.black(k1) && c.black(k2) && c.black(k3) && c1 > c2 && c2 > c3 && o2 <= o1 &&
            o2 >= c1 && o3 <= o2 && o3 >= c2 && o1 <= c.top(k0) && c.lower_shadow(k1) < a[0] &&
            c.lower_shadow(k2) < a[1] && c.lower_shadow(k3) < a[2])
            return -100;
        return 0;
    }
};

struct EveningStar {
    static constexpr size_t lookback = 12;
    // The fraction of body 1 that candle 3 must close into: with c1 = 110 and body1 = 10, c3 must
    // fall below 107.
    static constexpr double penetration = 0.3;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{short_body, 1},
                                         AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body1 = c.body(k1);
        if (c.white(k1) && body1 > a[0] && c.body(k2) <= a[1] && c.body_gap_up(k2, k1) &&
            c.black(k3) && c.body(k3) > a[2] && c.c(k3) < c.c(k1) - penetration * body1)
            return -100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Stars and gaps: candle 1 = bar i-2, candle 2 = bar i-1, candle 3 = bar i.

// Long black candle 1, small candle 2 (body at most the `Small` average at
// candle 2) gapping down, white candle 3 closing above c1 + 0.3 * body1.
template <const CandleShapeSetting& Small>
struct MorningStarOf {
    static constexpr size_t lookback = 12;
    static constexpr double penetration = 0.3;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{Small, 1},
                                         AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body1 = c.body(k1);
        // E.g. a black candle 1 from 110 to 100 (body 10), a small body gapping below it, then a
        // white candle 3 that must close above 103.
        if (c.black(k1) && body1 > a[0] && c.body(k2) <= a[1] && c.body_gap_down(k2, k1) &&
            c.white(k3) && c.body(k3) > a[2] && c.c(k3) > c.c(k1) + body1 * penetration)
            return 100;
        return 0;
    }
};
using MorningStar = MorningStarOf<short_body>;
using MorningDojiStar = MorningStarOf<doji_body>;

struct EveningDojiStar {
    static constexpr size_t lookback = 12;
    static constexpr double penetration = 0.3;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{doji_body, 1},
                                         AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body1 = c.body(k1);
        // The evening star with candle 2 held to the doji average; c1 + body1 * -penetration
        // equals c1 - 0.3 * body1.
        if (c.white(k1) && body1 > a[0] && c.body(k2) <= a[1] && c.body_gap_up(k2, k1) &&
            c.black(k3) && c.body(k3) > a[2] && c.c(k3) < c.c(k1) + body1 * -penetration)
            return -100;
        return 0;
    }
};

struct AbandonedBaby {
    static constexpr size_t lookback = 12;
    static constexpr double penetration = 0.3;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{doji_body, 1},
                                         AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body1 = c.body(k1);
        // The body sizes are checked once for both directions; colour, the range gaps and
        // penetration then decide the sign.
        if (!(body1 > a[0] && c.body(k2) <= a[1] && c.body(k3) > a[2])) return 0;
        // The middle candle's high lies below the lows of both neighbours, so it is a gap of the
        // whole range on each side, not just of the bodies.
        if (c.black(k1) && c.white(k3) && c.h(k2) < c.l(k1) && c.h(k2) < c.l(k3) &&
            c.c(k3) > c.c(k1) + body1 * penetration)
            return 100;
        // Bearish mirror: the middle low lies above both neighbouring highs, and c3 falls below c1
        // - 0.3 * body1.
        if (c.white(k1) && c.black(k3) && c.l(k2) > c.h(k1) && c.l(k2) > c.h(k3) &&
            c.c(k3) < c.c(k1) + body1 * -penetration)
            return -100;
        return 0;
    }
};

struct UpsideGap2Crows {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{short_body, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Candle 3 opens above o2 and closes below c2, engulfing body 2, yet stays above c1 so the
        // gap over candle 1 is not closed.
        if (c.white(k1) && c.body(k1) > a[0] && c.black(k2) && c.body(k2) <= a[1] &&
            c.body_gap_up(k2, k1) && c.black(k3) && c.o(k3) > c.o(k2) && c.c(k3) < c.c(k2) &&
            c.c(k3) > c.c(k1))
            return -100;
        return 0;
    }
};

struct GapSideSideWhite {
    static constexpr size_t lookback = 7;
    static constexpr std::array averages{AvgRef{near, 1}, AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Two white candles of similar body size (near average) opening at about the same level
        // (equal average), both averages taken at candle 2; the direction of candle 2's gap from
        // candle 1 then gives the sign.
        if (!(c.white(k2) && c.white(k3) && std::fabs(c.body(k2) - c.body(k3)) < a[0] &&
              std::fabs(c.o(k2) - c.o(k3)) < a[1]))
            return 0;
        if (c.body_gap_up(k2, k1)) return 100;
        if (c.body_gap_down(k2, k1)) return -100;
        return 0;
    }
};

struct XSideGap3Methods {
    // Pure price order with no averages; two leading bars keep bar i - 2 in range.
    static constexpr size_t lookback = 2;
    static constexpr NoAverages averages{};
    int32_t test(const Candles& c, size_t i, const Avgs<0>&) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Candles 1 and 2 share a colour and candle 3 has a different one; e.g. white, white,
        // black for the upside version.
        if (c.color(k2) != c.color(k1) || c.color(k3) == c.color(k1)) return 0;
        // Candle 3 opens inside body 2 and closes inside body 1, filling the gap between them.
        if (!(c.bottom(k2) < c.o(k3) && c.o(k3) < c.top(k2) && c.bottom(k1) < c.c(k3) &&
              c.c(k3) < c.top(k1)))
            return 0;
        // The sign follows candle 1's colour together with a gap in the matching direction; a
        // white run gapping down, or a black run gapping up, gives 0.
        if (c.white(k1) && c.body_gap_up(k2, k1)) return 100;
        if (c.black(k1) && c.body_gap_down(k2, k1)) return -100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Three-candle runs: candle 1 = bar i-2, candle 2 = bar i-1, candle 3 = bar i.

inline bool three_white(const Candles& c, size_t k1, size_t k2, size_t k3) {
    return c.white(k1) && c.white(k2) && c.white(k3);
}

struct ThreeWhiteSoldiers {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{very_short_shadow, 2},
                                         AvgRef{very_short_shadow, 1},
                                         AvgRef{very_short_shadow, 0},
                                         AvgRef{near, 1},
                                         AvgRef{near, 0},
                                         AvgRef{far, 1},
                                         AvgRef{far, 0},
                                         AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<8>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Each candle opens above the prior open and at most `near` above the prior close, no body
        // shrinks by more than `far`, and upper shadows stay very short; candle 3 must also beat
        // the short-body average.
        if (three_white(c, k1, k2, k3) && c.c(k2) > c.c(k1) && c.c(k3) > c.c(k2) &&
            c.o(k2) > c.o(k1) && c.o(k3) > c.o(k2) && c.upper_shadow(k1) < a[0] &&
            c.upper_shadow(k2) < a[1] && c.upper_shadow(k3) < a[2] && c.o(k2) <= c.c(k1) + a[3] &&
            c.o(k3) <= c.c(k2) + a[4] && c.body(k2) > c.body(k1) - a[5] &&
            c.body(k3) > c.body(k2) - a[6] && c.body(k3) > a[7])
            return 100;
        return 0;
    }
};

struct AdvanceBlock {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{short_shadow, 2},
                                         AvgRef{near, 1},      AvgRef{near, 0},
                                         AvgRef{far, 1},       AvgRef{far, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<6>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // The gate is a rising run of white candles whose opens sit at most `near` above the prior
        // close, with a long body and short upper shadow on candle 1.
        if (!(three_white(c, k1, k2, k3) && c.o(k2) > c.o(k1) && c.o(k3) > c.o(k2) &&
              c.c(k2) > c.c(k1) && c.c(k3) > c.c(k2) && c.o(k2) <= c.c(k1) + a[2] &&
              c.o(k3) <= c.c(k2) + a[3] && c.body(k1) > a[0] && c.upper_shadow(k1) < a[1]))
            return 0;
        const double body1 = c.body(k1), body2 = c.body(k2), body3 = c.body(k3);
        // Weakening is any one of three cases: body 2 smaller than body 1 by more than `far` at
        // candle 2, with body 3 under body 2 plus `near` at candle 3; bodies shrinking strictly
        // with a long upper shadow on candle 2 or 3; or body 3 smaller than body 2 by more than
        // `far` at candle 3.
        const bool weakening = (body2 < body1 - a[4] && body3 < body2 + a[3]) ||
                               (body1 > body2 && body2 > body3 &&
                                (c.upper_shadow(k3) > body3 || c.upper_shadow(k2) > body2)) ||
                               body3 < body2 - a[5];
        return weakening ? -100 : 0;
    }
};

struct StalledPattern {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{
        AvgRef{long_body, 2}, AvgRef{long_body, 1},         AvgRef{near, 2},
        AvgRef{near, 1},      AvgRef{very_short_shadow, 1}, AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<6>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body3 = c.body(k3);
        // Two long rising white candles, then a small white candle 3 that opens near the top of
        // body 2 (o3 at least c2 - body3 - near); e.g. c2 = 120, body3 = 2 and near = 1 require o3
        // ≥ 117.
        if (three_white(c, k1, k2, k3) && c.c(k2) > c.c(k1) && c.c(k3) > c.c(k2) &&
            c.o(k2) > c.o(k1) && c.body(k1) > a[0] && c.body(k2) > a[1] &&
            c.upper_shadow(k2) < a[4] && c.o(k2) <= c.c(k1) + a[2] && body3 < a[5] &&
            c.o(k3) >= (c.c(k2) - body3) - a[3])
            return -100;
        return 0;
    }
};

struct Identical3Crows {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{very_short_shadow, 2}, AvgRef{very_short_shadow, 1},
                                         AvgRef{very_short_shadow, 0}, AvgRef{equal, 2},
                                         AvgRef{equal, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<5>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Three falling black closes with very short lower shadows, each open within the `equal`
        // average (taken at the earlier candle of each pair) of the prior close.
        if (c.black(k1) && c.black(k2) && c.black(k3) && c.c(k1) > c.c(k2) && c.c(k2) > c.c(k3) &&
            c.lower_shadow(k1) < a[0] && c.lower_shadow(k2) < a[1] && c.lower_shadow(k3) < a[2] &&
            std::fabs(c.o(k2) - c.c(k1)) <= a[3] && std::fabs(c.o(k3) - c.c(k2)) <= a[4])
            return -100;
        return 0;
    }
};

struct ThreeStarsInSouth {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{short_body, 0},
                                         AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body1 = c.body(k1);
        // Candle 1 is long and black with a lower shadow longer than its body; candle 2 is a body
        // inside body 1 that still makes a lower low; candle 3 is a small black candle with very
        // short shadows whose range lies inside candle 2's.
        if (c.black(k1) && c.black(k2) && c.black(k3) && body1 > a[0] &&
            c.lower_shadow(k1) > body1 && c.bottom(k2) > c.bottom(k1) && c.top(k2) < c.top(k1) &&
            c.l(k2) < c.l(k1) && c.body(k3) < a[1] && c.upper_shadow(k3) < a[2] &&
            c.lower_shadow(k3) < a[2] && c.l(k3) > c.l(k2) && c.h(k3) < c.h(k2))
            return 100;
        return 0;
    }
};

struct Unique3River {
    static constexpr size_t lookback = 12;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Candle 2 is a black body inside body 1 that reaches a new low; a small white candle 3
        // closing below c2 completes it.
        if (c.black(k1) && c.body(k1) > a[0] && c.black(k2) && c.top(k2) < c.top(k1) &&
            c.bottom(k2) > c.bottom(k1) && c.l(k2) < c.l(k1) && c.white(k3) && c.body(k3) < a[1] &&
            c.c(k3) < c.c(k2))
            return 100;
        return 0;
    }
};

struct StickSandwich {
    static constexpr size_t lookback = 7;
    static constexpr std::array averages{AvgRef{equal, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // The white middle candle's low stays above c1, and candle 3 closes within the equal
        // average (taken at candle 1) of c1; e.g. c1 = 50 and equal = 0.1 let c3 = 50.05 qualify.
        if (c.black(k1) && c.white(k2) && c.black(k3) && c.l(k2) > c.c(k1) &&
            std::fabs(c.c(k3) - c.c(k1)) <= a[0])
            return 100;
        return 0;
    }
};

}  // namespace

// Each line pastes its name after the cdl_ and next_cdl_ prefixes, so names that begin with a
// digit still form valid identifiers.
TRELVAN_CDL_KERNEL(2crows, TwoCrows)
TRELVAN_CDL_KERNEL(3inside, ThreeInside)
TRELVAN_CDL_KERNEL(3outside, ThreeOutside)
TRELVAN_CDL_KERNEL(tristar, TriStar)
TRELVAN_CDL_KERNEL(tasukigap, TasukiGap)
TRELVAN_CDL_KERNEL(3blackcrows, ThreeBlackCrows)
TRELVAN_CDL_KERNEL(eveningstar, EveningStar)
TRELVAN_CDL_KERNEL(morningstar, MorningStar)
TRELVAN_CDL_KERNEL(morningdojistar, MorningDojiStar)
TRELVAN_CDL_KERNEL(eveningdojistar, EveningDojiStar)
TRELVAN_CDL_KERNEL(abandonedbaby, AbandonedBaby)
TRELVAN_CDL_KERNEL(upsidegap2crows, UpsideGap2Crows)
TRELVAN_CDL_KERNEL(gapsidesidewhite, GapSideSideWhite)
TRELVAN_CDL_KERNEL(xsidegap3methods, XSideGap3Methods)
TRELVAN_CDL_KERNEL(3whitesoldiers, ThreeWhiteSoldiers)
TRELVAN_CDL_KERNEL(advanceblock, AdvanceBlock)
TRELVAN_CDL_KERNEL(stalledpattern, StalledPattern)
TRELVAN_CDL_KERNEL(identical3crows, Identical3Crows)
TRELVAN_CDL_KERNEL(3starsinsouth, ThreeStarsInSouth)
TRELVAN_CDL_KERNEL(unique3river, Unique3River)
TRELVAN_CDL_KERNEL(sticksandwich, StickSandwich)

}  // namespace trelvan
