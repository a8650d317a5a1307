#include "core/src/indicators/incremental/rolling.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kTwo52Bits = 0x4330000000000000u;  // the bits of 2^52
constexpr double kTwo52 = 4503599627370496.0;

// The mid-value of a bar from the window's extremes.
TRELVAN_INLINE double mid_of(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return (a + b) * 0.5;
}

// Both extremes over chunks of a NaN-free block (highest of `high`, lowest
// of `low`), the lowest through a local array, then their mid-values.
template <class MaxState, class MinState>
void mid_run(MaxState& max, MinState& min, const double* high, const double* low, double* out, std::uint64_t n) {
    double lows[kStageChunk];
    for (std::uint64_t c = 0; c < n; c += kStageChunk) {
        const std::uint64_t m = n - c < kStageChunk ? n - c : kStageChunk;
        max.run_clean(high + c, out + c, m);
        min.run_clean(low + c, lows, m);
        for (std::uint64_t j = 0; j < m; ++j) out[c + j] = mid_of(out[c + j], lows[j]);
    }
}

// The block step of a full value-only window that reads its block once: the
// rows run through the block extremes with the window slid only at the end,
// a NaN noted in the loop that steps them. A block with a NaN is answered by
// putting back what the rows changed (`Kept`): the block's running and
// window extremes and its position in the block, and, when a block was
// completed on the way, the previous block's suffixes that are still to be
// read (those of its tails from the position on), filled again from the
// window, which still holds those tails.
template <Extreme E>
struct FullWindowRun {
    explicit FullWindowRun(WindowExtreme<E>& s)
        : s(s), at(s.extreme.at), pre_val(s.extreme.pre_val), best_val(s.extreme.best_val) {}

    // Rows x[c .. c + m) of the block x, whose rows before c went through
    // this run: emit(j, extreme) after row c + j. The window before row c is
    // the newest `block` values of the window followed by x[0 .. c).
    template <class Emit>
    TRELVAN_INLINE void rows(const double* x, std::uint64_t c, std::uint64_t m, Emit&& emit) {
        const std::uint64_t b = s.extreme.block;
        const RingBuffer& w = s.window;
        s.extreme.run_full(
            x + c, m, w.head() + c, [&w, x, c, b](std::uint64_t k) { return k + c < b ? w.at(k + c) : x[k + c - b]; },
            [&emit](std::uint64_t j, double v, std::uint64_t) TRELVAN_INLINE_LAMBDA { emit(j, v); });
    }

    // The n rows of the block x taken: the window slides.
    void take(const double* x, std::uint64_t n) { slide_window(s.window, x, n, n); }

    // The n rows given back: the state as before them.
    void give_back(std::uint64_t n) {
        ExtremeBlocks<E, false>& eb = s.extreme;
        const bool completed = n >= eb.block - at;
        eb.at = at;
        eb.pre_val = pre_val;
        eb.best_val = best_val;
        if (completed) {
            // Tail i of the previous block is window value i - at.
            const RingBuffer& w = s.window;
            const std::uint64_t a = at;
            eb.fill_suffixes([&w, a](std::uint64_t i) { return w.at(i - a); }, w.head() - 1 - a, a);
        }
    }

    WindowExtreme<E>& s;
    std::uint64_t at;
    double pre_val;
    double best_val;
};

// mid_run over full windows, the block read once: the chunks run through
// both FullWindowRuns, the highest's noting the inputs as it steps them
// (the highs; beside them the lows when `Lows`, that is unless they are the
// highs); a block with a NaN is given back on both sides.
template <bool Lows>
bool mid_full_run(Max& max, Min& min, const double* high, const double* low, double* out, std::uint64_t n) {
    FullWindowRun<Extreme::Highest> hi(max);
    FullWindowRun<Extreme::Lowest> lo(min);
    NanMark nan;
    double lows[kStageChunk];
    for (std::uint64_t c = 0; c < n; c += kStageChunk) {
        const std::uint64_t m = n - c < kStageChunk ? n - c : kStageChunk;
        const double* h = high + c;
        const double* l = low + c;
        double* o = out + c;
        hi.rows(high, c, m, [&nan, h, l, o](std::uint64_t j, double v) TRELVAN_INLINE_LAMBDA {
            if constexpr (Lows) nan.note(h[j], l[j]);
            else nan.note(h[j]);
            o[j] = v;
        });
        lo.rows(low, c, m, [&lows](std::uint64_t j, double v) TRELVAN_INLINE_LAMBDA { lows[j] = v; });
        for (std::uint64_t j = 0; j < m; ++j) o[j] = mid_of(o[j], lows[j]);
    }
    if (nan.seen()) {
        hi.give_back(n);
        lo.give_back(n);
        return false;
    }
    hi.take(high, n);
    lo.take(low, n);
    return true;
}

// The largest window whose block suffixes a block step copies to take back
// a block with a NaN (4 KiB of stack).
constexpr std::uint64_t kCopiedSuffixes = 256;

// The values a sliding window keeps: its period, one for period 0.
inline std::uint64_t kept_values(std::uint64_t period) { return period == 0 ? 1 : period; }
}  // namespace

double Sum::next(double value) {
    if (window.len() >= period && window.len() != 0) {
        sum -= window.replace_oldest(value);
    } else {
        window.push(value);
    }
    sum += value;
    if (window.len() < period) return kNaN;
    return sum;
}

// A NaN input stays in the running sum for good, so the block is read once
// and scanned only when the sum it leaves is NaN (an infinity leaving the
// window also makes it NaN). The rows that fill the window go through next
// after a scan of the block.
bool Sum::next_run(const double* x, double* out, std::uint64_t n) {
    const std::uint64_t keep = kept_values(period);
    std::uint64_t i = 0;
    bool scanned = false;
    if (window.len() < keep) {
        if (has_nan(x, n)) return false;
        scanned = true;
        for (; i < n && window.len() < keep; ++i) out[i] = next(x[i]);
        if (i == n) return true;
    }
    // The window is full: row j's leaving value is window value j for
    // j < keep, x[j - keep] after that.
    const double* in = x + i;
    double* o = out + i;
    const std::uint64_t m = n - i;
    const std::uint64_t near = m < keep ? m : keep;
    double s = sum;
    std::uint64_t j = 0;
    for (; j < near; ++j) {
        s = s - window.at(j);
        s = s + in[j];
        o[j] = s;
    }
    for (; j < m; ++j) {
        s = s - in[j - keep];
        s = s + in[j];
        o[j] = s;
    }
    if (!scanned && s != s && has_nan(in, m)) return false;
    sum = s;
    slide_window(window, in, m, m);
    return true;
}

// A block that fills the window is scanned for NaN first; the block of a
// full window is read once (FullWindowRun).
template <Extreme E>
bool WindowExtreme<E>::next_run(const double* x, double* out, std::uint64_t n) {
    if (window.len() < extreme.block) {
        if (has_nan(x, n)) return false;
        run_clean(x, out, n);
        return true;
    }
    FullWindowRun<E> run(*this);
    NanMark nan;
    run.rows(x, 0, n, [&nan, x, out](std::uint64_t j, double v) TRELVAN_INLINE_LAMBDA {
        nan.note(x[j]);
        out[j] = v;
    });
    if (nan.seen()) {
        run.give_back(n);
        return false;
    }
    run.take(x, n);
    return true;
}

template <Extreme E>
void WindowExtreme<E>::run_clean(const double* x, double* out, std::uint64_t n) {
    std::uint64_t i = 0;
    for (; i < n && window.len() < extreme.block; ++i) out[i] = next(x[i]);
    if (i == n) return;
    const double* in = x + i;
    double* o = out + i;
    const std::uint64_t m = n - i;
    extreme.run_full(
        in, m, window.head(), [this](std::uint64_t k) { return window.at(k); },
        [o](std::uint64_t j, double v, std::uint64_t) TRELVAN_INLINE_LAMBDA { o[j] = v; });
    slide_window(window, in, m, m);
}

template struct WindowExtreme<Extreme::Highest>;
template struct WindowExtreme<Extreme::Lowest>;

// The block of a full window whose previous block's suffixes are small
// enough to copy is read once: a NaN is noted in the loop that steps it and
// answered at the end by putting back the block extremes as they were (the
// window and the bar count change only after that). A block that fills the
// window, or one with larger suffixes, is scanned for NaN first.
template <Extreme E>
bool WindowExtremeIndex<E>::next_run(const double* x, double* out, std::uint64_t n) {
    const std::uint64_t keep = extreme.block;
    const bool fused = window.len() >= keep && keep <= kCopiedSuffixes && keep * 16 <= n;
    if (!fused && has_nan(x, n)) return false;
    std::uint64_t i = 0;
    for (; i < n && window.len() < keep; ++i) out[i] = next(x[i]);
    if (i == n) return true;
    const double* in = x + i;
    double* o = out + i;
    const std::uint64_t m = n - i;
    // The block extremes as they were, for a refusal.
    const std::uint64_t at0 = extreme.at, pre_pos0 = extreme.pre_pos, best_pos0 = extreme.best_pos;
    const double pre_val0 = extreme.pre_val, best_val0 = extreme.best_val;
    double suf_val[kCopiedSuffixes];
    std::uint64_t suf_pos[kCopiedSuffixes];
    const std::uint64_t copied = fused ? extreme.suf_val.size() : 0;
    for (std::uint64_t k = 0; k < copied; ++k) {
        suf_val[k] = extreme.suf_val[k];
        suf_pos[k] = extreme.suf_pos[k];
    }
    // After row j the window's oldest value is at head + j + 1 - keep and
    // bar_count + j + 1 bars have been seen: the index of the extreme at
    // absolute position `at` is at + shift, that of a window without one
    // bar_count + j + 1 - period. Indices below 2^52 (every one when the bar
    // count stays below it) are converted as the low bits of 2^52 + index,
    // less 2^52: exact, as the conversion is, without its sign test.
    const std::uint64_t none = ExtremeBlocks<E, true>::kNone;
    const std::uint64_t head = window.head();
    const std::uint64_t bars = bar_count;
    const std::uint64_t p = period;
    const std::uint64_t shift = bars - head + keep - p;
    auto run = [&]<bool Below52>() TRELVAN_INLINE_LAMBDA {
        NanMark nan;
        extreme.run_full(in, m, head, [this](std::uint64_t k) { return window.at(k); },
                         [&nan, in, o, bars, p, shift, none](std::uint64_t j, double, std::uint64_t at)
                             TRELVAN_INLINE_LAMBDA {
                                 nan.note(in[j]);
                                 const std::uint64_t index = at == none ? bars + j + 1 - p : at + shift;
                                 o[j] = Below52 ? std::bit_cast<double>(index | kTwo52Bits) - kTwo52
                                                : static_cast<double>(index);
                             });
        return nan.seen();
    };
    const bool nan = bars + m < (std::uint64_t{1} << 52) ? run.template operator()<true>()
                                                          : run.template operator()<false>();
    if (fused && nan) {
        extreme.at = at0;
        extreme.pre_val = pre_val0;
        extreme.pre_pos = pre_pos0;
        extreme.best_val = best_val0;
        extreme.best_pos = best_pos0;
        extreme.suf_val.resize(copied);
        extreme.suf_pos.resize(copied);
        for (std::uint64_t k = 0; k < copied; ++k) {
            extreme.suf_val[k] = suf_val[k];
            extreme.suf_pos[k] = suf_pos[k];
        }
        return false;
    }
    slide_window(window, in, m, m);
    bar_count += m;
    return true;
}

template struct WindowExtremeIndex<Extreme::Highest>;
template struct WindowExtremeIndex<Extreme::Lowest>;

double Midpoint::next(double x) {
    const double a = max.next(x);
    const double b = min.next(x);
    return mid_of(a, b);
}

// Both extremes over chunks of the block (mid_run); the block of full
// windows is read once (mid_full_run).
bool Midpoint::next_run(const double* x, double* out, std::uint64_t n) {
    if (max.window.len() < max.extreme.block) {
        if (has_nan(x, n)) return false;
        mid_run(max, min, x, x, out, n);
        return true;
    }
    return mid_full_run<false>(max, min, x, x, out, n);
}

double Midprice::next(double high, double low) {
    const double a = max.next(high);
    const double b = min.next(low);
    return mid_of(a, b);
}

bool Midprice::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    if (max.window.len() < max.extreme.block) {
        if (has_nan_in(n, high, low)) return false;
        mid_run(max, min, high, low, out, n);
        return true;
    }
    return mid_full_run<true>(max, min, high, low, out, n);
}

}  // namespace trelvan
