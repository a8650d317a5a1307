// Absolute and percentage price oscillators and the triple-smoothed rate of change.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/ma_state.hpp"

namespace trelvan {

enum class PriceOscillatorKind { Absolute, Percent };

// Difference of a fast and a slow average of one type code (1 exponential,
// any other code simple). Both stages are stepped on every bar.
template <PriceOscillatorKind Kind>
struct PriceOscillator {
    PriceOscillator(std::uint64_t fastperiod, std::uint64_t slowperiod, std::uint8_t matype)
        : fast(fastperiod, matype),
          slow(slowperiod, matype),
          fastperiod(fastperiod),
          slowperiod(slowperiod),
          matype(matype) {}
    double next(double x);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no x[i] is NaN; otherwise false, state untouched.
    bool next_run(const double* x, double* out, std::uint64_t n);

    MaState fast;
    MaState slow;
    std::uint64_t fastperiod;
    std::uint64_t slowperiod;
    std::uint8_t matype;
};

using Apo = PriceOscillator<PriceOscillatorKind::Absolute>;
using Ppo = PriceOscillator<PriceOscillatorKind::Percent>;

extern template struct PriceOscillator<PriceOscillatorKind::Absolute>;
extern template struct PriceOscillator<PriceOscillatorKind::Percent>;

// One-bar percentage change of a triple exponential average; first value on
// bar 3*period - 1; periods 0 and 1 give NaN for ever.
struct Trix {
    explicit Trix(std::uint64_t period);
    double next(double x);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no x[i] is NaN; otherwise false, state untouched.
    bool next_run(const double* x, double* out, std::uint64_t n) {
        return fma_path_enabled() ? next_run_fused(x, out, n) : next_run_plain(x, out, n);
    }
    bool next_run_fused(const double* x, double* out, std::uint64_t n);
    bool next_run_plain(const double* x, double* out, std::uint64_t n);

    std::optional<double> previous;
    std::uint64_t period;
    EmaStage stages[3];
};

}  // namespace trelvan
