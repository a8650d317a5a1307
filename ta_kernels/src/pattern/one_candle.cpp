// Candlestick-pattern kernels: one-candle shapes: takuri, hammer, hanging man, belt hold, high wave,
// long line, marubozu, short line, the doji family, spinning top, closing
// marubozu, shooting star and inverted hammer.
//
// Each struct tests only its own pattern at bar i; run_kernel (candle.hpp)
// does everything else. Candle 1 is the oldest candle of a pattern: o1, c2,
// ... are the prices of its candles, k1, k2, ... the bars they stand on, and
// a[j] is the j-th entry of `averages`.
//
// The shapes built on a short body (hammer, hanging man, high wave, short
// line, spinning top, shooting star, inverted hammer) join their conditions
// with & rather than &&: each is a plain comparison of bars within the
// lookback, so the verdict is the same, and the loop takes no branch per
// condition (a short body, like each shadow test, holds about half the time,
// so such branches are mispredicted often). The shapes that start from a
// rarer candle (a doji or a long body) keep && and stop at the first test.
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
// One-candle shapes (bar i; hammer and hanging man also look at bar i-1).

struct Takuri {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}, AvgRef{very_short_shadow, 0},
                                         AvgRef{very_long_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<3>& a) const {
        if (c.body(i) <= a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) > a[2]) return 100;
        return 0;
    }
};

// Body, lower shadow and upper shadow tests shared by hammer and hanging man.
inline bool hammer_shape(const Candles& c, size_t i, double short_avg, double long_shadow_avg,
                         double very_short_avg) {
    const bool short_body = c.body(i) < short_avg;
    const bool long_lower = c.lower_shadow(i) > long_shadow_avg;
    const bool short_upper = c.upper_shadow(i) < very_short_avg;
    return short_body & long_lower & short_upper;
}

struct Hammer {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{long_shadow, 0},
                                         AvgRef{very_short_shadow, 0}, AvgRef{near, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<4>& a) const {
        const bool shape = hammer_shape(c, i, a[0], a[1], a[2]);
        const bool near_low = c.bottom(i) <= c.l(i - 1) + a[3];
        if (shape & near_low) return 100;
        return 0;
    }
};

struct HangingMan {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{long_shadow, 0},
                                         AvgRef{very_short_shadow, 0}, AvgRef{near, 1}};
    int32_t test(const Candles& c, size_t i, const Avgs<4>& a) const {
        const bool shape = hammer_shape(c, i, a[0], a[1], a[2]);
        const bool near_high = c.bottom(i) >= c.h(i - 1) - a[3];
        if (shape & near_high) return -100;
        return 0;
    }
};

struct BeltHold {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{long_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        if (!(c.body(i) > a[0])) return 0;
        if (c.white(i)) return c.lower_shadow(i) < a[1] ? 100 : 0;
        return c.upper_shadow(i) < a[1] ? -100 : 0;
    }
};

struct HighWave {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{very_long_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const bool short_body = c.body(i) < a[0];
        const bool long_upper = c.upper_shadow(i) > a[1];
        const bool long_lower = c.lower_shadow(i) > a[1];
        if (short_body & long_upper & long_lower) return c.color(i) * 100;
        return 0;
    }
};

struct LongLine {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{long_body, 0}, AvgRef{short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        if (c.body(i) > a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) < a[1])
            return c.color(i) * 100;
        return 0;
    }
};

struct Marubozu {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{long_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        if (c.body(i) > a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) < a[1])
            return c.color(i) * 100;
        return 0;
    }
};

struct ShortLine {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const bool short_body = c.body(i) < a[0];
        const bool short_upper = c.upper_shadow(i) < a[1];
        const bool short_lower = c.lower_shadow(i) < a[1];
        if (short_body & short_upper & short_lower) return c.color(i) * 100;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// One candle (bar i); shooting star and inverted hammer also look at bar i-1.

struct RickshawMan {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}, AvgRef{near, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const double body = c.body(i);
        if (!(body <= a[0] && c.lower_shadow(i) > body && c.upper_shadow(i) > body)) return 0;
        const double mid = c.l(i) + (c.h(i) - c.l(i)) * 0.5;
        if (c.bottom(i) <= mid + a[1] && c.top(i) >= mid - a[1]) return 100;
        return 0;
    }
};

struct SpinningTop {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{short_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const double body = c.body(i);
        const bool short_body = body < a[0];
        const bool long_upper = c.upper_shadow(i) > body;
        const bool long_lower = c.lower_shadow(i) > body;
        if (short_body & long_upper & long_lower) return c.color(i) * 100;
        return 0;
    }
};

struct DragonflyDoji {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        if (c.body(i) <= a[0] && c.upper_shadow(i) < a[1] && c.lower_shadow(i) > a[1]) return 100;
        return 0;
    }
};

struct GravestoneDoji {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        if (c.body(i) <= a[0] && c.lower_shadow(i) < a[1] && c.upper_shadow(i) > a[1]) return 100;
        return 0;
    }
};

struct LongLeggedDoji {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{doji_body, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) const {
        const double body = c.body(i);
        if (body <= a[0] && (c.lower_shadow(i) > body || c.upper_shadow(i) > body)) return 100;
        return 0;
    }
};

struct ClosingMarubozu {
    static constexpr size_t lookback = 10;
    static constexpr std::array averages{AvgRef{long_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        if (!(c.body(i) > a[0])) return 0;
        if (c.white(i)) return c.upper_shadow(i) < a[1] ? 100 : 0;
        return c.lower_shadow(i) < a[1] ? -100 : 0;
    }
};

// A short body with an upper shadow longer than the body and almost no lower
// shadow: candle 2 of the shooting star and the inverted hammer.
inline bool short_top_shadowed(const Candles& c, size_t i, double short_avg,
                               double very_short_avg) {
    const double body = c.body(i);
    const bool short_body = body < short_avg;
    const bool long_upper = c.upper_shadow(i) > body;
    const bool short_lower = c.lower_shadow(i) < very_short_avg;
    return short_body & long_upper & short_lower;
}

struct ShootingStar {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const bool shape = short_top_shadowed(c, i, a[0], a[1]);
        const bool gap_up = c.body_gap_up(i, i - 1);
        if (shape & gap_up) return -100;
        return 0;
    }
};

struct InvertedHammer {
    static constexpr size_t lookback = 11;
    static constexpr std::array averages{AvgRef{short_body, 0}, AvgRef{very_short_shadow, 0}};
    int32_t test(const Candles& c, size_t i, const Avgs<2>& a) const {
        const bool shape = short_top_shadowed(c, i, a[0], a[1]);
        const bool gap_down = c.body_gap_down(i, i - 1);
        if (shape & gap_down) return 100;
        return 0;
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
TRELVAN_CDL_KERNEL(rickshawman, RickshawMan)
TRELVAN_CDL_KERNEL(spinningtop, SpinningTop)
TRELVAN_CDL_KERNEL(dragonflydoji, DragonflyDoji)
TRELVAN_CDL_KERNEL(gravestonedoji, GravestoneDoji)
TRELVAN_CDL_KERNEL(longleggeddoji, LongLeggedDoji)
TRELVAN_CDL_KERNEL(closingmarubozu, ClosingMarubozu)
TRELVAN_CDL_KERNEL(shootingstar, ShootingStar)
TRELVAN_CDL_KERNEL(invertedhammer, InvertedHammer)

}  // namespace trelvan
