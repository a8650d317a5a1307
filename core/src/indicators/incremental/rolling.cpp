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

template <Extreme E>
bool WindowExtreme<E>::next_run(const double* x, double* out, std::uint64_t n) {
    if (has_nan(x, n)) return false;
    run_clean(x, out, n);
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

// Both extremes over chunks of the block (mid_run).
bool Midpoint::next_run(const double* x, double* out, std::uint64_t n) {
    if (has_nan(x, n)) return false;
    mid_run(max, min, x, x, out, n);
    return true;
}

double Midprice::next(double high, double low) {
    const double a = max.next(high);
    const double b = min.next(low);
    return mid_of(a, b);
}

bool Midprice::next_run(const double* high, const double* low, double* out, std::uint64_t n) {
    if (has_nan_in(n, high, low)) return false;
    mid_run(max, min, high, low, out, n);
    return true;
}

}  // namespace trelvan
