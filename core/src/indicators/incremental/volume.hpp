// Streaming volume indicators: accumulation/distribution oscillator, money
// flow index, volume-flow indicator and volume positive/negative oscillator.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// One accumulation/distribution step: the close's position in the bar's
// range, m = ((close - low) - (high - close)) / range when the range
// high - low is above 0, else 0.0; the new total m * volume + total.
inline double ad_step(double total, double high, double low, double close, double volume) noexcept {
    const double range = high - low;
    const double m = range > 0.0 ? ((close - low) - (high - close)) / range : 0.0;
    return m * volume + total;
}

// Fast minus slow seeded exponential average of the accumulation/distribution
// line; NaN until both averages are seeded.
struct Adosc {
    Adosc(std::uint64_t fast, std::uint64_t slow);
    double next(double high, double low, double close, double volume);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* high, const double* low, const double* close, const double* volume, double* out,
                  std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(high, low, close, volume, out, n)
                                  : next_run_plain(high, low, close, volume, out, n);
    }
    bool next_run_fused(const double* high, const double* low, const double* close, const double* volume,
                        double* out, std::uint64_t n);
    bool next_run_plain(const double* high, const double* low, const double* close, const double* volume,
                        double* out, std::uint64_t n);

    EmaStage fast_stage;
    EmaStage slow_stage;
    std::uint64_t fast;
    std::uint64_t slow;
    double ad = 0.0;
};

// Money flow index over `period` money flows; NaN for periods below 2 and
// until `period` flows exist; 100 when the negative flow is not above 0 or
// no flow in the window is negative money flow, 0 when the window holds no
// positive flow but some negative flow. A running sum that a NaN or an
// infinity has entered stays NaN for good, and so does the result while it
// is divided (a positive sum over a negative sum above 0); a NaN flow that
// joins a NaN sum leaves the sum's own NaN (`add_to_sum`), in the per-bar
// and the block step alike.
struct Mfi {
    explicit Mfi(std::uint64_t period);
    double next(double high, double low, double close, double volume);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* high, const double* low, const double* close, const double* volume, double* out,
                  std::uint64_t n);

    std::optional<double> prev_tp;
    RingBuffer pos_flows;  // the (positive, negative) flow pairs, by halves
    RingBuffer neg_flows;
    std::uint64_t period;
    double pos_sum = 0.0;
    double neg_sum = 0.0;
    std::uint64_t count = 0;
    // Flows in the window that are not 0 (a NaN counts): with none, the
    // matching sum is exactly 0 whatever residue it carries while it is finite.
    std::uint64_t pos_nonzero = 0;
    std::uint64_t neg_nonzero = 0;
};

// Volume-flow indicator: the volume-capped sum of volume moves beyond a
// volatility cutoff, over the volume average, smoothed exponentially.
struct Vfi {
    Vfi(std::uint64_t period, double coef, double vcoef, std::uint64_t smoothing_period);
    double next(double high, double low, double close, double volume);

    std::optional<double> prev_tp;
    Ema smoother;
    RollingStd inter_std;
    Sma volume_sma;
    RingBuffer vcp_window;
    std::uint64_t period;
    double vcp_sum = 0.0;
    double coef;
    double vcoef;
    double vave = 0.0;
};

// Volume positive/negative oscillator: the mean volume of bars whose typical
// price moved beyond a tenth of the ATR up, minus down, over the mean volume,
// in percent, through an ultimate smoother.
struct Vpn {
    Vpn(std::uint64_t period, std::uint64_t smooth_period);
    double next(double high, double low, double close, double volume);

    EmaAtr atr_state;
    std::optional<double> prev_tp;
    Sma up_sma;
    Sma down_sma;
    Sma volume_sma;
    std::uint64_t period;
    UltimateSmoother smoother;
};

}  // namespace trelvan
