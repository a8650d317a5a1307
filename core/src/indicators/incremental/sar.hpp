// Wilder's parabolic stop-and-reverse over (high, low) bars.
#pragma once

#include <cstdint>

namespace trelvan {

// Parabolic SAR with one acceleration step and one cap. Bar 1 returns NaN;
// from bar 2 on the stop level of the current run (always a positive level).
struct Sar {
    Sar(double acceleration, double maximum);
    double next(double high, double low);
    // The block step: what n calls of `next` over (high[i], low[i]) give,
    // into out[0..n); false (state untouched) when a high or low is NaN.
    bool next_run(const double* high, const double* low, double* out, std::uint64_t n);

    double acceleration;
    double maximum;
    std::uint64_t count = 0;  // bars seen (saturating)
    double sar = 0.0;
    double ep = 0.0;
    double af;
    double prev_low = 0.0;
    double prev_high = 0.0;
    double first_low = 0.0;
    double first_high = 0.0;
    bool is_long = false;
};

// Extended parabolic SAR: separate long and short acceleration settings, an
// optional forced start level (positive: long, negative: short, 0: as `Sar`),
// an offset applied to the level on reversals, and negative output while the
// run is short.
struct SarExt {
    SarExt(double startvalue, double offsetonreverse, double accelerationinitlong,
           double accelerationlong, double accelerationmaxlong, double accelerationinitshort,
           double accelerationshort, double accelerationmaxshort);
    double next(double high, double low);
    // The block step, as `Sar::next_run`.
    bool next_run(const double* high, const double* low, double* out, std::uint64_t n);

    double startvalue;
    double offsetonreverse;
    double accelerationinitlong;
    double accelerationlong;
    double accelerationmaxlong;
    double accelerationinitshort;
    double accelerationshort;
    double accelerationmaxshort;
    std::uint64_t count = 0;  // bars seen (saturating)
    double sar = 0.0;
    double ep = 0.0;
    double prev_low = 0.0;
    double prev_high = 0.0;
    double first_low = 0.0;
    double first_high = 0.0;
    bool is_long = false;
    double af_long;
    double af_short;
};

}  // namespace trelvan
