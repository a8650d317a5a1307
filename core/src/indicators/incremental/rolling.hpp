// Rolling extremes, their bar indices, the rolling sum and the mid-values.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

enum class Extreme { Highest, Lowest };

namespace rolling_detail {

// Common window step: pops the oldest value of a full window, pushes the new
// one; whether the window is full.
inline bool slide(RingBuffer& w, std::uint64_t period, double value) {
    if (w.len() >= period && w.len() != 0) {
        w.replace_oldest(value);
    } else {
        w.push(value);
    }
    return w.len() >= period;
}

template <Extreme E>
inline bool better(double v, double best) noexcept {
    if constexpr (E == Extreme::Highest) return v > best;
    else return v < best;
}

template <Extreme E>
constexpr double start_value() noexcept {
    return E == Extreme::Highest ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
}

}  // namespace rolling_detail

// The extreme of a sliding window in constant time per step, the same value
// and position as the literal scan of the window from the oldest (a value
// taken only when strictly beyond the best so far, starting at -infinity or
// +infinity: NaN and the start value itself are never taken, ties keep the
// oldest). The values are cut into blocks of the window length P: the running
// extreme of the current block (its prefix) and, for the previous block, the
// extreme of each of its tails (its suffixes, computed once when the block is
// complete, from the newest back). A full window is one suffix of the
// previous block followed by the prefix of the current one; the prefix wins
// only when strictly beyond the suffix, so the oldest extreme wins a tie.
// No branch depends on the data in the per-step path. `Positions`: whether
// the positions are kept (the index states); a value-only state needs none,
// since a window without candidate gives the start value itself.
template <Extreme E, bool Positions>
struct ExtremeBlocks {
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    // a when c holds, else b: as a mask, not a branch on the data.
    static std::uint64_t pick(bool c, std::uint64_t a, std::uint64_t b) noexcept {
        const std::uint64_t m = std::uint64_t{0} - static_cast<std::uint64_t>(c);
        return (a & m) | (b & ~m);
    }

    explicit ExtremeBlocks(std::uint64_t period) : block(period == 0 ? 1 : period) {}

    // After `window` (of length `block` once full) has taken `value`. The
    // window is a RingBuffer or any view with its `head()` (1 + absolute
    // position of the newest value), `len()` and `at(i)` (i from the oldest).
    template <class Window>
    TRELVAN_INLINE void update(const Window& window, double value) {
        step(value, window.head() - 1, [&](std::uint64_t i) { return window.at(window.len() - block + i); });
    }

    // The step of `update` for the value at absolute position t, the block's
    // values (when it completes) read as block_value(i) for i = 0 ..
    // block - 1, oldest first. The completion, once in `block` steps, out of
    // line.
    template <class BlockValue>
    TRELVAN_INLINE void step(double value, std::uint64_t t, BlockValue&& block_value) {
        constexpr double start = rolling_detail::start_value<E>();
        if (at == 0) {
            pre_val = start;
            pre_pos = kNone;
        }
        const bool take = rolling_detail::better<E>(value, pre_val);
        pre_val = take ? value : pre_val;
        if constexpr (Positions) pre_pos = pick(take, t, pre_pos);
        if (at + 1 < block) {
            if (!suf_val.empty()) {
                const double sv = suf_val[at + 1];
                const bool newer = rolling_detail::better<E>(pre_val, sv);
                best_val = newer ? pre_val : sv;
                if constexpr (Positions) best_pos = pick(newer, pre_pos, suf_pos[at + 1]);
            }
            ++at;
            return;
        }
        complete(block_value, t);
    }

    // The block is complete and is the whole window.
    template <class BlockValue>
    [[gnu::noinline]] void complete(BlockValue& block_value, std::uint64_t t) {
        best_val = pre_val;
        best_pos = pre_pos;
        fill_suffixes(block_value, t);
        at = 0;
    }

    // What m calls of `update` give when the window holds `block` values
    // before each and after each (a full window sliding by one), over the
    // values x[0..m), the first at absolute position t0: emit(j, extreme,
    // its absolute position) after value j. `before(k)` is value k (from the
    // oldest) of the window as it was before x[0]. The per-value work of
    // `update` with its fields in locals, the block's running extreme and the
    // previous block's suffixes read in a loop between two completions.
    template <class Before, class Emit>
    TRELVAN_INLINE void run_full(const double* x, std::uint64_t m, std::uint64_t t0, Before&& before, Emit&& emit) {
        constexpr double start = rolling_detail::start_value<E>();
        const std::uint64_t b = block;
        std::uint64_t a = at;
        double pv = pre_val;
        std::uint64_t pp = pre_pos;
        double bv = best_val;
        std::uint64_t bp = best_pos;
        std::uint64_t j = 0;
        while (j < m) {
            if (a == 0) {
                pv = start;
                pp = kNone;
            }
            // The values that leave the block incomplete: the window is a
            // suffix of the previous block and the prefix of this one.
            std::uint64_t stop = j + (b - 1 - a);
            if (stop > m) stop = m;
            const std::uint64_t off = a + 1 - j;  // suffix index of value j (modulo 2^64)
            const double* sv = suf_val.data();
            const std::uint64_t* sp = Positions ? suf_pos.data() : nullptr;
            const std::uint64_t j0 = j;
            for (; j < stop; ++j) {
                const double v = x[j];
                const bool take = rolling_detail::better<E>(v, pv);
                pv = take ? v : pv;
                if constexpr (Positions) pp = take ? t0 + j : pp;
                const double s = sv[j + off];
                const bool newer = rolling_detail::better<E>(pv, s);
                bv = newer ? pv : s;
                if constexpr (Positions) bp = newer ? pp : sp[j + off];
                emit(j, bv, bp);
            }
            a += j - j0;
            if (j == m) break;
            // Value j completes the block, which is then the whole window.
            const double v = x[j];
            const bool take = rolling_detail::better<E>(v, pv);
            pv = take ? v : pv;
            if constexpr (Positions) pp = take ? t0 + j : pp;
            bv = pv;
            bp = pp;
            if (j + 1 >= b) {
                const double* w = x + (j + 1 - b);
                fill_suffixes([w](std::uint64_t i) TRELVAN_INLINE_LAMBDA { return w[i]; }, t0 + j);
            } else {
                const std::uint64_t d = b - (j + 1);  // values of the window from before x[0]
                fill_suffixes(
                    [&](std::uint64_t i) { return i < d ? before(j + 1 + i) : x[i - d]; }, t0 + j);
            }
            a = 0;
            emit(j, bv, bp);
            ++j;
        }
        at = a;
        pre_val = pv;
        pre_pos = pp;
        best_val = bv;
        best_pos = bp;
    }

    // The extremes of the tails of a complete block whose values are get(i)
    // for i = 0 .. block - 1 (oldest first), the newest at absolute
    // position t: scanned from the newest back. The value-only states may
    // stop at the tail from `from` on (the older tails' slots are left as
    // they are: nothing reads them before the next fill); the index states
    // fill every tail.
    template <class Get>
    TRELVAN_INLINE void fill_suffixes(Get&& get, std::uint64_t t, std::uint64_t from = 0) {
        constexpr double start = rolling_detail::start_value<E>();
        if (suf_val.size() != block) {
            suf_val.resize(block);
            if constexpr (Positions) suf_pos.resize(block);
        }
        double* svs = suf_val.data();
        std::uint64_t* sps = Positions ? suf_pos.data() : nullptr;
        double sv = start;
        std::uint64_t sp = kNone;
        if constexpr (!Positions) {
            // The value-only states: the take as one test.
            for (std::uint64_t i = block; i-- > from;) {
                const double v = get(i);
                const bool older = rolling_detail::better<E>(v, start) && !rolling_detail::better<E>(sv, v);
                sv = older ? v : sv;
                svs[i] = sv;
            }
        } else {
            (void)from;
            // The index states: the block's length and first position in
            // locals, as the stores could alias them.
            const std::uint64_t len = block;
            const std::uint64_t first = t - (len - 1);
            std::uint64_t i = len;
            // The tails up to the newest value beyond the start value have
            // no candidate.
            while (i > 0) {
                const double v = get(--i);
                if (rolling_detail::better<E>(v, start)) {
                    sv = v;
                    sp = first + i;
                    svs[i] = sv;
                    sps[i] = sp;
                    break;
                }
                svs[i] = start;
                sps[i] = kNone;
            }
            // Past it the extreme so far is beyond the start value, so an
            // older value that is not NaN is taken exactly when the extreme
            // is not strictly beyond it (on a tie too). Only the NaN test
            // branches (it does not depend on the order of the values); the
            // take is a max/min instruction and a conditional move.
            while (i > 0) {
                const double v = get(--i);
                if (v == v) {
                    const bool older = E == Extreme::Highest ? v >= sv : v <= sv;
                    sp = older ? first + i : sp;
                    sv = E == Extreme::Highest ? (sv > v ? sv : v) : (sv < v ? sv : v);
                }
                svs[i] = sv;
                sps[i] = sp;
            }
        }
    }

    // The window's extreme (the start value when it holds no candidate).
    double best_value() const noexcept { return best_val; }
    // The extreme of the values taken so far, also while the first block is
    // still filling (a window that is not yet full: its prefix).
    double current_value() const noexcept { return suf_val.empty() ? pre_val : best_value(); }
    // Its position counted from the window's oldest value (0 when none).
    std::uint64_t best_position(const RingBuffer& window) const noexcept {
        return best_pos == kNone ? 0 : best_pos - window.tail();
    }

    std::uint64_t block;
    std::uint64_t at = 0;
    double pre_val = rolling_detail::start_value<E>();
    std::uint64_t pre_pos = kNone;
    double best_val = rolling_detail::start_value<E>();
    std::uint64_t best_pos = kNone;
    std::vector<double> suf_val;  // sized on the first complete block
    std::vector<std::uint64_t> suf_pos;
};

// Largest (Max) or smallest (Min) value of the last `period` inputs, NaN
// values passed over; NaN until the window is full. Period 0 keeps only the
// newest value.
template <Extreme E>
struct WindowExtreme {
    explicit WindowExtreme(std::uint64_t period) : window(period), period(period), extreme(period) {}
    // The value the literal scan of the window gives (from the oldest, a
    // value taken only when strictly beyond the best so far, starting at
    // -infinity or +infinity), kept by the block extremes.
    double next(double value) {
        const bool full = rolling_detail::slide(window, period, value);
        extreme.update(window, value);
        if (!full) return std::numeric_limits<double>::quiet_NaN();
        return extreme.best_value();
    }
    // Block step: when no input of the n rows is NaN, n calls of next
    // (result i into out[i]) and true; otherwise false, state untouched.
    bool next_run(const double* x, double* out, std::uint64_t n);
    // The same over rows known to hold no NaN.
    void run_clean(const double* x, double* out, std::uint64_t n);

    RingBuffer window;
    std::uint64_t period;
    ExtremeBlocks<E, false> extreme;
};

extern template struct WindowExtreme<Extreme::Highest>;
extern template struct WindowExtreme<Extreme::Lowest>;

using Max = WindowExtreme<Extreme::Highest>;
using Min = WindowExtreme<Extreme::Lowest>;

// Absolute bar index (0 = first bar given) of the window's largest (Maxindex)
// or smallest (Minindex) value; ties go to the oldest position.
template <Extreme E>
struct WindowExtremeIndex {
    explicit WindowExtremeIndex(std::uint64_t period) : window(period), period(period), extreme(period) {}
    double next(double value) {
        const bool full = rolling_detail::slide(window, period, value);
        extreme.update(window, value);
        bar_count += 1;
        if (!full) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(bar_count + extreme.best_position(window) - period);
    }
    // Block step, as WindowExtreme's.
    bool next_run(const double* x, double* out, std::uint64_t n);

    RingBuffer window;
    std::uint64_t period;
    std::uint64_t bar_count = 0;
    ExtremeBlocks<E, true> extreme;
};

extern template struct WindowExtremeIndex<Extreme::Highest>;
extern template struct WindowExtremeIndex<Extreme::Lowest>;

using Maxindex = WindowExtremeIndex<Extreme::Highest>;
using Minindex = WindowExtremeIndex<Extreme::Lowest>;

// Running sum of the last `period` inputs (never recomputed).
struct Sum {
    explicit Sum(std::uint64_t period) : window(period), period(period) {}
    double next(double value);
    // Block step: what n calls of next give (result i into out[i]) and true
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* x, double* out, std::uint64_t n);

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
};

// (max + min) / 2 of one input (Midpoint) or of highs and lows (Midprice).
struct Midpoint {
    explicit Midpoint(std::uint64_t period) : max(period), min(period), period(period) {}
    double next(double x);
    // Block step, as Max's.
    bool next_run(const double* x, double* out, std::uint64_t n);

    Max max;
    Min min;
    std::uint64_t period;
};

struct Midprice {
    explicit Midprice(std::uint64_t period) : max(period), min(period), period(period) {}
    double next(double high, double low);
    // Block step, as Max's.
    bool next_run(const double* high, const double* low, double* out, std::uint64_t n);

    Max max;
    Min min;
    std::uint64_t period;
};


}  // namespace trelvan
