// Laguerre all-pass cascade filters: the classic four-element filter and its
// RSI, the binomially weighted filter and the RMS-normalised oscillator.
#pragma once

#include <cstdint>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/sma.hpp"

namespace trelvan {

// The classic four-stage cascade shared by ClassicLaguerre and LaguerreRsi.
// `step` returns false on the first bar, where every stage takes the input.
struct LaguerreCascade {
    explicit LaguerreCascade(double gamma_) : gamma(gamma_) {}
    bool step(double x);

    double gamma;
    double l0 = 0.0, l1 = 0.0, l2 = 0.0, l3 = 0.0;
    std::uint64_t count = 0;
};

// (L0 + 2 L1 + 2 L2 + L3) / 6 of the cascade; the first input unchanged.
struct ClassicLaguerre {
    explicit ClassicLaguerre(double gamma) : c(gamma) {}
    double next(double x);

    LaguerreCascade c;
};

// Share of upward steps between neighbouring stages, in [0, 1]; 0.0 on the
// first bar.
struct LaguerreRsi {
    explicit LaguerreRsi(double gamma) : c(gamma) {}
    double next(double x);

    LaguerreCascade c;
};

// Ultimate smoother followed by five Laguerre stages, binomially weighted.
struct LaguerreFilter {
    LaguerreFilter(std::uint64_t length, double gamma_) : smoother(length), gamma(gamma_) {}
    double next(double x);

    UltimateSmoother smoother;
    double gamma;
    double l1 = 0.0, l2 = 0.0, l3 = 0.0, l4 = 0.0, l5 = 0.0;
    double prev_l0 = 0.0;
    std::uint64_t count = 0;
};

// Difference of the smoothed input and its first Laguerre stage over its RMS
// across `rms_period` bars; 0.0 on the first bar.
struct LaguerreOscillator {
    LaguerreOscillator(std::uint64_t length, double gamma_, std::uint64_t rms_period)
        : squares(rms_period), smoother(length), gamma(gamma_) {}
    double next(double x);

    Sma squares;  // running sum of the squared differences over rms_period bars
    UltimateSmoother smoother;
    double gamma;
    double prev_l1 = 0.0;
    double prev_l0 = 0.0;
    std::uint64_t count = 0;
};

}  // namespace trelvan
