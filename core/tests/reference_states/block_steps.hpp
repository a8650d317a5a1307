// Block steps as they were before they read their blocks once (a NaN scan
// of the block first, or of each chunk of it: the index states, the window
// extremes and their mid-values, Trange, Atr, Natr; the index states'
// suffixes filled with the take written as one test; the plug-in's zero-close value
// of natr mapped by a second pass): the differential tests step the
// library's states with these and with their own block steps, bit for bit.
// Each runs on the library's state type, so that a state stepped by either
// can be compared by its later outputs.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan::reference_states {

// ---- the index states (Maxindex, Minindex)

// The extremes of the tails of a complete block, from the newest back.
template <Extreme E, class Get>
void fill_suffixes(ExtremeBlocks<E, true>& eb, Get&& get, std::uint64_t t) {
    constexpr double start = rolling_detail::start_value<E>();
    if (eb.suf_val.size() != eb.block) {
        eb.suf_val.resize(eb.block);
        eb.suf_pos.resize(eb.block);
    }
    double sv = start;
    std::uint64_t sp = ExtremeBlocks<E, true>::kNone;
    for (std::uint64_t i = eb.block; i-- > 0;) {
        const double v = get(i);
        const bool older = rolling_detail::better<E>(v, start) && !rolling_detail::better<E>(sv, v);
        sv = older ? v : sv;
        eb.suf_val[i] = sv;
        sp = older ? t - (eb.block - 1) + i : sp;
        eb.suf_pos[i] = sp;
    }
}

// m values of a full window sliding by one: emit(j, extreme, its position).
template <Extreme E, class Before, class Emit>
void run_full(ExtremeBlocks<E, true>& eb, const double* x, std::uint64_t m, std::uint64_t t0, Before&& before,
              Emit&& emit) {
    constexpr double start = rolling_detail::start_value<E>();
    constexpr std::uint64_t kNone = ExtremeBlocks<E, true>::kNone;
    const std::uint64_t b = eb.block;
    std::uint64_t a = eb.at;
    double pv = eb.pre_val;
    std::uint64_t pp = eb.pre_pos;
    double bv = eb.best_val;
    std::uint64_t bp = eb.best_pos;
    std::uint64_t j = 0;
    while (j < m) {
        if (a == 0) {
            pv = start;
            pp = kNone;
        }
        std::uint64_t stop = j + (b - 1 - a);
        if (stop > m) stop = m;
        const std::uint64_t off = a + 1 - j;
        const std::uint64_t j0 = j;
        for (; j < stop; ++j) {
            const double v = x[j];
            const bool take = rolling_detail::better<E>(v, pv);
            pv = take ? v : pv;
            pp = take ? t0 + j : pp;
            const double s = eb.suf_val[j + off];
            const bool newer = rolling_detail::better<E>(pv, s);
            bv = newer ? pv : s;
            bp = newer ? pp : eb.suf_pos[j + off];
            emit(j, bv, bp);
        }
        a += j - j0;
        if (j == m) break;
        const double v = x[j];
        const bool take = rolling_detail::better<E>(v, pv);
        pv = take ? v : pv;
        pp = take ? t0 + j : pp;
        bv = pv;
        bp = pp;
        if (j + 1 >= b) {
            const double* w = x + (j + 1 - b);
            fill_suffixes(eb, [w](std::uint64_t i) { return w[i]; }, t0 + j);
        } else {
            const std::uint64_t d = b - (j + 1);
            fill_suffixes(eb, [&](std::uint64_t i) { return i < d ? before(j + 1 + i) : x[i - d]; }, t0 + j);
        }
        a = 0;
        emit(j, bv, bp);
        ++j;
    }
    eb.at = a;
    eb.pre_val = pv;
    eb.pre_pos = pp;
    eb.best_val = bv;
    eb.best_pos = bp;
}

// The block step: the block scanned for NaN first, the rows that fill the
// window through next, then the full window's values.
template <Extreme E>
bool index_next_run(WindowExtremeIndex<E>& s, const double* x, double* out, std::uint64_t n) {
    if (has_nan(x, n)) return false;
    std::uint64_t i = 0;
    const std::uint64_t keep = s.extreme.block;
    for (; i < n && s.window.len() < keep; ++i) out[i] = s.next(x[i]);
    if (i == n) return true;
    const double* in = x + i;
    double* o = out + i;
    const std::uint64_t m = n - i;
    const std::uint64_t none = ExtremeBlocks<E, true>::kNone;
    const std::uint64_t head = s.window.head();
    const std::uint64_t bars = s.bar_count;
    const std::uint64_t p = s.period;
    const std::uint64_t shift = bars - head + keep - p;
    run_full<E>(s.extreme, in, m, head, [&s](std::uint64_t k) { return s.window.at(k); },
                [=](std::uint64_t j, double, std::uint64_t at) {
                    const std::uint64_t index = at == none ? bars + j + 1 - p : at + shift;
                    o[j] = static_cast<double>(index);
                });
    slide_window(s.window, in, m, m);
    s.bar_count += m;
    return true;
}

// ---- the value-only window extremes (Max, Min, Midpoint, Midprice)

// The block scanned for NaN first, then stepped as rows known to hold none.
template <Extreme E>
bool extreme_next_run(WindowExtreme<E>& s, const double* x, double* out, std::uint64_t n) {
    if (has_nan(x, n)) return false;
    s.run_clean(x, out, n);
    return true;
}

inline double mid_of(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return (a + b) * 0.5;
}

// Both sides' rows known to hold no NaN over chunks of the block, the
// lowest through a local array, then the mid-values.
template <class Mid>
void mid_clean(Mid& s, const double* high, const double* low, double* out, std::uint64_t n) {
    double lows[kStageChunk];
    for (std::uint64_t c = 0; c < n; c += kStageChunk) {
        const std::uint64_t m = n - c < kStageChunk ? n - c : kStageChunk;
        s.max.run_clean(high + c, out + c, m);
        s.min.run_clean(low + c, lows, m);
        for (std::uint64_t j = 0; j < m; ++j) out[c + j] = mid_of(out[c + j], lows[j]);
    }
}

inline bool midpoint_next_run(Midpoint& s, const double* x, double* out, std::uint64_t n) {
    if (has_nan(x, n)) return false;
    mid_clean(s, x, x, out, n);
    return true;
}

inline bool midprice_next_run(Midprice& s, const double* high, const double* low, double* out, std::uint64_t n) {
    if (has_nan_in(n, high, low)) return false;
    mid_clean(s, high, low, out, n);
    return true;
}

// ---- Trange

// Chunks of 512 rows, each scanned for NaN before its rows are computed.
inline bool trange_next_run(Trange& s, const double* high, const double* low, const double* close, double* out,
                            std::uint64_t n) {
    if (n == 0) return true;
    if (s.count == 0) {
        if (has_nan_in(n, high, low, close)) return false;
        out[0] = s.next(high[0], low[0], close[0]);
        n -= 1;
        high += 1;
        low += 1;
        close += 1;
        out += 1;
        if (n == 0) return true;
    }
    constexpr std::uint64_t kChunk = 512;
    for (std::uint64_t a = 0; a < n; a += kChunk) {
        const std::uint64_t m = n - a < kChunk ? n - a : kChunk;
        if (has_nan_in(m, high + a, low + a, close + a)) return false;
        std::uint64_t j = a;
        if (a == 0) {
            out[0] = true_range(high[0], low[0], *s.prev_close);
            j = 1;
        }
        for (; j < a + m; ++j) out[j] = true_range(high[j], low[j], close[j - 1]);
    }
    s.prev_close = close[n - 1];
    s.count += n;
    return true;
}

// ---- Atr, Natr

inline bool atr_seeded(const Atr& s) { return s.period != 0 && s.count != 0 && s.seed_count >= s.period; }

// The seed rows through next; past the seed, Wilder's step in locals with
// the product after the true range.
template <class Emit>
bool atr_run(Atr& s, const double* high, const double* low, const double* close, std::uint64_t n, Emit&& emit) {
    Atr a = s;
    std::uint64_t i = 0;
    for (; i < n && !atr_seeded(a); ++i) {
        if ((high[i] != high[i]) | (low[i] != low[i]) | (close[i] != close[i])) return false;
        emit(i, a.next(high[i], low[i], close[i]));
    }
    if (i < n) {
        const double pf = a.period_f;
        const double kept = pf - 1.0;
        double pc = *a.prev_close;
        double v = a.atr;
        bool nan = false;
        for (std::uint64_t j = i; j < n; ++j) {
            nan |= (high[j] != high[j]) | (low[j] != low[j]) | (close[j] != close[j]);
            const double tr = true_range(high[j], low[j], pc);
            pc = close[j];
            v = (kept * v + tr) / pf;
            emit(j, canonical_nan(v));
        }
        if (nan) return false;
        a.prev_close = pc;
        a.atr = v;
        a.count += n - i;
    }
    s = a;
    return true;
}

inline bool atr_next_run(Atr& s, const double* high, const double* low, const double* close, double* out,
                         std::uint64_t n) {
    return atr_run(s, high, low, close, n, [&](std::uint64_t i, double a) { out[i] = a; });
}

inline double natr_of(double a, double close) {
    if (std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    if (close == 0.0) return 0.0;
    return (a / close) * 100.0;
}

inline bool natr_next_run(Natr& s, const double* high, const double* low, const double* close, double* out,
                          std::uint64_t n) {
    return atr_run(s.inner, high, low, close, n, [&](std::uint64_t i, double a) { out[i] = natr_of(a, close[i]); });
}

// The natr plug-in's block: the state's block step, then a zero close
// (either sign) mapped to NaN over the written rows.
inline bool natr_zero_close_nan_next_run(Natr& s, const double* high, const double* low, const double* close,
                                         double* out, std::uint64_t n) {
    if (!natr_next_run(s, high, low, close, out, n)) return false;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t i = 0; i < n; ++i) out[i] = close[i] == 0.0 ? nan : out[i];
    return true;
}

}  // namespace trelvan::reference_states
