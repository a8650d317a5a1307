// Hilbert-transform dominant-cycle family: period, phasor, phase, sine
// wave, instantaneous trendline and trend/cycle mode.
//
// Each state has its per-bar `next` and a block step `next_run(x, out.., n)`:
// what n calls of `next` over x[0..n) give, one array per output; false (state
// untouched) when an x is NaN. Both run the same one-bar step: the block step
// appends the block to the price lists once and keeps the running values in
// locals between bars (HtTrendline's takes the same pieces in two passes:
// the transform of every bar, then the trendlines).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace trelvan {

// 4-3-2-1 weighted average of the prices, with a fixed number of smoothed
// values swallowed before the first one is given out.
struct PriceSmoother {
    explicit PriceSmoother(std::uint8_t warmup);
    // `history` holds every price so far, the newest last.
    std::optional<double> next(const std::vector<double>& history);

    std::optional<std::vector<double>> prices;
    double sub = 0.0;
    double sum = 0.0;
    double trailing = 0.0;
    std::uint64_t trailing_index = 0;
    std::uint8_t warmup;
};

// One Hilbert-transform filter stage: a ring of three weighted inputs and
// the one-bar feedback, kept separately for even and odd bar indices.
struct HilbertStage {
    struct Half {
        std::array<double, 3> ring{0.0, 0.0, 0.0};
        double prev = 0.0;
        double prev_in = 0.0;
    };
    Half even;
    Half odd;

    double run(Half& h, std::uint64_t slot, double u, double adj);
};

struct HilbertStepOutput {
    double detrender;
    double q1;
};

// Detrender, quadrature and homodyne discriminator with the dominant-cycle
// period that follows it.
struct HilbertCore {
    HilbertStage detrender;
    HilbertStage q1;
    HilbertStage ji;
    HilbertStage jq;
    std::uint64_t slot = 0;
    double period = 0.0;
    double smoothed_period = 0.0;
    double prev_i2 = 0.0;
    double prev_q2 = 0.0;
    double re = 0.0;
    double im = 0.0;
    double i1_odd_prev2 = 0.0;
    double i1_odd_prev3 = 0.0;
    double i1_even_prev2 = 0.0;
    double i1_even_prev3 = 0.0;

    // Adjustment factor from the period before a step.
    double adjustment() const { return 0.075 * period + 0.54; }
    // One transform step for bar index t with smoothed price s.
    HilbertStepOutput step(std::uint64_t t, double s, double adj);
    // Clamped period update that follows every step.
    void update_period();
};

struct HtPhasorOutput {
    double in_phase;
    double quadrature;
};

// Smoothed dominant-cycle period: NaN for bars 1 to 32, then the period.
// Also the state of `HtPhasor`.
struct HtDcPeriod {
    HtDcPeriod();
    double next(double price);
    bool next_run(const double* x, double* out, std::uint64_t n);

    struct Step {
        std::uint64_t t;
        double in_phase;
        double quadrature;
    };
    // Appends the price and runs the transform; nothing while the smoother warms up.
    std::optional<Step> step(double price);

    std::vector<double> history;
    PriceSmoother smoother;
    HilbertCore core;
};

// In-phase and quadrature components: NaN pair for bars 1 to 32.
struct HtPhasor {
    HtPhasor() = default;
    HtPhasorOutput next(double price);
    bool next_run(const double* x, double* in_phase, double* quadrature, std::uint64_t n);

    HtDcPeriod state;
};

struct HtSineOutput {
    double sine;
    double leadsine;
};

// Dominant-cycle phase in degrees: NaN for bars 1 to 63. Its full step also
// drives `HtSine` and `HtTrendMode`; `HtTrendline` runs it without the
// phase, the sines and the trend mode, which its output does not depend on.
struct HtDcPhase {
    HtDcPhase();
    double next(double price);
    bool next_run(const double* x, double* out, std::uint64_t n);

    // Appends the price and runs the full step; true when the fields are
    // current for this bar.
    bool step(double price);
    // True once at least 64 prices have been seen and the step ran.
    bool ready(bool stepped) const { return stepped && history.size() >= 64; }

    std::vector<double> history;
    PriceSmoother smoother;
    HilbertCore core;
    std::array<double, 50> smooth_prices{};
    std::uint64_t smooth_index = 0;
    double dc_phase = 0.0;
    double prev_dc_phase = 0.0;
    double i_trend1 = 0.0;
    double i_trend2 = 0.0;
    double i_trend3 = 0.0;
    double prev_sine = 0.0;
    double prev_leadsine = 0.0;
    double sine = 0.0;
    double leadsine = 0.0;
    double smoothed = 0.0;
    double trendline = 0.0;
    double trend = 0.0;
    // Bars since the last sine/lead-sine crossing; 64-bit so that it can
    // never overflow.
    std::int64_t days_in_trend = 0;
};

// Sine of the dominant-cycle phase and of the phase advanced by 45 degrees.
struct HtSine {
    HtSine() = default;
    HtSineOutput next(double price);
    bool next_run(const double* x, double* sine, double* leadsine, std::uint64_t n);

    HtDcPhase state;
};

// Instantaneous trendline. Of its state's fields, those of the phase, the
// sines and the trend mode are not kept current.
struct HtTrendline {
    HtTrendline() = default;
    double next(double price);
    bool next_run(const double* x, double* out, std::uint64_t n);

    HtDcPhase state;
};

// 1.0 while the series trends, 0.0 while it cycles.
struct HtTrendMode {
    HtTrendMode() = default;
    double next(double price);
    bool next_run(const double* x, double* out, std::uint64_t n);

    HtDcPhase state;
};

}  // namespace trelvan
