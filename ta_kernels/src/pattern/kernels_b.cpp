// Candlestick-pattern kernels: the doji family, spinning top, closing
// marubozu, shooting star and inverted hammer; the two-candle homing pigeon,
// counterattack, dark cloud cover, kicking by length and separating lines;
// the stars and gap patterns; the three-candle runs (three white soldiers,
// advance block, stalled pattern, identical three crows, three stars in the
// south, unique three river, stick sandwich); and the four- and five-candle
// concealing baby swallow, ladder bottom and rising/falling three methods.
//
// Each struct tests only its own pattern at bar i; run_kernel (candle.hpp)
// does everything else. Names k1, k2, ... are the bars of the pattern's
// candles, candle 1 being the oldest; a[j] is the j-th entry of `averages`.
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
// One candle (bar i); shooting star and inverted hammer also look at bar i-1.

struct RickshawMan {
    // Every kernel struct carries the same three members: lookback, an averages list whose entry j
    // reaches test as a[j], and test, which returns 0 when the pattern is absent and a signed 100
    // when it is present. Throughout this file, the number in each AvgRef matches how far back
    // from i the candle it measures sits, so offset 0 here refers to bar i.
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}, AvgRef{near, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const double body = c.body(i);
        // The body must be doji-sized and both shadows longer than the body; failing any of these
        // rejects the bar before the midpoint check runs.
        if (!(body <= a[0] && c.lower_shadow(i) > body && c.upper_shadow(i) > body)) return 0;
        // Midpoint of the full high-low range: with l 10 and h 14, mid is 12.
        const double mid = c.l(i) + (c.h(i) - c.l(i)) * 0.5;
        // The body must straddle the midpoint within the near average: with mid 12 and a[1] 0.5,
        // bottom must be at most 12.5 and top at least 11.5.
        if (c.bottom(i) <= mid + a[1] && c.top(i) >= mid - a[1]) return 100;
        return 0;
    }
};

struct SpinningTop {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const double body = c.body(i);
        // Like the rickshaw man but with the short-body average and a strict less-than, and
        // without the midpoint rule; both shadows must exceed the body, and the sign comes from
        // the candle's colour.
        if (body < a[0] && c.upper_shadow(i) > body && c.lower_shadow(i) > body)
            return c.color(i) * 100;
        return 0;
    }
};

struct DragonflyDoji {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Dragonfly and gravestone share both averages and differ only in which shadow must be
        // very short and which must exceed that average; both report +100 whatever the candle's
        // colour.
        if (c.body(i) <= a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) > a[1]) return 100;
        return 0;
    }
};

struct GravestoneDoji {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Mirror of the dragonfly test: the lower shadow is very short and the upper shadow is
        // longer than the very-short average.
        if (c.body(i) <= a[0] && c.lower_shadow(i) < a[1] && c.upper_shadow(i) > a[1]) return 100;
        return 0;
    }
};

struct LongLeggedDoji {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const double body = c.body(i);
        // Only one shadow needs to exceed the body here, unlike the rickshaw man, which needs both
        // shadows and also a centred body.
        if (body <= a[0] && (c.lower_shadow(i) > body || c.upper_shadow(i) > body)) return 100;
        return 0;
    }
};

struct ClosingMarubozu {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{long_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // A body not above the long-body average rejects the bar whatever its shadows look like.
        if (!(c.body(i) > a[0])) return 0;
        // A white candle is judged by its upper shadow alone.
        if (c.white(i)) return c.upper_shadow(i) < a[1] ? 100 : 0;
        // Any candle that is not white takes this bearish branch and is judged by its lower shadow
        // alone.
        return c.lower_shadow(i) < a[1] ? -100 : 0;
    }
};

// A short body with an upper shadow longer than the body and almost no lower
// shadow: candle 2 of the shooting star and the inverted hammer.
inline bool short_top_shadowed(const Candles& c, size_t i, double short_avg,
                               double very_short_avg) {
    // Shared by ShootingStar and InvertedHammer, which differ only in the gap direction against
    // bar i-1 and the sign they return.
    const double body = c.body(i);
    return body < short_avg && c.upper_shadow(i) > body && c.lower_shadow(i) < very_short_avg;
}

struct ShootingStar {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // body_gap_up is given the newer bar first, as is every gap call in this file; bar i-1 is
        // read here, and lookback is 11 rather than the 10 of the single-candle kernels above.
        if (short_top_shadowed(c, i, a[0], a[1]) && c.body_gap_up(i, i - 1)) return -100;
        return 0;
    }
};

struct InvertedHammer {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        // Same shape as the shooting star, but the body must gap below bar i-1 and the result is
        // +100.
        if (short_top_shadowed(c, i, a[0], a[1]) && c.body_gap_down(i, i - 1)) return 100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Two candles: candle 1 = bar i-1, candle 2 = bar i.

struct HomingPigeon {
    static constexpr size_t lookback = 11;
    // Averages for candle 1 use offset 1 and those for candle 2 use offset 0, matching k1 = i - 1
    // and k2 = i.
    static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 1, k2 = i;
        // Both candles are black, and the second is small, with its open below and its close above
        // candle 1's, so its open-close span sits inside candle 1's.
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
        // Colours must differ, both bodies must be long against their own candle's average, and
        // the closes must lie within the equal average at candle 1; the sign follows candle 2.
        if (c.color(k1) != c.color(k2) && c.body(k1) > a[0] && c.body(k2) > a[1] &&
            std::fabs(c.c(k2) - c.c(k1)) <= a[2])
            return c.color(k2) * 100;
        return 0;
    }
};

struct DarkCloudCover {
    static constexpr size_t lookback = 11;
    // Candle 2 must close more than this fraction of candle 1's body below candle 1's close.
    static constexpr double penetration = 0.5;
    static constexpr std::array averages{AvgRef{long_body, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 1, k2 = i;
        const double body1 = c.body(k1);
        // Candle 2 opens above candle 1's high yet closes above candle 1's open. Example: with
        // c(k1) 12 and body1 2, the bound is 12 + 2 * -0.5 = 11, so c(k2) must be below 11.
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
        // Colours must differ before the marubozu checks run.
        if (c.color(k1) == c.color(k2)) return 0;
        // is_marubozu takes each candle's own long-body and very-short-shadow averages: a[0] and
        // a[1] for candle 1, a[2] and a[3] for candle 2.
        if (!is_marubozu(c, k1, a[0], a[1]) || !is_marubozu(c, k2, a[2], a[3])) return 0;
        // Only whether kick_direction returns zero matters here; its sign does not feed the
        // result.
        if (kick_direction(c, k1, k2) == 0) return 0;
        // The sign comes from the candle with the longer body; equal bodies resolve to candle 2's
        // colour.
        return (c.body(k2) < c.body(k1) ? c.color(k1) : c.color(k2)) * 100;
    }
};

struct SeparatingLines {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{equal, 1}, AvgRef{long_body, 0},
                                         AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 1, k2 = i;
        // Colours must differ, opens must lie within candle 1's equal average, and candle 2's body
        // must be long; because the tests are negated, a NaN in any comparison also rejects the
        // bar.
        if (c.color(k1) == c.color(k2) || !(std::fabs(c.o(k2) - c.o(k1)) <= a[0]) ||
            !(c.body(k2) > a[1]))
            return 0;
        // A white candle 2 must have almost no lower shadow, and a black one almost no upper
        // shadow.
        if (c.white(k2)) return c.lower_shadow(k2) < a[2] ? 100 : 0;
        return c.upper_shadow(k2) < a[2] ? -100 : 0;
    }
};

// ---------------------------------------------------------------------------
// Stars and gaps: candle 1 = bar i-2, candle 2 = bar i-1, candle 3 = bar i.

// Long black candle 1, small candle 2 (body at most the `Small` average at
// candle 2) gapping down, white candle 3 closing above c1 + 0.3 * body1.
template <const CandleShapeSetting& Small>
struct MorningStarOf {
    // Small is a reference template argument, so each alias below is its own type with its own
    // constexpr averages list; only entry a[1] differs between them.
    static constexpr size_t lookback = 12;
    static constexpr double penetration = 0.3;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{Small, 1},
                                         AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body1 = c.body(k1);
        // Candle 3 also needs a body above the short average at bar i. With c(k1) 20 and body1 5,
        // the close bound is 20 + 5 * 0.3 = 21.5.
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
    // Mirrors MorningDojiStar with colours, gap direction and sign reversed.
    static constexpr double penetration = 0.3;
    static constexpr std::array averages{AvgRef{long_body, 2}, AvgRef{doji_body, 1},
                                         AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        const double body1 = c.body(k1);
        // Candle 3 must close below c(k1) - 0.3 * body1: with c(k1) 20 and body1 5, it must close
        // under 18.5.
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
        // The size checks are shared by both directions; the direction is decided only after they
        // pass.
        if (!(body1 > a[0] && c.body(k2) <= a[1] && c.body(k3) > a[2])) return 0;
        // Bullish: the whole range of candle 2, its high included, lies below the lows of both
        // neighbours, a stricter separation than the body gaps used by the morning star.
        if (c.black(k1) && c.white(k3) && c.h(k2) < c.l(k1) && c.h(k2) < c.l(k3) &&
            c.c(k3) > c.c(k1) + body1 * penetration)
            return 100;
        // Bearish mirror: candle 2's low lies above both neighbours' highs. The bullish branch
        // returns first, so this one is reached only when that one fails.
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
        // Candle 3 opens above candle 2's open and closes below candle 2's close, yet still closes
        // above candle 1's close.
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
        // Candles 2 and 3 must both be white, with bodies within the near average and opens within
        // the equal average, both averages measured at candle 2; candle 1's colour is not tested.
        if (!(c.white(k2) && c.white(k3) && std::fabs(c.body(k2) - c.body(k3)) < a[0] &&
              std::fabs(c.o(k2) - c.o(k3)) < a[1]))
            return 0;
        // The direction comes only from candle 2's body gap against candle 1; up is tried first,
        // and no gap gives 0.
        if (c.body_gap_up(k2, k1)) return 100;
        if (c.body_gap_down(k2, k1)) return -100;
        return 0;
    }
};

struct XSideGap3Methods {
    // No averages are read, and lookback matches the oldest bar the test touches, i-2.
    static constexpr size_t lookback = 2;
    static constexpr NoAverages averages{};
    int32_t test(const Candles& c, size_t i, const Avgs<0>&) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Candle 2 must repeat candle 1's colour, and candle 3 must oppose it.
        if (c.color(k2) != c.color(k1) || c.color(k3) == c.color(k1)) return 0;
        // Candle 3 opens strictly inside candle 2's bottom-top span and closes strictly inside
        // candle 1's.
        if (!(c.bottom(k2) < c.o(k3) && c.o(k3) < c.top(k2) && c.bottom(k1) < c.c(k3) &&
              c.c(k3) < c.top(k1)))
            return 0;
        // The gap must agree with candle 1's colour: up after white, down after black; any other
        // combination gives 0.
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
    // Entries 0 to 2 are the very-short-shadow limits for candles 1 to 3, entries 3 and 4 the near
    // and 5 and 6 the far allowances for candles 2 and 3, and entry 7 the short-body floor for
    // candle 3.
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
        // Each open is above the previous open yet at most a near allowance above the previous
        // close, and each body may shrink by less than the far allowance. Example: body(k1) 4 and
        // a[5] 1 require body(k2) above 3.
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
        // Base conditions: rising opens and closes, each open within the near allowance of the
        // prior close, and a long candle 1 with a short upper shadow.
        if (!(three_white(c, k1, k2, k3) && c.o(k2) > c.o(k1) && c.o(k3) > c.o(k2) &&
              c.c(k2) > c.c(k1) && c.c(k3) > c.c(k2) && c.o(k2) <= c.c(k1) + a[2] &&
              c.o(k3) <= c.c(k2) + a[3] && c.body(k1) > a[0] && c.upper_shadow(k1) < a[1]))
            return 0;
        const double body1 = c.body(k1), body2 = c.body(k2), body3 = c.body(k3);
        // Any one of three signs suffices: candle 2 shrinks by more than the far allowance while
        // candle 3 grows by less than near; bodies shrink steadily with a long upper shadow on
        // candle 2 or 3; or candle 3 shrinks by more than its far allowance. Example: body1 3,
        // body2 2 and a[4] 0.5 pass the first half, since 2 < 2.5.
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
        // Candles 1 and 2 are long, candle 2 has a very short upper shadow, and candle 3 is small
        // and opens no lower than c(k2) - body3 - a[3]. Example: c(k2) 50, body3 1 and near 0.5
        // give a floor of 48.5.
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
        // Three black candles with falling closes and very short lower shadows, each opening
        // within the equal average, measured at the previous candle, of that candle's close.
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
        // Candle 1 is long with a lower shadow longer than its body; candle 2's body lies inside
        // candle 1's, yet its low is lower; candle 3 is a small body with both shadows under the
        // very-short average and its range inside candle 2's.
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
        // Candles 1 and 2 take the same shape as in the three stars test, without the lower-shadow
        // rule on candle 1; candle 3 is a small white body closing below candle 2's close.
        if (c.black(k1) && c.body(k1) > a[0] && c.black(k2) && c.top(k2) < c.top(k1) &&
            c.bottom(k2) > c.bottom(k1) && c.l(k2) < c.l(k1) && c.white(k3) && c.body(k3) < a[1] &&
            c.c(k3) < c.c(k2))
            return 100;
        return 0;
    }
};

struct StickSandwich {
    static constexpr size_t lookback = 7;
    // The only average is equal at candle 1, used to compare the closes of candles 1 and 3.
    static constexpr std::array averages{AvgRef{equal, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const size_t k1 = i - 2, k2 = i - 1, k3 = i;
        // Candle 2's low sits above candle 1's close; no size test is applied to any of the three
        // bodies.
        if (c.black(k1) && c.white(k2) && c.black(k3) && c.l(k2) > c.c(k1) &&
            std::fabs(c.c(k3) - c.c(k1)) <= a[0])
            return 100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Four and five candles: candle n = bar i.

struct ConcealBabySwallow {
    static constexpr size_t lookback = 13;
    // Shadow averages are read only for candles 1 and 2; candles 3 and 4 are judged by price
    // relations alone.
    static constexpr std::array averages{AvgRef{very_short_shadow, 3},
                                         AvgRef{very_short_shadow, 2}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const size_t k1 = i - 3, k2 = i - 2, k3 = i - 1, k4 = i;
        // Candles 1 and 2 have both shadows short; candle 3 gaps its body below candle 2, yet its
        // high reaches above candle 2's close; candle 4 opens at or above candle 3's high and
        // closes at or below its low, covering candle 3's whole range.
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
        // Closes fall across candles 1 to 3; candle 4 needs an upper shadow longer than the
        // very-short average at its own bar (offset 1); candle 5 is white, opens above candle 4's
        // open and closes above candle 4's high.
        if (c.black(k1) && c.black(k2) && c.black(k3) && c.black(k4) && c.c(k1) > c.c(k2) &&
            c.c(k2) > c.c(k3) && c.upper_shadow(k4) > a[0] && c.white(k5) && c.o(k5) > c.o(k4) &&
            c.c(k5) > c.h(k4))
            return 100;
        return 0;
    }
};

struct RiseFall3Methods {
    static constexpr size_t lookback = 14;
    static constexpr std::array averages{AvgRef{long_body, 4}, AvgRef{short_body, 3},
                                         AvgRef{short_body, 2}, AvgRef{short_body, 1},
                                         AvgRef{long_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<5>& a) const {
        const size_t k1 = i - 4, k2 = i - 3, k3 = i - 2, k4 = i - 1, k5 = i;
        // Candles 1 and 5 need long bodies and candles 2 to 4 short ones, each against its own
        // bar's average, before any colour is examined.
        if (!(c.body(k1) > a[0] && c.body(k5) > a[4] && c.body(k2) < a[1] && c.body(k3) < a[2] &&
              c.body(k4) < a[3]))
            return 0;
        // Every middle candle's range must sit strictly inside candle 1's high-low range; one
        // failure rejects the bar.
        for (const size_t k : {k2, k3, k4})
            if (!(c.h(k) < c.h(k1) && c.l(k) > c.l(k1))) return 0;
        // The branches require c(k1) > c(k2) and c(k1) < c(k2) respectively, so at most one adds,
        // and the result is 100, -100 or 0.
        int32_t value = 0;
        // Rising form: a white candle, three black candles with falling closes, then a white
        // candle opening above candle 4's close and closing above candle 1's close.
        if (c.white(k1) && c.black(k2) && c.black(k3) && c.black(k4) && c.c(k1) > c.c(k2) &&
            c.c(k2) > c.c(k3) && c.c(k3) > c.c(k4) && c.white(k5) && c.o(k5) > c.c(k4) &&
            c.c(k5) > c.c(k1))
            value += 100;
        // The falling form mirrors the rising one, with colours, the order of closes and the final
        // comparisons reversed.
        if (c.black(k1) && c.white(k2) && c.white(k3) && c.white(k4) && c.c(k1) < c.c(k2) &&
            c.c(k2) < c.c(k3) && c.c(k3) < c.c(k4) && c.black(k5) && c.o(k5) < c.c(k4) &&
            c.c(k5) < c.c(k1))
            value += -100;
        return value;
    }
};

}  // namespace

// The structs sit in the anonymous namespace and so have internal linkage; these macro lines,
// outside it, pair each struct with an identifier, which need not match the struct's name
// (ConcealBabySwallow is paired with concealbabyswall).
TRELVAN_CDL_KERNEL(rickshawman, RickshawMan)
TRELVAN_CDL_KERNEL(spinningtop, SpinningTop)
TRELVAN_CDL_KERNEL(dragonflydoji, DragonflyDoji)
TRELVAN_CDL_KERNEL(gravestonedoji, GravestoneDoji)
TRELVAN_CDL_KERNEL(longleggeddoji, LongLeggedDoji)
TRELVAN_CDL_KERNEL(closingmarubozu, ClosingMarubozu)
TRELVAN_CDL_KERNEL(shootingstar, ShootingStar)
TRELVAN_CDL_KERNEL(invertedhammer, InvertedHammer)
TRELVAN_CDL_KERNEL(homingpigeon, HomingPigeon)
TRELVAN_CDL_KERNEL(counterattack, Counterattack)
TRELVAN_CDL_KERNEL(darkcloudcover, DarkCloudCover)
TRELVAN_CDL_KERNEL(kickingbylength, KickingByLength)
TRELVAN_CDL_KERNEL(separatinglines, SeparatingLines)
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
TRELVAN_CDL_KERNEL(concealbabyswall, ConcealBabySwallow)
TRELVAN_CDL_KERNEL(ladderbottom, LadderBottom)
TRELVAN_CDL_KERNEL(risefall3methods, RiseFall3Methods)

}  // namespace trelvan
