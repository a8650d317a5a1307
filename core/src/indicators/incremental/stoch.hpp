// Stochastic oscillators: slow, fast and the stochastic RSI.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/incremental/ma_state.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/tail_list.hpp"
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
// number gives -/+infinity), kept by block extremes in constant time per bar.
struct StochWindow {
    explicit StochWindow(std::uint64_t fastk_period);
    std::optional<StochRange> next(double high, double low);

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
inline double raw_k(double close, const StochRange& w) noexcept {
    if (w.range > 0.0) return (close - w.lowest) * 100.0 / w.range;
    return 50.0;
}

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
    StochValues next(double high, double low, double close);

    StochWindow window;
    // Every non-NaN slowed %K; only its newest entry is ever read.
    TailList k_list;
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
    StochValues next(double high, double low, double close);

    StochWindow window;
    // Every raw %K, NaN included; only its newest entry is ever read.
    TailList k_list;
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
    StochValues next(double value);

    std::optional<double> prev;
    std::uint64_t timeperiod;
    double timeperiod_f;
    double avg_gain = 0.0;
    double avg_loss = 0.0;
    std::uint64_t seed_count = 0;
    double seed_gain_sum = 0.0;
    double seed_loss_sum = 0.0;
    // Every non-NaN RSI; the newest fastk_period entries are read, their
    // extremes kept by block extremes with the rules of the window scan.
    TailList rsi_list;
    ExtremeBlocks<Extreme::Highest, false> rsi_highest;
    ExtremeBlocks<Extreme::Lowest, false> rsi_lowest;
    // Every fast %K; only its newest entry is ever read.
    TailList k_list;
    MaState fastd_stage;
    std::uint64_t fastk_period;
    std::uint64_t fastd_period;
    std::uint64_t bar_count = 0;
    std::uint64_t output_start;  // fastd + timeperiod + fastk - 2, wrapping
    std::uint8_t fastd_matype;
};

}  // namespace trelvan
