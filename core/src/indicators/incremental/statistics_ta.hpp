// Least-squares line family, variance and standard deviation, beta and correlation.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/utils/change_count.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct LineFit {
    double slope;
    double intercept;
};

// Window of the last `period` values with running sum and sum of squares,
// and beside them the count of neighbouring values that differ, which tells
// an exactly flat window whatever residue the sums carry. Period 0 keeps only
// the newest value and counts as full.
struct StatWindow {
    explicit StatWindow(std::uint64_t period) : window(period), period(period) {}

    // Pushes x (dropping the oldest from a full window); whether the window is full.
    bool push(double x);
    // Least-squares line through the window (abscissa 0 = oldest); nothing
    // while the window is not full; NaN slope and intercept when the
    // abscissae are degenerate (one value).
    std::optional<LineFit> fit_line(double x);
    // Whether every value in the window equals every other.
    bool flat() const noexcept { return changes.flat(); }
    // Whether a value has left the window: only then can the running sums
    // carry a residue of values no longer in it.
    bool shed() const noexcept { return departed; }

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
    double sum_sq = 0.0;
    ChangeCount changes;
    bool departed = false;
    // The abscissae's sums 0 + 1 + ... and 0 + 1 + 4 + ... over `abscissae`
    // positions, summed in position order once per window length.
    std::uint64_t abscissae = 0;
    double abscissa_sum = 0.0;
    double abscissa_sq = 0.0;
};

enum class LineKind { Value, Forecast, Slope, Intercept, Angle };

// Linearreg: the line at the newest bar; Tsf: one bar ahead; LinearregSlope,
// LinearregIntercept; LinearregAngle: the slope in degrees.
template <LineKind Kind>
struct LinearRegression {
    explicit LinearRegression(std::uint64_t period) : stats(period), period(period) {}
    double next(double value);

    StatWindow stats;
    std::uint64_t period;
};

using Linearreg = LinearRegression<LineKind::Value>;
using Tsf = LinearRegression<LineKind::Forecast>;
using LinearregSlope = LinearRegression<LineKind::Slope>;
using LinearregIntercept = LinearRegression<LineKind::Intercept>;
using LinearregAngle = LinearRegression<LineKind::Angle>;

enum class DispersionKind { Variance, Deviation };

// Population variance of the window, floored at 0.0 (a NaN variance gives
// 0.0), and exactly 0.0 on a window of equal values; Stddev takes its square
// root times nbdev, Var ignores nbdev.
template <DispersionKind Kind>
struct Dispersion {
    Dispersion(std::uint64_t period, double nbdev) : stats(period), period(period), nbdev(nbdev) {}
    double next(double value);
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);

    StatWindow stats;
    std::uint64_t period;
    double nbdev;
};

using Var = Dispersion<DispersionKind::Variance>;
using Stddev = Dispersion<DispersionKind::Deviation>;

// Least-squares slope of the second series' one-bar returns on the first's;
// 0.0 when the first series' returns in the window are all equal (their
// spread, the denominator, is then exactly 0, whatever residue their finite
// sums carry) or the denominator is not above 0 (a NaN one included).
struct Beta {
    explicit Beta(std::uint64_t period) : x_window(period), y_window(period), period(period) {}
    // The same step as `next`: NaN during the warm-up and after a previous
    // value of 0, the slope where the denominator is above 0, nothing where
    // the window has no spread (the first series' returns all equal, or the
    // denominator 0, below or NaN).
    std::optional<double> slope(double first, double second);
    // The slope, or 0.0 where there is none.
    double next(double first, double second) {
        const std::optional<double> s = slope(first, second);
        return s ? *s : 0.0;
    }

    std::optional<double> prev_first;
    std::optional<double> prev_second;
    RingBuffer x_window;
    RingBuffer y_window;
    std::uint64_t period;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    ChangeCount x_changes;  // of the returns in x_window
};

// Pearson correlation of two series over the last `period` pairs; NaN when
// either window is constant.
struct Correl {
    explicit Correl(std::uint64_t period) : x_window(period), y_window(period), period(period) {}
    double next(double first, double second);

    RingBuffer x_window;
    RingBuffer y_window;
    std::uint64_t period;
};

extern template struct LinearRegression<LineKind::Value>;
extern template struct LinearRegression<LineKind::Forecast>;
extern template struct LinearRegression<LineKind::Slope>;
extern template struct LinearRegression<LineKind::Intercept>;
extern template struct LinearRegression<LineKind::Angle>;
extern template struct Dispersion<DispersionKind::Variance>;
extern template struct Dispersion<DispersionKind::Deviation>;

}  // namespace trelvan
