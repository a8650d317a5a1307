#include "core/src/indicators/incremental/stoch.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr StochValues kNaNPair{kNaN, kNaN};
}  // namespace

void NewestEntryList::out_of_range() { throw std::out_of_range("list position out of range"); }

StochWindow::StochWindow(std::uint64_t p) : highs(p), lows(p), fastk_period(p), highest(p), lowest(p) {}

namespace {

// The literal scan of v[0..count): from the start value, a value taken only
// when strictly beyond the best so far.
template <Extreme E>
inline double scan(const double* v, std::uint64_t count) noexcept {
    double best = rolling_detail::start_value<E>();
    for (std::uint64_t q = 0; q < count; ++q) best = rolling_detail::better<E>(v[q], best) ? v[q] : best;
    return best;
}

// The literal scans of the K values from h (highest) and from l (lowest),
// unrolled for their length.
template <std::uint64_t K>
TRELVAN_INLINE void scan_pair(const double* h, const double* l, double& highest, double& lowest) {
    double hi = rolling_detail::start_value<Extreme::Highest>();
    double lo = rolling_detail::start_value<Extreme::Lowest>();
#pragma GCC unroll 16
    for (std::uint64_t q = 0; q < K; ++q) {
        hi = rolling_detail::better<Extreme::Highest>(h[q], hi) ? h[q] : hi;
        lo = rolling_detail::better<Extreme::Lowest>(l[q], lo) ? l[q] : lo;
    }
    highest = hi;
    lowest = lo;
}

// The extremes of the windows of K bars ending at bars first .. n - 1 of a
// run (hs and ls hold `older` values before the run's own).
template <std::uint64_t K>
void scan_bar_windows(const double* hs, const double* ls, std::uint64_t older, std::uint64_t first, std::uint64_t n,
                      double* highest, double* lowest) {
    for (std::uint64_t j = first; j < n; ++j) {
        scan_pair<K>(hs + older + j + 1 - K, ls + older + j + 1 - K, highest[j], lowest[j]);
    }
}

// scan_bar_windows<K> for K = 1 .. kScanBars, at index K - 1.
constexpr auto kScanBarWindows = []<std::size_t... K>(std::index_sequence<K...>) {
    return std::array{&scan_bar_windows<K + 1>...};
}(std::make_index_sequence<StochWindow::kScanBars>{});

}  // namespace

namespace {
// A run of at most kRunBars bars.
std::uint64_t window_run(StochWindow& w, const double* high, const double* low, std::uint64_t n,
                         double* highest_out, double* lowest_out) {
    constexpr std::uint64_t kScanBars = StochWindow::kScanBars;
    constexpr std::uint64_t kRunBars = StochWindow::kRunBars;
    const std::uint64_t fastk_period = w.fastk_period;
    RingBuffer& highs = w.highs;
    RingBuffer& lows = w.lows;
    const std::uint64_t keep = fastk_period == 0 ? 1 : fastk_period;
    const std::uint64_t l0 = highs.len();
    // The window's values before the run that any bar of it reaches.
    const std::uint64_t older = l0 < keep - 1 ? l0 : keep - 1;
    double hs[kScanBars - 1 + kRunBars];
    double ls[kScanBars - 1 + kRunBars];
    for (std::uint64_t q = 0; q < older; ++q) {
        hs[q] = highs.at(l0 - older + q);
        ls[q] = lows.at(l0 - older + q);
    }
    for (std::uint64_t j = 0; j < n; ++j) {
        hs[older + j] = high[j];
        ls[older + j] = low[j];
    }
    // Bar j yields once the window holds fastk_period bars: l0 + j + 1 >= fastk_period.
    std::uint64_t first = fastk_period > l0 ? fastk_period - l0 - 1 : 0;
    if (first > n) first = n;
    kScanBarWindows[keep - 1](hs, ls, older, first, n, highest_out, lowest_out);
    // The rings as n steps leave them: every value pushed, the oldest popped
    // down to the window's length.
    const std::uint64_t final_len = l0 + n < keep ? l0 + n : keep;
    highs.push_run(high, n);
    lows.push_run(low, n);
    highs.drop_oldest(highs.len() - final_len);
    lows.drop_oldest(lows.len() - final_len);
    return first;
}
}  // namespace

std::uint64_t StochWindow::run(const double* high, const double* low, std::uint64_t n, double* highest_out,
                               double* lowest_out) {
    std::uint64_t first = n;
    for (std::uint64_t i = 0; i < n; i += kRunBars) {
        const std::uint64_t m = n - i < kRunBars ? n - i : kRunBars;
        const std::uint64_t f = window_run(*this, high + i, low + i, m, highest_out + i, lowest_out + i);
        if (first == n && f < m) first = i + f;
    }
    return first;
}

Stoch::Stoch(std::uint64_t fastk, std::uint64_t slowk, std::uint8_t slowk_type, std::uint64_t slowd,
             std::uint8_t slowd_type)
    : window(fastk),
      slowk_stage(slowk, slowk_type),
      slowd_stage(slowd, slowd_type),
      fastk_period(fastk),
      slowk_period(slowk),
      slowk_matype(slowk_type),
      slowd_period(slowd),
      slowd_matype(slowd_type),
      output_start(slowd + fastk + slowk - 3) {}

Stochf::Stochf(std::uint64_t fastk, std::uint64_t fastd, std::uint8_t fastd_type)
    : window(fastk),
      fastd_stage(fastd, fastd_type),
      fastk_period(fastk),
      fastd_period(fastd),
      output_start(fastk + fastd - 2),
      fastd_matype(fastd_type) {}

Stochrsi::Stochrsi(std::uint64_t tp, std::uint64_t fastk, std::uint64_t fastd, std::uint8_t fastd_type)
    : timeperiod(tp),
      timeperiod_f(static_cast<double>(tp)),
      rsi_highest(fastk),
      rsi_lowest(fastk),
      fastd_stage(fastd, fastd_type),
      fastk_period(fastk),
      fastd_period(fastd),
      output_start(fastd + tp + fastk - 2),
      fastd_matype(fastd_type) {}

namespace {

// The steps of one bar, compiled into `next` (once per path) and into the
// block steps. The average stages are passed in: `next` passes the MaState,
// which picks its kind on every bar; the block steps pick the kind once per
// block and pass the stage itself.

// After the window's step of the bar (`full`: it yields `w`).
TRELVAN_INLINE StochValues stoch_after_window(Stoch& s, auto& slowk, auto& slowd, bool full, const StochRange& w,
                                              double close) {
    const std::uint64_t t = s.bar_count;
    s.bar_count = t + 1;
    if (!full) return kNaNPair;
    const double k = slowk.step(raw_k(close, w));
    double d = kNaN;
    if (!std::isnan(k)) {
        s.k_list.push(k);
        d = slowd.step(k);
    }
    if (t < s.output_start) return kNaNPair;
    return {s.k_list.output(t, s.output_start, s.slowd_period), d};
}

TRELVAN_INLINE StochValues stoch_step(Stoch& s, auto& slowk, auto& slowd, double high, double low, double close) {
    StochRange w;
    const bool full = s.window.step(high, low, w);
    return stoch_after_window(s, slowk, slowd, full, w, close);
}

TRELVAN_INLINE StochValues stochf_after_window(Stochf& s, auto& fastd, bool full, const StochRange& w,
                                               double close) {
    const std::uint64_t t = s.bar_count;
    s.bar_count = t + 1;
    if (!full) return kNaNPair;
    const double k = raw_k(close, w);
    s.k_list.push(k);
    const double d = fastd.step(k);
    if (t < s.output_start) return kNaNPair;
    return {s.k_list.output(t, s.output_start, s.fastd_period), d};
}

TRELVAN_INLINE StochValues stochf_step(Stochf& s, auto& fastd, double high, double low, double close) {
    StochRange w;
    const bool full = s.window.step(high, low, w);
    return stochf_after_window(s, fastd, full, w, close);
}

// The RSI part of a Stochrsi bar: whether it gives an RSI to append (into
// `rsi`). `s` is the state, or a block step's copy of its RSI fields.
TRELVAN_INLINE bool stochrsi_rsi(auto& s, double x, double& rsi) {
    if (s.timeperiod <= 1) return false;
    if (!s.prev) {
        s.prev = x;
        return false;
    }
    const double change = x - *s.prev;
    s.prev = x;
    const GainLoss c = gain_loss(change);
    if (s.seed_count < s.timeperiod) {
        s.seed_count += 1;
        s.seed_gain_sum += c.gain;
        s.seed_loss_sum += c.loss;
        if (s.seed_count < s.timeperiod) return false;
        s.avg_gain = s.seed_gain_sum / s.timeperiod_f;
        s.avg_loss = s.seed_loss_sum / s.timeperiod_f;
    } else {
        s.avg_gain = wilder_smooth(c.gain, s.avg_gain, s.timeperiod_f);
        s.avg_loss = wilder_smooth(c.loss, s.avg_loss, s.timeperiod_f);
    }
    rsi = rsi_from_averages(s.avg_gain, s.avg_loss);
    return !std::isnan(rsi);
}

// The rest of bar t once the RSI list holds n entries, the newest `newest`,
// and the newest fastk_period of them have the extremes highest and lowest
// (read only when n >= fastk_period >= 1).
TRELVAN_INLINE StochValues stochrsi_after_rsi(Stochrsi& s, auto& fastd, std::uint64_t t, std::uint64_t n,
                                              double newest, double highest, double lowest) {
    if (n < s.fastk_period) return kNaNPair;
    if (n == 0) throw std::out_of_range("Stochrsi needs fastk_period >= 1");
    const double k = raw_k(newest, StochRange{highest, lowest, highest - lowest});
    s.rsi_list.drop_before(n - s.fastk_period);
    s.k_list.push(k);
    const double d = fastd.step(k);
    if (t < s.output_start) return kNaNPair;
    return {s.k_list.output(t, s.output_start, s.fastd_period), d};
}

// `r` is the state itself, or a block step's copy of its RSI fields.
TRELVAN_INLINE StochValues stochrsi_step(Stochrsi& s, auto& r, auto& fastd, double x) {
    const std::uint64_t t = s.bar_count;
    s.bar_count = t + 1;
    double rsi;
    const bool short_window = s.fastk_period - 1 < StochWindow::kScanBars;  // 1 .. kScanBars
    if (stochrsi_rsi(r, x, rsi)) {
        s.rsi_list.push(rsi);
        if (!short_window) {
            // The window of the newest fastk_period entries (all of them
            // while fewer), as the blocks expect it.
            const std::uint64_t n = s.rsi_list.size();
            const TailWindow w{&s.rsi_list, n < s.rsi_highest.block ? n : s.rsi_highest.block};
            s.rsi_highest.update(w, rsi);
            s.rsi_lowest.update(w, rsi);
        }
    }
    const std::uint64_t n = s.rsi_list.size();
    if (n < s.fastk_period || n == 0) return stochrsi_after_rsi(s, fastd, t, n, 0.0, 0.0, 0.0);
    if (short_window) {
        // The list keeps at least its newest fastk_period entries.
        const double* w = s.rsi_list.items.data() + (n - s.fastk_period - s.rsi_list.base);
        return stochrsi_after_rsi(s, fastd, t, n, w[s.fastk_period - 1], scan<Extreme::Highest>(w, s.fastk_period),
                                  scan<Extreme::Lowest>(w, s.fastk_period));
    }
    return stochrsi_after_rsi(s, fastd, t, n, s.rsi_list.back(), s.rsi_highest.best_value(),
                              s.rsi_lowest.best_value());
}

// `body(stage)` with the stage of `m` in its own type.
template <class Body>
TRELVAN_INLINE void with_stage(MaState& m, Body&& body) {
    if (auto* e = std::get_if<EmaStage>(&m.stage)) body(*e);
    else body(*std::get_if<SmaStage>(&m.stage));
}

// The block steps run the same step per bar on the state in place, its rings
// and lists included; a block holding a NaN input (`nan`) is refused before
// any of its bars changes the state, else body(0, n) steps its n bars.
template <class Body>
TRELVAN_INLINE bool refuse_nan_or_run(bool nan, std::uint64_t n, Body&& body) {
    if (nan) return false;
    body(std::uint64_t{0}, n);
    return true;
}

// Bars [i0, i0 + n) of a block with a short window: the window's block form
// per run of at most kRunBars bars, then rows(i, m, first, hh, ll) for the
// run's bars i .. i + m - 1 (hh[j] and ll[j] the extremes of bar i + j, the
// bars before `first` in the warm-up).
template <class Rows>
TRELVAN_INLINE void with_window_runs(StochWindow& window, const double* high, const double* low, std::uint64_t i0,
                                     std::uint64_t n, Rows&& rows) {
    double hh[StochWindow::kRunBars];
    double ll[StochWindow::kRunBars];
    for (std::uint64_t i = i0; i < i0 + n; i += StochWindow::kRunBars) {
        const std::uint64_t m = i0 + n - i < StochWindow::kRunBars ? i0 + n - i : StochWindow::kRunBars;
        const std::uint64_t first = window.run(high + i, low + i, m, hh, ll);
        rows(i, m, first, hh, ll);
    }
}

// The range of the window of the `keep` bars ending at bar i of a block, all
// of them in the block: the window's scan from its oldest bar.
TRELVAN_INLINE StochRange block_range(const double* high, const double* low, std::uint64_t i, std::uint64_t keep) {
    double h = rolling_detail::start_value<Extreme::Highest>();
    double l = rolling_detail::start_value<Extreme::Lowest>();
    for (std::uint64_t q = i + 1 - keep; q <= i; ++q) {
        h = rolling_detail::better<Extreme::Highest>(high[q], h) ? high[q] : h;
        l = rolling_detail::better<Extreme::Lowest>(low[q], l) ? low[q] : l;
    }
    return StochRange{h, l, h - l};
}

// The bars of a block of n bars with a short window, in parts: part(i, m,
// full, range) for bars i .. i + m - 1, range(j) the window's range of bar
// i + j and full(j) whether it yields one. The bars whose window reaches bars
// before the block (the first keep - 1) go through with_window_runs; the
// others, whose windows lie in the block and are full, in parts of at most
// kStageChunk bars, each scanning its window in the block (see block_range).
// The window is then left as the block's bars leave it.
template <class Part>
TRELVAN_INLINE void with_window_parts(StochWindow& window, const double* high, const double* low, std::uint64_t n,
                                      Part&& part) {
    const std::uint64_t keep = window.fastk_period == 0 ? 1 : window.fastk_period;
    const std::uint64_t a = n < keep - 1 ? n : keep - 1;
    with_window_runs(window, high, low, 0, a,
                     [&](std::uint64_t i, std::uint64_t m, std::uint64_t first, const double* hh, const double* ll) {
                         part(
                             i, m, [&](std::uint64_t j) { return j >= first; },
                             [&](std::uint64_t j) TRELVAN_INLINE_LAMBDA {
                                 return StochRange{hh[j], ll[j], hh[j] - ll[j]};
                             });
                     });
    if (a == n) return;
    for (std::uint64_t i = a; i < n; i += kStageChunk) {
        part(
            i, n - i < kStageChunk ? n - i : kStageChunk, [](std::uint64_t) { return true; },
            [&](std::uint64_t j) TRELVAN_INLINE_LAMBDA { return block_range(high, low, i + j, keep); });
    }
    // The window held at least keep - 1 bars after the first part, so it
    // holds at least keep now.
    window.highs.push_run(high + a, n - a);
    window.lows.push_run(low + a, n - a);
    window.highs.drop_oldest(window.highs.len() - keep);
    window.lows.drop_oldest(window.lows.len() - keep);
}

// Bars 0 .. m of a block part: from bar j, steady(j) takes the bars it can
// (it gives how many) when ready(j) says it applies, and bar(j) steps the
// next bar on its own.
template <class Ready, class Steady, class Bar>
TRELVAN_INLINE void steady_or_bars(std::uint64_t m, Ready&& ready, Steady&& steady, Bar&& bar) {
    std::uint64_t j = 0;
    while (j < m) {
        if (ready(j)) j += steady(j);
        if (j < m) bar(j++);
    }
}

// Whether bar t (the state's next) and the bars after it, each taking one
// %K, output the %K list's newest entry: t is past the output start and the
// list's position for bar t is the entry it is about to take.
TRELVAN_INLINE bool k_output_steady(const NewestEntryList& list, std::uint64_t t, std::uint64_t start,
                                    std::uint64_t d_period) {
    return t >= start && t - start - 1 + d_period == list.count;
}

// `taken` bars of a steady run took the %K values k[0..taken).
TRELVAN_INLINE void took_k(NewestEntryList& list, std::uint64_t& bar_count, const double* k, std::uint64_t taken) {
    if (taken == 0) return;
    list.count += taken;
    list.newest = k[taken - 1];
    bar_count += taken;
}

// Stochf bars past every warm-up with the fast-D stage's sum or average in
// a local: range(j) the window's range of bar j (m <= kStageChunk); stops
// before a %K that is NaN.
TRELVAN_INLINE std::uint64_t stochf_steady(Stochf& s, auto& stage, auto&& range, const double* close,
                                           double* __restrict k, double* __restrict d, std::uint64_t m) {
    double kin[kStageChunk];
    auto fastd = steady_form(stage, kin);
    auto row = [&]<bool Far>(std::uint64_t j) TRELVAN_INLINE_LAMBDA {
        const double kv = raw_k(close[j], range(j));
        if (kv != kv) return false;
        const double dv = fastd.template look<Far>(j, kv);
        fastd.take();
        kin[j] = kv;
        k[j] = kv;
        d[j] = dv;
        return true;
    };
    const std::uint64_t taken = steady_rows(fastd.reach(), m, row);
    fastd.finish(taken);
    took_k(s.k_list, s.bar_count, k, taken);
    return taken;
}

// Stoch bars past every warm-up, both stages stepped in locals; stops before
// a slowed %K that is NaN.
TRELVAN_INLINE std::uint64_t stoch_steady(Stoch& s, auto& kstage, auto& dstage, auto&& range, const double* close,
                                          double* __restrict k, double* __restrict d, std::uint64_t m) {
    double rin[kStageChunk];
    double kin[kStageChunk];
    auto slowk = steady_form(kstage, rin);
    auto slowd = steady_form(dstage, kin);
    auto row = [&]<bool Far>(std::uint64_t j) TRELVAN_INLINE_LAMBDA {
        const double raw = raw_k(close[j], range(j));
        const double kv = slowk.template look<Far>(j, raw);
        if (kv != kv) return false;
        slowk.take();
        rin[j] = raw;
        const double dv = slowd.template look<Far>(j, kv);
        slowd.take();
        kin[j] = kv;
        k[j] = kv;
        d[j] = dv;
        return true;
    };
    const std::uint64_t near = slowk.reach() > slowd.reach() ? slowk.reach() : slowd.reach();
    const std::uint64_t taken = steady_rows(near, m, row);
    slowk.finish(taken);
    slowd.finish(taken);
    took_k(s.k_list, s.bar_count, k, taken);
    return taken;
}

// Rows i0 .. i0 + m of a block through `next` on the block's path.
template <bool Fused, class State>
TRELVAN_INLINE auto rows_through_next(State& s, const double* high, const double* low, const double* close,
                                      double* k, double* d) {
    return [&s, high, low, close, k, d](std::uint64_t i0, std::uint64_t m) TRELVAN_INLINE_LAMBDA {
        for (std::uint64_t i = i0; i < i0 + m; ++i) {
            const StochValues v =
                Fused ? s.next_fused(high[i], low[i], close[i]) : s.next_plain(high[i], low[i], close[i]);
            k[i] = v.k;
            d[i] = v.d;
        }
    };
}

// A long window steps each bar through `next` on the block's path (the
// block extremes per bar); a short one takes its bars by with_window_parts,
// the bars past every warm-up in the steady form, the others one by one.
template <bool Fused>
TRELVAN_INLINE bool stoch_run(Stoch& s, const double* high, const double* low, const double* close,
                              double* __restrict k, double* __restrict d, std::uint64_t n) {
    auto has_nan = [&](std::uint64_t i, std::uint64_t m) { return has_nan_in(m, high + i, low + i, close + i); };
    if (!s.window.short_window()) {
        return refuse_nan_or_run(has_nan(0, n), n, rows_through_next<Fused>(s, high, low, close, k, d));
    }
    if (has_nan(0, n)) return false;
    with_stage(s.slowk_stage, [&](auto& slowk) TRELVAN_INLINE_LAMBDA {
        with_stage(s.slowd_stage, [&](auto& slowd) TRELVAN_INLINE_LAMBDA {
            // Bars i .. i + m - 1, range(j) the window's range of bar i + j
            // and full(j) whether it yields one.
            auto part = [&](std::uint64_t i, std::uint64_t m, auto&& full, auto&& range) TRELVAN_INLINE_LAMBDA {
                steady_or_bars(
                    m,
                    [&](std::uint64_t j) {
                        return full(j) && steady_ready(slowk) && steady_ready(slowd) &&
                               k_output_steady(s.k_list, s.bar_count, s.output_start, s.slowd_period);
                    },
                    [&](std::uint64_t j) TRELVAN_INLINE_LAMBDA {
                        auto shifted = [&](std::uint64_t q) TRELVAN_INLINE_LAMBDA { return range(j + q); };
                        return stoch_steady(s, slowk, slowd, shifted, close + i + j, k + i + j, d + i + j, m - j);
                    },
                    [&](std::uint64_t j) TRELVAN_INLINE_LAMBDA {
                        const StochValues v = stoch_after_window(s, slowk, slowd, full(j), range(j), close[i + j]);
                        k[i + j] = v.k;
                        d[i + j] = v.d;
                    });
            };
            with_window_parts(s.window, high, low, n, part);
        });
    });
    return true;
}

template <bool Fused>
TRELVAN_INLINE bool stochf_run(Stochf& s, const double* high, const double* low, const double* close,
                               double* __restrict k, double* __restrict d, std::uint64_t n) {
    auto has_nan = [&](std::uint64_t i, std::uint64_t m) { return has_nan_in(m, high + i, low + i, close + i); };
    if (!s.window.short_window()) {
        return refuse_nan_or_run(has_nan(0, n), n, rows_through_next<Fused>(s, high, low, close, k, d));
    }
    if (has_nan(0, n)) return false;
    with_stage(s.fastd_stage, [&](auto& fastd) TRELVAN_INLINE_LAMBDA {
        auto part = [&](std::uint64_t i, std::uint64_t m, auto&& full, auto&& range) TRELVAN_INLINE_LAMBDA {
            steady_or_bars(
                m,
                [&](std::uint64_t j) {
                    return full(j) && steady_ready(fastd) &&
                           k_output_steady(s.k_list, s.bar_count, s.output_start, s.fastd_period);
                },
                [&](std::uint64_t j) TRELVAN_INLINE_LAMBDA {
                    auto shifted = [&](std::uint64_t q) TRELVAN_INLINE_LAMBDA { return range(j + q); };
                    return stochf_steady(s, fastd, shifted, close + i + j, k + i + j, d + i + j, m - j);
                },
                [&](std::uint64_t j) TRELVAN_INLINE_LAMBDA {
                    const StochValues v = stochf_after_window(s, fastd, full(j), range(j), close[i + j]);
                    k[i + j] = v.k;
                    d[i + j] = v.d;
                });
        };
        with_window_parts(s.window, high, low, n, part);
    });
    return true;
}

// The RSI fields of a Stochrsi in locals for a block step.
struct StochrsiRsiFields {
    explicit StochrsiRsiFields(const Stochrsi& s)
        : prev(s.prev),
          timeperiod(s.timeperiod),
          timeperiod_f(s.timeperiod_f),
          avg_gain(s.avg_gain),
          avg_loss(s.avg_loss),
          seed_count(s.seed_count),
          seed_gain_sum(s.seed_gain_sum),
          seed_loss_sum(s.seed_loss_sum) {}
    void store(Stochrsi& s) const {
        s.prev = prev;
        s.avg_gain = avg_gain;
        s.avg_loss = avg_loss;
        s.seed_count = seed_count;
        s.seed_gain_sum = seed_gain_sum;
        s.seed_loss_sum = seed_loss_sum;
    }

    std::optional<double> prev;
    std::uint64_t timeperiod;
    double timeperiod_f, avg_gain, avg_loss;
    std::uint64_t seed_count;
    double seed_gain_sum, seed_loss_sum;
};

// Whether the next bar of a Stochrsi with a short RSI window (1 ..
// kScanBars) and the bars after it each give an RSI, fill the window and
// output: the RSI past its seed, the window full, the fast-D stage past its
// warm-up, the outputs started.
TRELVAN_INLINE bool stochrsi_steady_ready(const Stochrsi& s, const StochrsiRsiFields& r, const auto& fastd) {
    return r.timeperiod > 1 && r.prev.has_value() && r.seed_count >= r.timeperiod &&
           s.rsi_list.size() >= s.fastk_period && steady_ready(fastd) &&
           k_output_steady(s.k_list, s.bar_count, s.output_start, s.fastd_period);
}

// Stochrsi bars x[0..m) (m <= kStageChunk) in the steady form: the Wilder
// averages, the RSI window (a local copy of the list's newest entries, the
// list appended once at the end) and the fast-D stage in locals; stops
// before an RSI that is NaN.
TRELVAN_INLINE std::uint64_t stochrsi_steady(Stochrsi& s, StochrsiRsiFields& r, auto& stage, const double* x,
                                             double* __restrict k, double* __restrict d, std::uint64_t m) {
    const std::uint64_t f = s.fastk_period;
    double rsi[StochWindow::kScanBars - 1 + kStageChunk];
    double kin[kStageChunk];
    const std::uint64_t size = s.rsi_list.size();
    const double* held = s.rsi_list.items.data() + (size - (f - 1) - s.rsi_list.base);
    for (std::uint64_t q = 0; q + 1 < f; ++q) rsi[q] = held[q];
    auto fastd = steady_form(stage, kin);
    double prev = *r.prev;
    double avg_gain = r.avg_gain;
    double avg_loss = r.avg_loss;
    const double tpf = r.timeperiod_f;
    auto row = [&]<bool Far>(std::uint64_t j) TRELVAN_INLINE_LAMBDA {
        const GainLoss c = gain_loss(x[j] - prev);
        const double g = wilder_smooth(c.gain, avg_gain, tpf);
        const double l = wilder_smooth(c.loss, avg_loss, tpf);
        const double v = rsi_from_averages(g, l);
        if (v != v) return false;
        prev = x[j];
        avg_gain = g;
        avg_loss = l;
        rsi[j + f - 1] = v;
        const double kv = raw_k(v, block_range(rsi, rsi, j + f - 1, f));
        const double dv = fastd.template look<Far>(j, kv);
        fastd.take();
        kin[j] = kv;
        k[j] = kv;
        d[j] = dv;
        return true;
    };
    const std::uint64_t taken = steady_rows(fastd.reach(), m, row);
    fastd.finish(taken);
    if (taken == 0) return 0;
    r.prev = prev;
    r.avg_gain = avg_gain;
    r.avg_loss = avg_loss;
    s.rsi_list.append(rsi + f - 1, taken, size + taken - f);
    took_k(s.k_list, s.bar_count, k, taken);
    return taken;
}

// A short RSI window: the block in parts of kStageChunk bars, the bars past
// every warm-up in the steady form, the others by the step per bar with the
// RSI fields in locals (stored back after the block); a long one steps each
// bar through `next` on the block's path.
template <bool Fused>
TRELVAN_INLINE bool stochrsi_run(Stochrsi& s, const double* x, double* __restrict k, double* __restrict d,
                                 std::uint64_t n) {
    if (has_nan_in(n, x)) return false;
    if (s.fastk_period - 1 >= StochWindow::kScanBars) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const StochValues v = Fused ? s.next_fused(x[i]) : s.next_plain(x[i]);
            k[i] = v.k;
            d[i] = v.d;
        }
        return true;
    }
    StochrsiRsiFields r(s);
    with_stage(s.fastd_stage, [&](auto& fastd) TRELVAN_INLINE_LAMBDA {
        for (std::uint64_t c = 0; c < n; c += kStageChunk) {
            const std::uint64_t m = n - c < kStageChunk ? n - c : kStageChunk;
            steady_or_bars(
                m, [&](std::uint64_t) { return stochrsi_steady_ready(s, r, fastd); },
                [&](std::uint64_t j) TRELVAN_INLINE_LAMBDA {
                    return stochrsi_steady(s, r, fastd, x + c + j, k + c + j, d + c + j, m - j);
                },
                [&](std::uint64_t j) TRELVAN_INLINE_LAMBDA {
                    const StochValues v = stochrsi_step(s, r, fastd, x[c + j]);
                    k[c + j] = v.k;
                    d[c + j] = v.d;
                });
        }
    });
    r.store(s);
    return true;
}

}  // namespace

TRELVAN_FMA_TARGET StochValues Stoch::next_fused(double high, double low, double close) {
    return stoch_step(*this, slowk_stage, slowd_stage, high, low, close);
}
StochValues Stoch::next_plain(double high, double low, double close) {
    return stoch_step(*this, slowk_stage, slowd_stage, high, low, close);
}
TRELVAN_FMA_TARGET bool Stoch::next_run_fused(const double* high, const double* low, const double* close, double* k,
                                              double* d, std::uint64_t n) {
    return stoch_run<true>(*this, high, low, close, k, d, n);
}
bool Stoch::next_run_plain(const double* high, const double* low, const double* close, double* k, double* d,
                           std::uint64_t n) {
    return stoch_run<false>(*this, high, low, close, k, d, n);
}

TRELVAN_FMA_TARGET StochValues Stochf::next_fused(double high, double low, double close) {
    return stochf_step(*this, fastd_stage, high, low, close);
}
StochValues Stochf::next_plain(double high, double low, double close) {
    return stochf_step(*this, fastd_stage, high, low, close);
}
TRELVAN_FMA_TARGET bool Stochf::next_run_fused(const double* high, const double* low, const double* close, double* k,
                                               double* d, std::uint64_t n) {
    return stochf_run<true>(*this, high, low, close, k, d, n);
}
bool Stochf::next_run_plain(const double* high, const double* low, const double* close, double* k, double* d,
                            std::uint64_t n) {
    return stochf_run<false>(*this, high, low, close, k, d, n);
}

TRELVAN_FMA_TARGET StochValues Stochrsi::next_fused(double x) { return stochrsi_step(*this, *this, fastd_stage, x); }
StochValues Stochrsi::next_plain(double x) { return stochrsi_step(*this, *this, fastd_stage, x); }
TRELVAN_FMA_TARGET bool Stochrsi::next_run_fused(const double* x, double* k, double* d, std::uint64_t n) {
    return stochrsi_run<true>(*this, x, k, d, n);
}
bool Stochrsi::next_run_plain(const double* x, double* k, double* d, std::uint64_t n) {
    return stochrsi_run<false>(*this, x, k, d, n);
}

}  // namespace trelvan
