// Stochastic oscillators: slow, fast and the stochastic RSI.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "core/src/indicators/incremental/ma_state.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/tail_list.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct StochRange {
    double highest;
    double lowest;
    double range;  // highest - lowest
};

// High/low window of the last `fastk_period` bars. Yields nothing until it
// holds fastk_period bars; NaN values never become the highest or lowest.
// The extremes are those of a scan of the window from the oldest bar that
// takes a value only when strictly beyond the best so far, starting at
// -/+infinity (so the oldest of equal values stays, and a window without a
// number gives -/+infinity). A short window (at most kScanBars bars) is
// scanned so; a longer one keeps them by block extremes in constant time per
// bar (the blocks are not used for a short one).
struct StochWindow {
    static constexpr std::uint64_t kScanBars = 16;
    static constexpr std::uint64_t kRunBars = 256;

    explicit StochWindow(std::uint64_t fastk_period);
    std::optional<StochRange> next(double high, double low) {
        StochRange r;
        if (!step(high, low, r)) return std::nullopt;
        return r;
    }
    bool short_window() const noexcept { return fastk_period <= kScanBars; }
    // The same step compiled into its caller: false during the warm-up,
    // else true with the range in `out`.
    TRELVAN_INLINE bool step(double high, double low, StochRange& out) {
        // Period 0 keeps the newest bar alone (a window of one, as the blocks).
        if (highs.len() >= fastk_period && highs.len() != 0) {
            highs.replace_oldest(high);
            lows.replace_oldest(low);
        } else {
            highs.push(high);
            lows.push(low);
        }
        double h;
        double l;
        if (short_window()) {
            if (highs.len() < fastk_period) return false;
            h = rolling_detail::start_value<Extreme::Highest>();
            l = rolling_detail::start_value<Extreme::Lowest>();
            for (std::uint64_t q = 0; q < highs.len(); ++q) {
                const double hq = highs.at(q);
                const double lq = lows.at(q);
                h = rolling_detail::better<Extreme::Highest>(hq, h) ? hq : h;
                l = rolling_detail::better<Extreme::Lowest>(lq, l) ? lq : l;
            }
        } else {
            highest.update(highs, high);
            lowest.update(lows, low);
            if (highs.len() < fastk_period) return false;
            h = highest.best_value();
            l = lowest.best_value();
        }
        out = StochRange{h, l, h - l};
        return true;
    }
    // The block form of `step` for a short window over n bars: the extremes
    // of bar j into highest_out[j] and lowest_out[j], the window left as n
    // steps leave it. Returns the first bar that yields (n when none does);
    // the bars before it are in the warm-up.
    std::uint64_t run(const double* high, const double* low, std::uint64_t n, double* highest_out, double* lowest_out);

    RingBuffer highs;
    RingBuffer lows;
    std::uint64_t fastk_period;
    ExtremeBlocks<Extreme::Highest, false> highest;
    ExtremeBlocks<Extreme::Lowest, false> lowest;
};

// The newest `length` entries of a TailList as a window for block extremes.
struct TailWindow {
    std::uint64_t head() const noexcept { return list->size(); }
    std::uint64_t len() const noexcept { return length; }
    double at(std::uint64_t i) const { return list->at(list->size() - length + i); }

    const TailList* list;
    std::uint64_t length;
};

// (close - lowest) * 100 / range, or 50 when the range is not above 0.
TRELVAN_INLINE double raw_k(double close, const StochRange& w) noexcept {
    if (w.range > 0.0) return (close - w.lowest) * 100.0 / w.range;
    return 50.0;
}

// A %K list of a stochastic: every value appended is part of the list, but
// only its newest entry is ever read, so the list is kept as its length and
// that entry.
struct NewestEntryList {
    void push(double v) noexcept {
        newest = v;
        ++count;
    }
    // The %K output of bar t: the entry at t - start - 1 + d_period
    // (wrapping), or NaN when the list is shorter. That position is never
    // below the newest entry (the list gains at most one entry per bar and
    // starts no earlier than the formula assumes); an older one would be
    // reported as a position out of range.
    double output(std::uint64_t t, std::uint64_t start, std::uint64_t d_period) const {
        const std::uint64_t i = t - start - 1 + d_period;
        if (i >= count) return std::numeric_limits<double>::quiet_NaN();
        if (i + 1 != count) out_of_range();
        return newest;
    }
    [[noreturn]] static void out_of_range();

    std::uint64_t count = 0;
    double newest = std::numeric_limits<double>::quiet_NaN();
};

// %K and %D of a stochastic oscillator.
struct StochValues {
    double k;
    double d;
};

// Slow stochastic: raw %K smoothed by the slow-K stage, then by the slow-D
// stage. Both outputs first on bar fastk + slowk + slowd - 2.
struct Stoch {
    Stoch(std::uint64_t fastk_period, std::uint64_t slowk_period, std::uint8_t slowk_matype,
          std::uint64_t slowd_period, std::uint8_t slowd_matype);
    StochValues next(double high, double low, double close) {
        return fma_path_enabled() ? next_fused(high, low, close) : next_plain(high, low, close);
    }
    // The same step on the fused-multiply-add path and on the plain one.
    StochValues next_fused(double high, double low, double close);
    StochValues next_plain(double high, double low, double close);
    // The block step: what n calls of `next` give (slow %K into k, slow %D
    // into d); false (state untouched) when an input is NaN.
    bool next_run(const double* high, const double* low, const double* close, double* k, double* d,
                  std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(high, low, close, k, d, n)
                                  : next_run_plain(high, low, close, k, d, n);
    }
    bool next_run_fused(const double* high, const double* low, const double* close, double* k, double* d,
                        std::uint64_t n);
    bool next_run_plain(const double* high, const double* low, const double* close, double* k, double* d,
                        std::uint64_t n);

    StochWindow window;
    // Every non-NaN slowed %K.
    NewestEntryList k_list;
    MaState slowk_stage;
    MaState slowd_stage;
    std::uint64_t fastk_period;
    std::uint64_t slowk_period;
    std::uint8_t slowk_matype;
    std::uint64_t slowd_period;
    std::uint8_t slowd_matype;
    std::uint64_t bar_count = 0;
    std::uint64_t output_start;  // slowd + fastk + slowk - 3, wrapping
};

// Fast stochastic: raw %K and its fast-D average; first values on bar
// fastk + fastd - 1.
struct Stochf {
    Stochf(std::uint64_t fastk_period, std::uint64_t fastd_period, std::uint8_t fastd_matype);
    StochValues next(double high, double low, double close) {
        return fma_path_enabled() ? next_fused(high, low, close) : next_plain(high, low, close);
    }
    StochValues next_fused(double high, double low, double close);
    StochValues next_plain(double high, double low, double close);
    // The block step: what n calls of `next` give (fast %K into k, fast %D
    // into d); false (state untouched) when an input is NaN.
    bool next_run(const double* high, const double* low, const double* close, double* k, double* d,
                  std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(high, low, close, k, d, n)
                                  : next_run_plain(high, low, close, k, d, n);
    }
    bool next_run_fused(const double* high, const double* low, const double* close, double* k, double* d,
                        std::uint64_t n);
    bool next_run_plain(const double* high, const double* low, const double* close, double* k, double* d,
                        std::uint64_t n);

    StochWindow window;
    // Every raw %K, NaN included.
    NewestEntryList k_list;
    MaState fastd_stage;
    std::uint64_t fastk_period;
    std::uint64_t fastd_period;
    std::uint64_t bar_count = 0;
    std::uint64_t output_start;  // fastk + fastd - 2, wrapping
    std::uint8_t fastd_matype;
};

// Fast stochastic of a Wilder RSI; first values on bar
// timeperiod + fastk + fastd - 1. A fastk_period of 0 cannot form a window:
// the first bar throws std::out_of_range.
struct Stochrsi {
    Stochrsi(std::uint64_t timeperiod, std::uint64_t fastk_period, std::uint64_t fastd_period,
             std::uint8_t fastd_matype);
    StochValues next(double value) { return fma_path_enabled() ? next_fused(value) : next_plain(value); }
    StochValues next_fused(double value);
    StochValues next_plain(double value);
    // The block step: what n calls of `next` give (fast %K into k, fast %D
    // into d); false (state untouched) when an input is NaN.
    bool next_run(const double* x, double* k, double* d, std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(x, k, d, n) : next_run_plain(x, k, d, n);
    }
    bool next_run_fused(const double* x, double* k, double* d, std::uint64_t n);
    bool next_run_plain(const double* x, double* k, double* d, std::uint64_t n);

    std::optional<double> prev;
    std::uint64_t timeperiod;
    double timeperiod_f;
    double avg_gain = 0.0;
    double avg_loss = 0.0;
    std::uint64_t seed_count = 0;
    double seed_gain_sum = 0.0;
    double seed_loss_sum = 0.0;
    // Every non-NaN RSI; the newest fastk_period entries are read: scanned
    // as the window of the high/low window (at most kScanBars of them), or
    // their extremes kept by block extremes with the rules of that scan.
    TailList rsi_list;
    ExtremeBlocks<Extreme::Highest, false> rsi_highest;
    ExtremeBlocks<Extreme::Lowest, false> rsi_lowest;
    // Every fast %K.
    NewestEntryList k_list;
    MaState fastd_stage;
    std::uint64_t fastk_period;
    std::uint64_t fastd_period;
    std::uint64_t bar_count = 0;
    std::uint64_t output_start;  // fastd + timeperiod + fastk - 2, wrapping
    std::uint8_t fastd_matype;
};

}  // namespace trelvan
