// Candle measures, the ten candle-shape settings with their running averages,
// and the one driver that every candlestick-pattern kernel runs through.
//
// A kernel is a small struct (see mod.hpp for how to add one):
//
//   struct Harami {
//       static constexpr std::size_t lookback = 11;
//       static constexpr std::array averages{AvgRef{long_body, 1}, AvgRef{short_body, 0}};
//       std::int32_t test(const Candles& c, std::size_t i, const Avgs<2>& avg);
//   };
//
// `averages` lists every (setting, reference candle) pair the pattern tests;
// `back` counts bars before the evaluated bar i (0 = bar i itself). The driver
// keeps one running total per entry and hands `test` the averages at bar i in
// the same order. A kernel without averages declares `std::array<AvgRef, 0>`.
// A kernel may keep state of its own (members of the struct, fresh per run,
// a non-const `test`) and may define `void warm_up(const Candles&)`, called
// once before the first evaluated bar; such a kernel declares `static
// constexpr std::size_t memory`, the most bars after a bar that its state
// from that bar can change a verdict (see last_kernel_value).
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/src/utils/nan_extremes.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

using CdlOutput = std::vector<std::int32_t>;
using CdlResult = TaResult<CdlOutput>;

// The larger and the smaller of two prices; a NaN operand yields the other one.
// (Inline, the same bits as std::fmax / std::fmin.)
inline double larger(double a, double b) noexcept { return fmax_inline(a, b); }
inline double smaller(double a, double b) noexcept { return fmin_inline(a, b); }

// Read-only view of the four price series, with the measures of one bar.
// Indices are checked by the driver (every read lies in [i - lookback, i]).
struct Candles {
    std::span<const double> open, high, low, close;

    std::size_t size() const noexcept { return open.size(); }

    double o(std::size_t i) const noexcept { return open[i]; }
    double h(std::size_t i) const noexcept { return high[i]; }
    double l(std::size_t i) const noexcept { return low[i]; }
    double c(std::size_t i) const noexcept { return close[i]; }

    // Absolute value of close minus open.
    double body(std::size_t i) const noexcept { return std::fabs(close[i] - open[i]); }
    // High minus low.
    double high_low(std::size_t i) const noexcept { return high[i] - low[i]; }
    // (High minus low) minus body.
    double shadows(std::size_t i) const noexcept { return (high[i] - low[i]) - body(i); }
    // The larger and the smaller of open and close.
    double top(std::size_t i) const noexcept { return larger(open[i], close[i]); }
    double bottom(std::size_t i) const noexcept { return smaller(open[i], close[i]); }
    double upper_shadow(std::size_t i) const noexcept { return high[i] - top(i); }
    double lower_shadow(std::size_t i) const noexcept { return bottom(i) - low[i]; }
    // +1 white (close at least open), -1 black.
    int color(std::size_t i) const noexcept { return close[i] >= open[i] ? 1 : -1; }
    bool white(std::size_t i) const noexcept { return close[i] >= open[i]; }
    bool black(std::size_t i) const noexcept { return !white(i); }
    // Body gap of bar `later` over / under bar `earlier` (strict).
    bool body_gap_up(std::size_t later, std::size_t earlier) const noexcept {
        return bottom(later) > top(earlier);
    }
    bool body_gap_down(std::size_t later, std::size_t earlier) const noexcept {
        return top(later) < bottom(earlier);
    }
};

enum class RangeKind : std::uint8_t { Body, HighLow, Shadows };

// A range kind, an averaging period (0: the candle's own body, no averaging)
// and a factor. `halved` multiplies the average by 0.5 after the factor.
struct CandleShapeSetting {
    RangeKind kind;
    std::size_t period;
    double factor;
    bool halved = false;
};

inline constexpr CandleShapeSetting long_body{RangeKind::Body, 10, 1.0};
inline constexpr CandleShapeSetting short_body{RangeKind::Body, 10, 1.0};
inline constexpr CandleShapeSetting doji_body{RangeKind::HighLow, 10, 0.1};
inline constexpr CandleShapeSetting long_shadow{RangeKind::Body, 0, 1.0};
inline constexpr CandleShapeSetting very_long_shadow{RangeKind::Body, 0, 2.0};
inline constexpr CandleShapeSetting short_shadow{RangeKind::Shadows, 10, 1.0, true};
inline constexpr CandleShapeSetting very_short_shadow{RangeKind::HighLow, 10, 0.1};
inline constexpr CandleShapeSetting near{RangeKind::HighLow, 5, 0.2};
inline constexpr CandleShapeSetting far{RangeKind::HighLow, 5, 0.6};
inline constexpr CandleShapeSetting equal{RangeKind::HighLow, 5, 0.05};

// The setting's range kind measured on bar i. (Always inlined: for a setting
// known at compile time the choice is made there.)
[[gnu::always_inline]] inline double candle_range(const CandleShapeSetting& s, const Candles& c,
                                                  std::size_t i) noexcept {
    switch (s.kind) {
        case RangeKind::Body: return c.body(i);
        case RangeKind::HighLow: return c.high_low(i);
        case RangeKind::Shadows: return c.shadows(i);
    }
    return 0.0;
}

// The average of a setting from its running total, at reference bar i:
// (total / period) * factor [* 0.5]; for period 0, factor times the body of
// bar i (factor 2.0 gives exactly body + body).
[[gnu::always_inline]] inline double candle_average(const CandleShapeSetting& s, double total,
                                                    const Candles& c, std::size_t i) noexcept {
    if (s.period > 0) {
        double avg = (total / static_cast<double>(s.period)) * s.factor;
        if (s.halved) avg = avg * 0.5;
        return avg;
    }
    return s.factor * c.body(i);
}

// One average a kernel tests: a setting at the candle `back` bars before the
// evaluated bar.
struct AvgRef {
    CandleShapeSetting setting;
    std::size_t back;
};

// Running total of one AvgRef: always the sum of the setting's range over the
// `period` bars just before the reference candle of the current bar. (The
// setting is a run-time value here; the kernels keep the same totals with
// their settings known at compile time, KernelTotals below.)
struct RunningTotal {
    AvgRef ref;
    double total = 0.0;

    // Total for evaluated bar `first` (requires first >= back + period):
    // bars first-back-period .. first-back-1 added in order starting from 0.
    RunningTotal(const AvgRef& r, const Candles& c, std::size_t first) noexcept : ref(r) {
        const std::size_t p = r.setting.period;
        if (p == 0) return;
        const std::size_t start = first - r.back - p;
        for (std::size_t j = start; j < start + p; ++j) total += candle_range(r.setting, c, j);
    }

    // The average at evaluated bar i.
    double average(const Candles& c, std::size_t i) const noexcept {
        return candle_average(ref.setting, total, c, i - ref.back);
    }

    // After bar i: total + (range of bar i-back minus range of bar i-back-period).
    void advance(const Candles& c, std::size_t i) noexcept {
        const std::size_t p = ref.setting.period;
        if (p == 0) return;
        const std::size_t j = i - ref.back;
        total = total + (candle_range(ref.setting, c, j) - candle_range(ref.setting, c, j - p));
    }
};

// The candle shape of the kicking patterns: a long body with both shadows
// shorter than the given average.
inline bool is_marubozu(const Candles& c, std::size_t k, double long_avg, double shadow_avg) noexcept {
    return c.body(k) > long_avg && c.upper_shadow(k) < shadow_avg && c.lower_shadow(k) < shadow_avg;
}

// Direction of a kick from bar k1 to bar k2: +1 for a black candle followed by
// a white one opening above its open, -1 for the mirror, 0 otherwise.
inline int kick_direction(const Candles& c, std::size_t k1, std::size_t k2) noexcept {
    if (c.black(k1) && c.white(k2) && c.o(k2) > c.o(k1)) return 1;
    if (c.white(k1) && c.black(k2) && c.o(k2) < c.o(k1)) return -1;
    return 0;
}

// The averages at the evaluated bar, in the order of the kernel's `averages`.
template <std::size_t N>
using Avgs = std::array<double, N>;

// Every average's window lies at or after bar 0 of the first evaluated bar.
template <class K>
consteval bool lookback_covers_averages() {
    for (const AvgRef& r : K::averages)
        if (K::lookback < r.back + r.setting.period) return false;
    return true;
}

// Calls f(std::integral_constant<std::size_t, J>{}) for every entry J of
// K::averages, in order.
template <class K, class F>
[[gnu::always_inline]] inline void for_each_average(F&& f) {
    [&]<std::size_t... J>(std::index_sequence<J...>) __attribute__((always_inline)) {
        (f(std::integral_constant<std::size_t, J>{}), ...);
    }(std::make_index_sequence<K::averages.size()>{});
}

// The running totals of kernel K, one per entry of K::averages, each the
// RunningTotal of that entry with its setting known at compile time (the same
// additions in the same order, kept in locals by the driver).
template <class K>
struct KernelTotals {
    static constexpr std::size_t count = K::averages.size();
    static_assert(lookback_covers_averages<K>(), "an average reaches before bar 0");

    std::array<double, count> total{};

    // Totals for evaluated bar `first` (at least K::lookback): for each
    // entry, bars first-back-period .. first-back-1 added in order starting
    // from 0.
    [[gnu::always_inline]] KernelTotals(const Candles& c, std::size_t first) noexcept {
        for_each_average<K>([&]<std::size_t J>(std::integral_constant<std::size_t, J>)
                                __attribute__((always_inline)) {
            constexpr AvgRef r = K::averages[J];
            if constexpr (r.setting.period > 0) {
                const std::size_t start = first - r.back - r.setting.period;
                for (std::size_t j = start; j < start + r.setting.period; ++j) {
                    total[J] += candle_range(r.setting, c, j);
                }
            }
        });
    }

    // The averages at evaluated bar i.
    [[gnu::always_inline]] Avgs<count> averages(const Candles& c, std::size_t i) const noexcept {
        Avgs<count> avg{};
        for_each_average<K>([&]<std::size_t J>(std::integral_constant<std::size_t, J>)
                                __attribute__((always_inline)) {
            constexpr AvgRef r = K::averages[J];
            avg[J] = candle_average(r.setting, total[J], c, i - r.back);
        });
        return avg;
    }

    // After bar i: total + (range of bar i-back minus range of bar
    // i-back-period), for each entry with a period.
    [[gnu::always_inline]] void advance(const Candles& c, std::size_t i) noexcept {
        for_each_average<K>([&]<std::size_t J>(std::integral_constant<std::size_t, J>)
                                __attribute__((always_inline)) {
            constexpr AvgRef r = K::averages[J];
            if constexpr (r.setting.period > 0) {
                const std::size_t j = i - r.back;
                total[J] = total[J] + (candle_range(r.setting, c, j) -
                                       candle_range(r.setting, c, j - r.setting.period));
            }
        });
    }
};

// The kernel driver: length check, empty input, warm-up zeros, the evaluation
// loop from the lookback on, and the running totals (in locals).
template <class K>
CdlResult run_kernel(std::span<const double> open, std::span<const double> high,
                     std::span<const double> low, std::span<const double> close) {
    const std::size_t n = open.size();
    if (high.size() != n || low.size() != n || close.size() != n) {
        std::size_t shortest = high.size();
        if (low.size() < shortest) shortest = low.size();
        if (close.size() < shortest) shortest = close.size();
        return TaError::length_mismatch(n, shortest);
    }
    if (n == 0) return CdlOutput{};

    CdlOutput out(n, 0);
    if (n <= K::lookback) return out;

    const Candles c{open, high, low, close};
    KernelTotals<K> totals(c, K::lookback);
    K kernel{};
    if constexpr (requires { kernel.warm_up(c); }) kernel.warm_up(c);

    std::int32_t* values = out.data();
    for (std::size_t i = K::lookback; i < n; ++i) {
        values[i] = kernel.test(c, i, totals.averages(c, i));
        totals.advance(c, i);
    }
    return out;
}

// A kernel whose `test` reads nothing but the bars and the averages (a const
// member, no warm-up): its verdict on a bar needs no earlier verdict.
template <class K>
concept StatelessKernel = !requires(K k, const Candles& c) { k.warm_up(c); } &&
                          requires(const K k, const Candles& c, const Avgs<K::averages.size()>& a) {
                              { k.test(c, std::size_t{0}, a) } -> std::same_as<std::int32_t>;
                          };

// The averages of kernel K at evaluated bar `at` as the driver has them
// there: the totals started at the first evaluated bar and advanced bar by
// bar in the driver's order (the same additions, so the same rounding).
template <class K>
Avgs<K::averages.size()> replayed_averages(const Candles& c, std::size_t at) noexcept {
    KernelTotals<K> totals(c, K::lookback);
    for (std::size_t i = K::lookback; i < at; ++i) totals.advance(c, i);
    return totals.averages(c, at);
}

// The value that run_kernel<K> gives the last bar of the four prices (of
// equal length), bit for bit, without a result array: 0 for no bar or a bar
// within the lookback. A stateless kernel is tested on the last bar only,
// with its averages replayed; a kernel with state of its own (the hikkakes'
// pending pattern) declares `static constexpr std::size_t memory`, the most
// bars an earlier verdict reaches forward, and runs the driver's loop over
// the bars that can feed the last one.
template <class K>
std::int32_t last_kernel_value(std::span<const double> open, std::span<const double> high,
                               std::span<const double> low, std::span<const double> close) noexcept {
    const std::size_t n = open.size();
    if (n <= K::lookback) return 0;
    const Candles c{open, high, low, close};
    if constexpr (StatelessKernel<K>) {
        const K kernel{};
        return kernel.test(c, n - 1, replayed_averages<K>(c, n - 1));
    } else {
        // A verdict reaches at most K::memory bars forward: bars before
        // `from` (and the warm-up before them) cannot feed the last one.
        std::size_t from = K::lookback;
        if (n - 1 > K::lookback + K::memory) from = n - 1 - K::memory;
        KernelTotals<K> totals(c, K::lookback);
        for (std::size_t i = K::lookback; i < from; ++i) totals.advance(c, i);
        K kernel{};
        if constexpr (requires { kernel.warm_up(c); }) {
            if (from == K::lookback) kernel.warm_up(c);
        }
        std::int32_t last = 0;
        for (std::size_t i = from; i < n; ++i) {
            last = kernel.test(c, i, totals.averages(c, i));
            totals.advance(c, i);
        }
        return last;
    }
}

}  // namespace trelvan
