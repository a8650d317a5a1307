// The extremes of the sliding windows over a block of entries without NaN,
// as the tracked extreme (tail_list.hpp) gives them: the highest or lowest
// value of each window, ties going to the later entry, with its position.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

namespace tracked_extreme_blocks_detail {

template <bool Upper>
TRELVAN_INLINE bool beyond(double earlier, double later) {
    if constexpr (Upper) return earlier > later;
    else return earlier < later;
}
// Of an earlier and a later value (neither NaN), the one the tracking keeps:
// the later unless the earlier is beyond it. Written in the form of the
// processor's maximum and minimum instructions.
template <bool Upper>
TRELVAN_INLINE double kept(double earlier, double later) {
    return beyond<Upper>(earlier, later) ? earlier : later;
}

// Two lanes of the processor's vector registers (the same IEEE operations
// lane by lane; a comparison gives all ones in a lane where it holds).
using F64x2 = double __attribute__((vector_size(16)));
using U64x2 = std::uint64_t __attribute__((vector_size(16)));

TRELVAN_INLINE U64x2 select(U64x2 m, U64x2 a, U64x2 b) { return (a & m) | (b & ~m); }

// The highest of the highs and the lowest of the lows in the two lanes of one
// vector: the lows negated (negation is exact and turns <= into >= and < into
// >), so that both lanes track a highest.
TRELVAN_INLINE F64x2 pair_of(double high, double low) { return F64x2{high, -low}; }

// The suffix extremes of a segment of w entries (w >= 1, no NaN) whose pairs
// are get(t) for t = 0 .. w - 1, the last at position `last`: scanned from
// the last back, an earlier entry taking a lane only when strictly beyond it.
// suffix[t] (and suffix_at[t] when `Positions`) for every t; returns
// suffix_at[0].
template <bool Positions, class Get>
TRELVAN_INLINE U64x2 fill_pair_suffixes(Get&& get, std::uint64_t w, std::uint64_t last, F64x2* suffix,
                                        U64x2* suffix_at) {
    F64x2 r = get(w - 1);
    U64x2 at = {last, last};
    suffix[w - 1] = r;
    if constexpr (Positions) suffix_at[w - 1] = at;
    const std::uint64_t seg = last - (w - 1);
    for (std::uint64_t t = w - 1; t-- > 0;) {
        const F64x2 v = get(t);
        if constexpr (Positions) {
            const U64x2 take = reinterpret_cast<U64x2>(v > r);
            at = select(take, U64x2{seg + t, seg + t}, at);
        }
        r = v > r ? v : r;  // the maximum instruction's form: v where it is beyond, else r
        suffix[t] = r;
        if constexpr (Positions) suffix_at[t] = at;
    }
    return at;
}

// Entry v at position j joins the running extremes `pre` (and their
// positions) of a segment: it takes a lane unless that lane's extreme so far
// is beyond it (neither is NaN).
template <bool Positions>
TRELVAN_INLINE void join_prefix(F64x2 v, std::uint64_t j, F64x2& pre, U64x2& pre_at) {
    if constexpr (Positions) {
        const U64x2 take = reinterpret_cast<U64x2>(v >= pre);
        pre_at = select(take, U64x2{j, j}, pre_at);
    }
    pre = pre > v ? pre : v;  // v where it takes the lane, else pre
}

// Scratch arrays, kept per thread (a few windows long).
struct Scratch {
    std::vector<double> head;
    std::vector<double> head_low;
    std::vector<double> suffix;
    std::vector<F64x2> pair_suffix;
    std::vector<U64x2> pair_suffix_at;
};
inline Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

}  // namespace tracked_extreme_blocks_detail

// The windows s[j - w + 1 .. j] for j = first_end .. end - 1 (first_end >=
// w - 1, w >= 1, no NaN in s): emit(j, extreme) in order of j. The array is
// cut into segments of w entries whose last entries are window ends; a
// window is the tail of one segment (suffix extremes, scanned backwards) and
// the head of the next (a running extreme), the later part winning a tie.
// `suffix` holds w entries.
template <bool Upper, class Emit>
TRELVAN_INLINE void each_window_extreme(const double* s, std::uint64_t first_end, std::uint64_t end, std::uint64_t w,
                                        double* suffix, Emit&& emit) {
    using namespace tracked_extreme_blocks_detail;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kStart = Upper ? -kInf : kInf;
    for (std::uint64_t seg = first_end + 1 - w; seg + w - 1 < end; seg += w) {
        double r = s[seg + w - 1];
        suffix[w - 1] = r;
        for (std::uint64_t t = w - 1; t-- > 0;) {
            r = kept<Upper>(s[seg + t], r);
            suffix[t] = r;
        }
        emit(seg + w - 1, r);
        // The windows ending inside the next segment, before its last entry.
        const std::uint64_t next = seg + w;
        const std::uint64_t stop = next + w - 1 < end ? next + w - 1 : end;
        double pre = kStart;
        for (std::uint64_t j = next; j < stop; ++j) {
            pre = kept<Upper>(pre, s[j]);
            emit(j, kept<Upper>(suffix[j - next + 1], pre));
        }
    }
}

// The windows of w entries (w >= 1) ending at the entries from .. to - 1 of
// a block b[] that follows the e entries of `list`, the first w - 1 of
// them reaching back into the list (no NaN in what they cover):
// emit(j, extreme) for j = from .. to - 1, in order. Called over
// consecutive ranges whose `from` past the first w - 1 entries are w - 1
// plus multiples of w, the ranges together do the work of one call.
template <bool Upper, class Emit>
TRELVAN_INLINE void block_window_extremes(const TailList& list, const double* b, std::uint64_t from,
                                          std::uint64_t to, std::uint64_t w, Emit&& emit) {
    using namespace tracked_extreme_blocks_detail;
    Scratch& sc = scratch();
    if (sc.suffix.size() < w) sc.suffix.resize(w);
    const std::uint64_t reach = w - 1;
    if (from < reach) {
        // The first windows run over the list's last w - 1 entries and the
        // block's first ones, copied together.
        const std::uint64_t head = reach < to ? reach : to;
        const std::uint64_t e = list.size();
        if (sc.head.size() < reach + head) sc.head.resize(reach + head);
        double* h = sc.head.data();
        for (std::uint64_t t = 0; t < reach; ++t) h[t] = list.at(e - reach + t);
        for (std::uint64_t t = 0; t < head; ++t) h[reach + t] = b[t];
        each_window_extreme<Upper>(h, reach + from, reach + head, w, sc.suffix.data(),
                                   [&](std::uint64_t j, double v) TRELVAN_INLINE_LAMBDA { emit(j - reach, v); });
        from = head;
    }
    if (to > from) each_window_extreme<Upper>(b, from, to, w, sc.suffix.data(), emit);
}

// The positions of the highest of hi[] and the lowest of lo[] over the
// windows of w entries ending at j = first_end .. end - 1, as
// each_window_extreme gives them, both sides in the two lanes of one vector:
// emit(j, {highest's position, lowest's position}). The lowest is tracked as
// the highest of the negated values (negation is exact and turns <= into >=
// and < into >).
template <class Emit>
TRELVAN_INLINE void each_window_extreme_pair(const double* hi, const double* lo, std::uint64_t first_end,
                                             std::uint64_t end, std::uint64_t w,
                                             tracked_extreme_blocks_detail::F64x2* suffix,
                                             tracked_extreme_blocks_detail::U64x2* suffix_at, Emit&& emit) {
    using namespace tracked_extreme_blocks_detail;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (std::uint64_t seg = first_end + 1 - w; seg + w - 1 < end; seg += w) {
        std::uint64_t last = seg + w - 1;
        const U64x2 at = fill_pair_suffixes<true>(
            [&](std::uint64_t t) TRELVAN_INLINE_LAMBDA { return pair_of(hi[seg + t], lo[seg + t]); }, w, last, suffix,
            suffix_at);
        emit(last, at);
        // The windows ending inside the next segment, before its last entry.
        const std::uint64_t next = seg + w;
        const std::uint64_t stop = next + w - 1 < end ? next + w - 1 : end;
        F64x2 pre = {-kInf, -kInf};
        U64x2 pre_at = {next, next};
        for (std::uint64_t j = next; j < stop; ++j) {
            join_prefix<true>(pair_of(hi[j], lo[j]), j, pre, pre_at);
            const std::uint64_t k = j - seg - w + 1;  // the window's offset in this segment
            const U64x2 later = reinterpret_cast<U64x2>(pre >= suffix[k]);
            emit(j, select(later, pre_at, suffix_at[k]));
        }
    }
}

// The positions of the highest and the lowest over the windows of w
// entries (w >= 1) ending at the entries from .. to - 1 of the blocks hi[]
// and lo[] that follow the e entries of `highs` and `lows` (no NaN in what
// they cover): emit(j, {highest's absolute position, lowest's}) (two lanes
// of a U64x2) for j = from .. to - 1, in order; ranges as for
// block_window_extremes.
template <class Emit>
TRELVAN_INLINE void block_window_extreme_positions(const TailList& highs, const TailList& lows, const double* hi,
                                                   const double* lo, std::uint64_t from, std::uint64_t to,
                                                   std::uint64_t w, Emit&& emit) {
    using namespace tracked_extreme_blocks_detail;
    Scratch& sc = scratch();
    if (sc.pair_suffix.size() < w) {
        sc.pair_suffix.resize(w);
        sc.pair_suffix_at.resize(w);
    }
    const std::uint64_t e = highs.size();
    const std::uint64_t reach = w - 1;
    if (from < reach) {
        const std::uint64_t head = reach < to ? reach : to;
        if (sc.head.size() < reach + head) sc.head.resize(reach + head);
        if (sc.head_low.size() < reach + head) sc.head_low.resize(reach + head);
        double* h = sc.head.data();
        double* l = sc.head_low.data();
        for (std::uint64_t t = 0; t < reach; ++t) {
            h[t] = highs.at(e - reach + t);
            l[t] = lows.at(e - reach + t);
        }
        for (std::uint64_t t = 0; t < head; ++t) {
            h[reach + t] = hi[t];
            l[reach + t] = lo[t];
        }
        each_window_extreme_pair(h, l, reach + from, reach + head, w, sc.pair_suffix.data(), sc.pair_suffix_at.data(),
                                 [&](std::uint64_t j, U64x2 at) TRELVAN_INLINE_LAMBDA {
                                     emit(j - reach, at + (e - reach));
                                 });
        from = head;
    }
    if (to > from) {
        each_window_extreme_pair(hi, lo, from, to, w, sc.pair_suffix.data(), sc.pair_suffix_at.data(),
                                 [&](std::uint64_t j, U64x2 at) TRELVAN_INLINE_LAMBDA { emit(j, at + e); });
    }
}

// The rows 0 .. k - 1 of a block whose windows hold w entries, in chunks of
// whole segments (about 4096 rows): chunk(a, b) takes rows a .. b - 1, then
// rows_clean(a, b) checks them for NaN while they are still in the cache
// (false ends the walk, which then returns false). chunk(a, b) must thus
// be harmless on rows holding a NaN (it only writes outputs and scratch);
// the state is meant to change only after the walk.
template <class Clean, class Chunk>
TRELVAN_INLINE bool each_clean_chunk(std::uint64_t k, std::uint64_t w, Clean&& rows_clean, Chunk&& chunk) {
    constexpr std::uint64_t kRows = 4096;
    const std::uint64_t step = w * ((kRows + w - 1) / w);
    std::uint64_t a = 0;
    std::uint64_t b = (w - 1) + step;
    while (a < k) {
        if (b > k) b = k;
        chunk(a, b);
        if (!rows_clean(a, b)) return false;
        a = b;
        b = a + step;
    }
    return true;
}

// The per-bar form of the pair above, for an owner stepped one bar at a time
// over full windows of w entries (w >= 1) without NaN: the highest of its
// highs and the lowest of its lows, both in the lanes of one vector. The
// entries are cut into segments of w (blocks); a window is the suffix of the
// previous block from the new entry's offset on and the running extreme of
// the current block, so a step is a few vector operations and, once in w
// steps, the suffixes of the block it completes. The window itself is kept
// in `ring`, slot k holding the k-th entry of every block (the window's
// oldest entry thus in slot `at`). `Positions`: whether the extremes'
// positions are kept (Aroon reads them, Willr only the values).
//
// While it is live, the owner's lists hold none of their positions (they
// are released at `start`; the owner counts each step with `push_unkept`,
// and their count is the position of the next entry)
// and its tracked extremes are left as they were at `start`: `finish` gives
// them the window and the state the literal tracking has over it.
template <bool Positions>
struct SteadyExtremePair {
    using F64x2 = tracked_extreme_blocks_detail::F64x2;
    using U64x2 = tracked_extreme_blocks_detail::U64x2;

    // Starts on the windows of the last w entries of both lists (of one
    // length, at least w, holding those entries, none of them NaN), which
    // are then released.
    void start(TailList& highs, TailList& lows, std::uint64_t window) {
        const std::uint64_t e = highs.size();
        if (window == 0 || e < window || lows.size() != e) throw std::out_of_range("list position out of range");
        start_with(window, e - 1, [&](std::uint64_t k) {
            const std::uint64_t i = e - window + k;
            return tracked_extreme_blocks_detail::pair_of(highs.at(i), lows.at(i));
        });
        highs.release_all();
        lows.release_all();
    }
    // Starts on a window of w entries (w >= 1) whose pairs, none of them NaN,
    // are get(k) for k = 0 (the oldest) .. w - 1, the newest at position
    // `last`.
    template <class Get>
    void start_with(std::uint64_t window, std::uint64_t last, Get&& get) {
        w = window;
        ring.resize(w);
        suffix.resize(w);
        if constexpr (Positions) suffix_at.resize(w);
        for (std::uint64_t k = 0; k < w; ++k) ring[k] = get(k);
        fill(last);
        best = suffix[0];
        if constexpr (Positions) best_at = suffix_at[0];
        live = true;
    }

    // Entries high and low (no NaN) join at position j (the lists' count
    // before the owner counts them), the entries w positions back leave.
    TRELVAN_INLINE void step(double high, double low, std::uint64_t j) {
        using namespace tracked_extreme_blocks_detail;
        const F64x2 v = pair_of(high, low);
        const std::uint64_t a = at;
        F64x2 p = pre;
        U64x2 pa = pre_at;
        ring[a] = v;
        join_prefix<Positions>(v, j, p, pa);
        pre = p;
        if constexpr (Positions) pre_at = pa;
        if (a + 1 < w) {
            // The new entry's window: the previous block from offset a + 1
            // on, then the current block.
            const F64x2 s = suffix[a + 1];
            if constexpr (Positions) best_at = select(reinterpret_cast<U64x2>(p >= s), pa, suffix_at[a + 1]);
            best = s > p ? s : p;  // the current block's unless the earlier part is beyond
            at = a + 1;
            return;
        }
        complete(j);
    }

    double highest() const noexcept { return best[0]; }
    double lowest() const noexcept { return -best[1]; }

    // Gives the lists the window, their last w positions, and the tracked
    // extremes their state over it, made afresh as `rebuild` makes it; the
    // pair is no longer live.
    void finish(TailList& highs, TailList& lows, TrackedExtreme<true>& highest, TrackedExtreme<false>& lowest) {
        if (!live) return;
        const std::uint64_t first = highs.size() - w;
        const F64x2* r = ring.data();
        // The oldest entry of the window is in the slot of the current
        // block's count.
        auto slot = [&](std::uint64_t k) { return at + k < w ? at + k : at + k - w; };
        highs.hold(first, w, [&](std::uint64_t k) { return r[slot(k)][0]; });
        lows.hold(first, w, [&](std::uint64_t k) { return -r[slot(k)][1]; });
        highest.rebuild(highs.items.data(), first, w);
        lowest.rebuild(lows.items.data(), first, w);
        live = false;
    }

    bool live = false;
    std::uint64_t w = 1;
    std::uint64_t at = 0;  // entries of the current block so far
    F64x2 pre = {};        // the current block's running extremes (-infinity before its first entry)
    U64x2 pre_at = {};
    F64x2 best = {};  // the window's extremes
    U64x2 best_at = {};
    std::vector<F64x2> ring;
    std::vector<F64x2> suffix;  // the previous block's suffix extremes
    std::vector<U64x2> suffix_at;

private:
    // The block of `ring` is complete, its last entry at position `last`:
    // its suffixes, and a new block begins.
    void fill(std::uint64_t last) {
        const F64x2* r = ring.data();
        tracked_extreme_blocks_detail::fill_pair_suffixes<Positions>(
            [r](std::uint64_t t) TRELVAN_INLINE_LAMBDA { return r[t]; }, w, last, suffix.data(),
            Positions ? suffix_at.data() : nullptr);
        constexpr double kInf = std::numeric_limits<double>::infinity();
        pre = F64x2{-kInf, -kInf};
        at = 0;
    }
    // The entry just taken, at position last, completes the block, which
    // is then the whole window.
    [[gnu::noinline]] void complete(std::uint64_t last) {
        best = pre;
        if constexpr (Positions) best_at = pre_at;
        fill(last);
    }
};

// The highest of the highs and the lowest of the lows of the last w entries
// of a stream (w fixed, 0 allowed), as the scan of a front window gives them:
// from a start value, over the entries from the newest back, a value taking
// the place of the running extreme only when strictly beyond it (so that of
// equal values, +0 and -0 alike, the newest is kept) and NaN passed over.
//
// A NaN high enters as -infinity and a NaN low as +infinity, which the scan
// would never take either: its running extreme starts at the start value and
// only moves outwards, and an infinity on the inner side is never strictly
// beyond it. The result is then the extreme of the entries when it is
// strictly beyond the start, else the start. While fewer than w entries have
// been taken the window is all of them, and their running extremes (the
// later of equal values) are all that is kept; the w-th entry starts the
// per-bar block step (SteadyExtremePair, ties going to the later entry as
// here) on the window, read once from the owner, which holds it anyway. So a
// bar costs a few vector operations whatever w is, and storage is taken only
// once w entries have come, never reserved by w alone.
struct SlidingExtremePair {
    using F64x2 = tracked_extreme_blocks_detail::F64x2;

    explicit SlidingExtremePair(std::uint64_t window) : w(window) {}

    // The next entry. window(k) gives the k-th oldest (high, low) of the last
    // w entries, this one included (k = 0 .. w - 1), as a std::pair; it is
    // called only on the step that completes the first w entries.
    template <class Window>
    TRELVAN_INLINE void take(double high, double low, Window&& window) {
        const double h = high == high ? high : -kInf;
        const double l = low == low ? low : kInf;
        if (steady.live) [[likely]] {
            steady.step(h, l, taken++);
            return;
        }
        if (w == 0) return;
        const F64x2 v = tracked_extreme_blocks_detail::pair_of(h, l);
        running = running > v ? running : v;  // the later unless the earlier is beyond
        // From the w-th entry on (again on the next one should the start
        // have failed for want of storage: the owner's window then holds the
        // last w entries as well).
        if (++taken >= w) start(window);
    }
    // The scan's results over the last w entries, from -start and +start.
    double highest(double start) const noexcept {
        const double v = steady.live ? steady.highest() : running[0];
        return v > start ? v : start;
    }
    double lowest(double start) const noexcept {
        const double v = steady.live ? steady.lowest() : -running[1];
        return v < start ? v : start;
    }

    std::uint64_t w;
    std::uint64_t taken = 0;
    F64x2 running = {-kInf, -kInf};  // the extremes while filling (lows negated)
    SteadyExtremePair<false> steady;

private:
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    template <class Window>
    [[gnu::noinline]] void start(Window& window) {
        steady.start_with(w, taken - 1, [&](std::uint64_t k) {
            const auto [h, l] = window(k);
            return tracked_extreme_blocks_detail::pair_of(h == h ? h : -kInf, l == l ? l : kInf);
        });
    }
};

}  // namespace trelvan
