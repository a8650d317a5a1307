// Simple predictor, empirical mode decomposition and the Hurst exponent.
#pragma once

#include <cstdint>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// High-pass then super smoother, followed by the inverse of a two-pole
// resonator with factor q: (lp - 1.8 q lp1 + q^2 lp2) / (1 - 1.8 q + q^2)
// from bar 3, lp itself on bars 1 and 2.
struct SimplePredictor {
    SimplePredictor(std::uint64_t hp_len, std::uint64_t lp_len, double q_)
        : hp(hp_len), smoother(lp_len), q(q_) {}
    double next(double x);

    HighPass hp;
    double lp1 = 0.0, lp2 = 0.0;
    SuperSmoother smoother;
    double q;
    std::uint64_t count = 0;
};

struct EmdOutput {
    double trend;
    double upper;
    double lower;
};

// Band-pass decomposition: the trend is the running mean of the band-pass
// over 2 `period` bars; the bands are `fraction` times the running means of
// the last band-pass peak and valley over 50 bars (pushed every bar).
struct Emd {
    Emd(std::uint64_t period, double delta, double fraction);
    EmdOutput next(double x);

    Sma trend;
    Sma peaks;
    Sma valleys;
    Bandpass band;  // gamma = 1 / cos(delta 4 pi / period)
    double fraction;
    double peak = 0.0;
    double valley = 0.0;
    std::uint64_t count = 0;
};

// Rescaled-range Hurst exponent of the last n inputs (n = `length`, or 2
// below 3): NaN until n are held, 0.5 for zero variance.
struct HurstExponent {
    explicit HurstExponent(std::uint64_t length);
    double next(double x);

    RingBuffer window;  // oldest first
    std::uint64_t n;
};

}  // namespace trelvan
