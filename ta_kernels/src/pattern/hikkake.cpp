// Candlestick-pattern kernels: the hikkake and modified hikkake patterns with their pending confirmation.
//
// Each struct tests only its own pattern at bar i; run_kernel (candle.hpp)
// does everything else. Candle 1 is the oldest candle of a pattern: o1, c2,
// ... are the prices of its candles, k1, k2, ... the bars they stand on, and
// a[j] is the j-th entry of `averages`.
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

using std::int32_t;
using std::size_t;

using NoAverages = std::array<AvgRef, 0>;

// ---------------------------------------------------------------------------
// Hikkake: an inside bar followed by a false breakout, confirmed up to three
// bars later by a close beyond the inside bar's far extreme.

// Bar j lies inside bar j-1.
inline bool inside_bar(const Candles& c, size_t j) {
    return c.h(j - 1) > c.h(j) && c.l(j) > c.l(j - 1);
}
// Bar j breaks downward (bullish) / upward (bearish) from inside bar j-1.
inline bool breaks_down(const Candles& c, size_t j) {
    return c.h(j) < c.h(j - 1) && c.l(j) < c.l(j - 1);
}
inline bool breaks_up(const Candles& c, size_t j) {
    return c.h(j) > c.h(j - 1) && c.l(j) > c.l(j - 1);
}

// The pattern waiting for its confirmation: the bar on which it completed
// (its inside bar is the one before) and its value.
struct PendingHikkake {
    // A pattern is confirmed within this many bars after it, or never.
    static constexpr size_t confirm_within = 3;

    std::optional<size_t> bar{};
    int32_t value = 0;

    void set(size_t i, int32_t v) {
        bar = i;
        value = v;
    }

    // +200 / -200 when bar i confirms the pending pattern (which is then
    // cleared), else 0.
    int32_t confirm(const Candles& c, size_t i) {
        if (!bar || i - *bar > confirm_within) return 0;
        const size_t inside = *bar - 1;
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
    static constexpr size_t lookback = 5;
    static constexpr size_t memory = PendingHikkake::confirm_within;
    static constexpr NoAverages averages{};
    PendingHikkake pending;

    // Patterns completing on bars 2 to 4 are remembered, not written.
    void warm_up(const Candles& c) {
        for (size_t j = 2; j < lookback; ++j) {
            if (!inside_bar(c, j - 1)) continue;
            if (breaks_down(c, j))
                pending.set(j, 100);
            else if (breaks_up(c, j))
                pending.set(j, -100);
        }
    }

    int32_t test(const Candles& c, size_t i, const Avgs<0>&) {
        if (inside_bar(c, i - 1) && breaks_down(c, i)) {
            pending.set(i, 100);
            return 100;
        }
        if (inside_bar(c, i - 1) && breaks_up(c, i)) {
            pending.set(i, -100);
            return -100;
        }
        return pending.confirm(c, i);
    }
};

struct HikkakeMod {
    static constexpr size_t lookback = 10;
    static constexpr size_t memory = PendingHikkake::confirm_within;
    static constexpr std::array averages{AvgRef{near, 2}};
    PendingHikkake pending;

    int32_t test(const Candles& c, size_t i, const Avgs<1>& a) {
        if (inside_bar(c, i - 2) && inside_bar(c, i - 1)) {
            const size_t k2 = i - 2;
            if (breaks_down(c, i) && c.c(k2) <= c.l(k2) + a[0]) {
                pending.set(i, 100);
                return 100;
            }
            if (breaks_up(c, i) && c.c(k2) >= c.h(k2) - a[0]) {
                pending.set(i, -100);
                return -100;
            }
        }
        return pending.confirm(c, i);
    }
};

}  // namespace

TRELVAN_CDL_KERNEL(hikkake, Hikkake)
TRELVAN_CDL_KERNEL(hikkakemod, HikkakeMod)

}  // namespace trelvan
