// Trend indicators of the library's own design: opening-gap momentum, the
// true-range-adjusted and range-adaptive exponential averages, the
// relative-strength momentum and the vortex indicator.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct GapMomentumOutput {
    double gap_ratio;
    double gap_signal;
};

// Ratio of the summed up gaps to the summed down gaps (opening price against
// the previous close) over `period` bars, times 100 (1.0 while the window
// holds no non-zero down gap, whatever residue the running sum keeps),
// and its running simple mean over `signal_period` bars.
struct GapMomentum {
    GapMomentum(std::uint64_t period, std::uint64_t signal_period);
    GapMomentumOutput next(double open, double close);

    std::optional<double> prev_close;
    RingBuffer up_window;
    RingBuffer down_window;
    double up_sum = 0.0;
    double down_sum = 0.0;
    std::uint64_t down_count = 0;  // non-zero down gaps in the window
    std::uint64_t period;
    Sma signal;
};

// Exponential average whose factor grows from alpha to (1 + mltp) * alpha
// with the position of the bar's true range within the ranges of the last
// `pds` bars. The first bar returns its close. The window's largest and
// smallest range come from monotonic queues of (bar, range), equal to a scan
// of the window that passes over NaN from -/+ the largest finite double; the
// queues grow with the bars, never with pds alone.
struct TradjEma {
    TradjEma(std::uint64_t period, std::uint64_t pds, double mltp);
    double next(double high, double low, double close);

    std::optional<double> prev_close;
    std::optional<double> ema;
    std::uint64_t count = 0;  // bars seen
    std::deque<std::pair<std::uint64_t, double>> highest;  // ranges falling from the front
    std::deque<std::pair<std::uint64_t, double>> lowest;   // ranges rising from the front
    std::uint64_t period;
    std::uint64_t pds;
    double mltp;
    double alpha;
};

// Exponential average whose factor grows from alpha (close at mid-range) to
// 2 * alpha (close at either end of the high-low range of the last `pds`
// bars). The first bar returns its close. The range's extremes are kept in
// constant time per bar by block extremes, equal to a scan of the window.
struct AdaptiveEma {
    AdaptiveEma(std::uint64_t period, std::uint64_t pds);
    double next(double high, double low, double close);

    std::optional<double> ema;
    RingBuffer highs_window;
    RingBuffer lows_window;
    std::uint64_t period;
    std::uint64_t pds;
    double alpha;
    ExtremeBlocks<Extreme::Highest, false> highest;
    ExtremeBlocks<Extreme::Lowest, false> lowest;
};

// Relative-strength momentum: the change of ln(price / reference) over
// `length` accepted bars, exponentially smoothed over `ema_length` bars and
// scaled by 100. Bars with a price or reference not above 0 return 0.0 and
// are not counted; 0.0 until `length` + 1 bars have been accepted.
struct Rsmk {
    Rsmk(std::uint64_t length, std::uint64_t ema_length);
    double next(double price, double reference);

    Ema ema;
    RingBuffer ratios;
    std::uint64_t length;
};

struct VortexOutput {
    double plus;
    double minus;
};

// Vortex indicator: summed upward and downward vortex movements over
// `period` bars, each divided by the summed true range ((1.0, 1.0) while the
// true-range sum is 0, bar 1 included).
struct Vortex {
    explicit Vortex(std::uint64_t period);
    VortexOutput next(double high, double low, double close);

    std::optional<double> prev_high;
    std::optional<double> prev_low;
    std::optional<double> prev_close;
    RingBuffer vm_plus;
    RingBuffer vm_minus;
    RingBuffer trs;
    std::uint64_t period;
    double plus_sum = 0.0;
    double minus_sum = 0.0;
    double tr_sum = 0.0;
};

}  // namespace trelvan
