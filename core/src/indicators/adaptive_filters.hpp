// Error-correcting zero-lag filter, scalar Kalman filter and one-euro filter.
#pragma once

#include <cstdint>
#include <optional>

namespace trelvan {

struct ZeroLagOutput {
    double value;    // the error-corrected filter
    double trigger;  // the exponential average it corrects
};

// Exponential average (factor 2 / (length + 1)) corrected each bar by the gain
// i / 10, i = -m .. m with m = gain_limit as a saturating 32-bit integer,
// whose corrected value lies closest to the input (first of equals wins).
struct ZeroLag {
    ZeroLag(std::uint64_t length, double gain_limit);
    ZeroLagOutput next(double x);

    // The best gain for the current bar; public for the tests, which check it
    // against a scan over every candidate.
    static double best_gain(double x, double ema, double ec, double e, double alpha, double gain_limit);

    std::optional<double> ema;
    std::uint64_t length;
    double alpha;
    std::optional<double> ec;
    double alpha2;
    double gain_limit;
};

// One-dimensional Kalman estimator: `gain` is the process variance added each
// bar, `noise` the measurement variance.
struct KalmanFilter {
    KalmanFilter(double gain_, double noise_) : gain(gain_), noise(noise_) {}
    double next(double x);

    double gain;
    double noise;
    double estimate = 0.0;
    double variance = 1.0;
    double last_gain = 0.0;
    bool started = false;
};

// Adaptive low-pass whose cutoff rises with the smoothed rate of change.
struct OneEuroFilter {
    OneEuroFilter(std::uint64_t period_min_, double beta_)
        : period_min(static_cast<double>(period_min_)), beta(beta_) {}
    double next(double x);

    double period_min;
    double beta;
    double previous_input = 0.0;
    double smoothed_delta = 0.0;
    double smoothed = 0.0;
    double delta_factor = 0.2784313620720889;  // 2 pi / (4 pi + 10)
    std::uint64_t count = 0;
};

}  // namespace trelvan
