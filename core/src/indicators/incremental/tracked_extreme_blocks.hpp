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
    auto load = [&](std::uint64_t t) TRELVAN_INLINE_LAMBDA { return F64x2{hi[t], -lo[t]}; };
    for (std::uint64_t seg = first_end + 1 - w; seg + w - 1 < end; seg += w) {
        std::uint64_t last = seg + w - 1;
        F64x2 r = load(last);
        U64x2 at = {last, last};
        suffix[w - 1] = r;
        suffix_at[w - 1] = at;
        for (std::uint64_t t = w - 1; t-- > 0;) {
            const F64x2 v = load(seg + t);
            const U64x2 take = reinterpret_cast<U64x2>(v > r);
            r = v > r ? v : r;  // the maximum instruction's form: v where `take`, else r
            at = select(take, U64x2{seg + t, seg + t}, at);
            suffix[t] = r;
            suffix_at[t] = at;
        }
        emit(last, at);
        // The windows ending inside the next segment, before its last entry.
        const std::uint64_t next = seg + w;
        const std::uint64_t stop = next + w - 1 < end ? next + w - 1 : end;
        F64x2 pre = {-kInf, -kInf};
        U64x2 pre_at = {next, next};
        for (std::uint64_t j = next; j < stop; ++j) {
            const F64x2 v = load(j);
            const U64x2 take = reinterpret_cast<U64x2>(v >= pre);
            pre = pre > v ? pre : v;  // v where `take` (neither is NaN), else pre
            pre_at = select(take, U64x2{j, j}, pre_at);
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

}  // namespace trelvan
