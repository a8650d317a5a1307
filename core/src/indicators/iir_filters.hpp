// Recursive smoothers and pass-band filters of the cycle-analysis toolkit:
// two- and three-pole Butterworth, super smoother, ultimate smoother,
// high-pass, band-pass, roofing filter, truncated band-pass and universal
// oscillator. Each takes one value per `next` and returns one value.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// 1.414 * pi, pi * sqrt(2), 2 * pi, 1.738 * pi and pi / 180 as doubles.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kPi1414 = 4.442212012175967;
inline constexpr double kPiSqrt2 = 4.442882938158366;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kPi1738 = 5.46008803193906;
inline constexpr double kDegToRad = 0.017453292519943295;

// Poles of the two-pole smoothers for a period P (as a double):
// a1 = exp(-(1.414 pi) / P), c2 = 2 a1 cos((1.414 pi) / P), c3 = -a1 a1.
struct SmootherPoles {
    double c2, c3;
};
SmootherPoles smoother_poles(double period);

// Coefficients c1, c2, c3 of a two-pole stage.
struct StageCoefficients {
    double c1, c2, c3;
};
// Ultimate smoother and two-pole high-pass: c1 = (1 + c2 - c3) * 0.25.
StageCoefficients ultimate_coefficients(std::uint64_t period);
// Super smoother: c1 = 1 - c2 - c3.
StageCoefficients super_smoother_coefficients(std::uint64_t period);
// Band-pass alpha for gamma = cos(bandwidth angle): with G = 1 / gamma,
// alpha = G - sqrt(G * G - 1).
double bandpass_alpha(double gamma);

// Two-pole Butterworth low-pass; passes the first two inputs through.
struct Butterworth2 {
    explicit Butterworth2(std::uint64_t period);
    double next(double x);

    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double k0, b1, a1sq;
    std::uint64_t count = 0;
};

// Three-pole Butterworth low-pass; passes the first three inputs through.
struct Butterworth3 {
    explicit Butterworth3(std::uint64_t period);
    double next(double x);

    double k0, b1, c1, b1c1, c1sq;
    double x1 = 0.0, x2 = 0.0, x3 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;
    std::uint64_t count = 0;
};

// Two-pole super smoother; passes the first three inputs through.
struct SuperSmoother {
    explicit SuperSmoother(std::uint64_t period);
    double next(double x);

    double y1 = 0.0, y2 = 0.0;
    double c1, c2, c3;
    double x1 = 0.0;
    std::uint64_t count = 0;
};

// Ultimate smoother; passes the first three inputs through.
struct UltimateSmoother {
    explicit UltimateSmoother(std::uint64_t period);
    double next(double x);

    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double c1, c2, c3;
    std::uint64_t count = 0;
};

// Two-pole high-pass (coefficients of the ultimate smoother); 0.0 for the
// first three bars.
struct HighPass {
    explicit HighPass(std::uint64_t period);
    double next(double x);

    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double c1, c2, c3;
    std::uint64_t count = 0;
};

// Band-pass around `period` with relative `bandwidth`; no warm-up.
struct Bandpass {
    Bandpass(std::uint64_t period, double bandwidth);
    // The same step with alpha and beta computed by the caller's own route.
    static Bandpass with_coefficients(double alpha, double beta);
    double next(double x);

    double y1 = 0.0, y2 = 0.0;
    double alpha, beta;
    double x1 = 0.0, x2 = 0.0;

private:
    Bandpass() = default;
};

// High-pass over `hp_period` followed by a super smoother over `ss_period`;
// 0.0 for the first two bars.
struct RoofingFilter {
    RoofingFilter(std::uint64_t hp_period, std::uint64_t ss_period);
    double next(double x);

    double x1 = 0.0, x2 = 0.0, hp1 = 0.0, hp2 = 0.0, f1 = 0.0, f2 = 0.0;
    std::uint64_t hp_period, ss_period;
    double h0, h1, h2;
    double c1, c2, c3;
    std::uint64_t count = 0;
};

// Band-pass recursion run afresh each bar over the last `length` + 2 inputs,
// from zero history; 0.0 until the window is full, and always for length 0.
struct TruncatedBandpass {
    TruncatedBandpass(std::uint64_t period, double bandwidth, std::uint64_t length);
    double next(double x);

    RingBuffer window;
    double period;
    double bandwidth;
    std::uint64_t length;
    double l1, s1;
};

// Ehlers' universal oscillator: a super-smoothed half difference of the
// input two bars apart, normalised by a decaying peak; 0.0 for two bars.
struct UniversalOscillator {
    explicit UniversalOscillator(double band_edge);
    double next(double x);

    double filt1 = 0.0, filt2 = 0.0;
    double peak = 1e-07;
    double decay = 0.991;
    double c1, c2, c3;
    double x1 = 0.0, x2 = 0.0;
    double wn1 = 0.0;
    std::uint64_t count = 0;
};

}  // namespace trelvan
