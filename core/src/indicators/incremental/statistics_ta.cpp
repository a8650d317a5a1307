#include "core/src/indicators/incremental/statistics_ta.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadToDeg = 57.29577951308232;
}  // namespace

bool StatWindow::push(double x) {
    if (window.len() >= period && window.len() != 0) {
        const double d = *window.pop();
        departed = true;
        if (!window.is_empty()) changes.leave(d, window.front());
        sum -= d;
        sum_sq -= d * d;
    }
    if (!window.is_empty()) changes.join(window.back(), x);
    window.push(x);
    sum += x;
    sum_sq += x * x;
    return window.len() >= period;
}

std::optional<LineFit> StatWindow::fit_line(double x) {
    if (!push(x)) return std::nullopt;
    const std::uint64_t k = window.len();
    const double n = static_cast<double>(k);
    if (abscissae != k) {
        double sq = 0.0, s = 0.0;
        for (std::uint64_t i = 0; i < k; ++i) {
            const double fi = static_cast<double>(i);
            sq += fi * fi;
            s += fi;
        }
        abscissae = k;
        abscissa_sq = sq;
        abscissa_sum = s;
    }
    const double sxx = abscissa_sq;
    const double sx = abscissa_sum;
    // The window read in place, oldest first.
    double sxy = 0.0, sy = 0.0;
    for (std::uint64_t i = 0; i < k; ++i) {
        const double y = window.at(i);
        sxy += static_cast<double>(i) * y;
        sy += y;
    }
    const double d = std::fma(n, sxx, -(sx * sx));
    if (d == 0.0) return LineFit{kNaN, kNaN};
    const double slope = std::fma(n, sxy, -(sx * sy)) / d;
    const double intercept = (sy - sx * slope) / n;
    return LineFit{slope, intercept};
}

template <LineKind Kind>
double LinearRegression<Kind>::next(double value) {
    const auto fit = stats.fit_line(value);
    if (!fit) return kNaN;
    const double b = fit->slope;
    const double a = fit->intercept;
    if constexpr (Kind == LineKind::Value) return static_cast<double>(period - 1) * b + a;
    if constexpr (Kind == LineKind::Forecast) return static_cast<double>(period) * b + a;
    if constexpr (Kind == LineKind::Slope) return b;
    if constexpr (Kind == LineKind::Intercept) return a;
    if constexpr (Kind == LineKind::Angle) return std::atan(b) * kRadToDeg;
}

template struct LinearRegression<LineKind::Value>;
template struct LinearRegression<LineKind::Forecast>;
template struct LinearRegression<LineKind::Slope>;
template struct LinearRegression<LineKind::Intercept>;
template struct LinearRegression<LineKind::Angle>;

namespace {

// The result of a full window of `period` values (p) from its running sums.
// `residue_flat`: values have left a window of equal values whose sums are
// finite, which takes the flat answer 0.0 exactly whatever residue the sums
// carry; before any value has left, the sums are the window's own and are
// kept as they come out, and sums that are no longer finite keep their
// arithmetic.
template <DispersionKind Kind>
TRELVAN_INLINE double dispersion_of(double sum, double sum_sq, double p, bool residue_flat, double nbdev) {
    const double mean = sum / p;
    const double mean_sq = sum_sq / p;
    const double variance = mean_sq - mean * mean;
    const double floored = !residue_flat && variance > 0.0 ? variance : 0.0;
    if constexpr (Kind == DispersionKind::Variance) return floored;
    else return std::sqrt(floored) * nbdev;
}

}  // namespace

template <DispersionKind Kind>
double Dispersion<Kind>::next(double value) {
    if (!stats.push(value)) return kNaN;
    const bool residue_flat = stats.shed() && stats.changes.flat_over(stats.sum, stats.sum_sq);
    return dispersion_of<Kind>(stats.sum, stats.sum_sq, static_cast<double>(period), residue_flat, nbdev);
}

// Rows through `next` until the window is full; then each row drops the
// oldest value and takes the new one, with the sums and the count of
// neighbours that differ in locals. A window is full at `keep` values (one
// for period 0). Row j of the steady rows sees the window as the sequence of
// the held values followed by in[0..j): value k of it is v(k); v(j) leaves,
// followed by v(j + 1) (none when one value is kept), and in[j] joins after
// v(j + keep - 1). A NaN x leaves the sum NaN, so only a block whose sum
// ends NaN is scanned for one.
template <DispersionKind Kind>
bool Dispersion<Kind>::next_run(const double* x, double* out, std::uint64_t n) {
    StatWindow& w = stats;
    const std::uint64_t keep = w.period == 0 ? 1 : w.period;
    std::uint64_t i = 0;
    bool scanned = false;
    if (w.window.len() < keep) {
        if (has_nan(x, n)) return false;
        scanned = true;
        for (; i < n && w.window.len() < keep; ++i) out[i] = next(x[i]);
        if (i == n) return true;
    }
    const double* in = x + i;
    double* o = out + i;
    const std::uint64_t m = n - i;
    const double p = static_cast<double>(period);
    const double dev = nbdev;
    const RingBuffer& held = w.window;
    double sum = w.sum;
    double sum_sq = w.sum_sq;
    ChangeCount changes = w.changes;
    const auto v = [&](std::uint64_t k) TRELVAN_INLINE_LAMBDA { return k < keep ? held.at(k) : in[k - keep]; };
    // One row: `d` leaves, `after` follows it, `x` joins after `newest`.
    const auto row = [&](std::uint64_t j, double d, double after, double newest) TRELVAN_INLINE_LAMBDA {
        const double xj = in[j];
        if (keep > 1) changes.leave(d, after);
        sum -= d;
        sum_sq -= d * d;
        if (keep > 1) changes.join(newest, xj);
        sum += xj;
        sum_sq += xj * xj;
        o[j] = dispersion_of<Kind>(sum, sum_sq, p, changes.flat_over(sum, sum_sq), dev);
    };
    const std::uint64_t near = m < keep ? m : keep;
    std::uint64_t j = 0;
    for (; j < near; ++j) row(j, v(j), v(j + 1), j == 0 ? held.at(keep - 1) : in[j - 1]);
    if (keep == 1) {
        for (; j < m; ++j) row(j, in[j - 1], 0.0, 0.0);
    } else {
        for (; j < m; ++j) row(j, in[j - keep], in[j - keep + 1], in[j - 1]);
    }
    if (!scanned && sum != sum && has_nan(in, m)) return false;
    slide_window(w.window, in, m, m);
    w.sum = sum;
    w.sum_sq = sum_sq;
    w.changes = changes;
    w.departed = true;
    return true;
}

template struct Dispersion<DispersionKind::Variance>;
template struct Dispersion<DispersionKind::Deviation>;

std::optional<double> Beta::slope(double a, double b) {
    const std::optional<double> pa = prev_first;
    const std::optional<double> pb = prev_second;
    prev_first = a;
    prev_second = b;
    if (!pa || !pb || *pa == 0.0 || *pb == 0.0) return kNaN;
    if (x_window.len() >= period) {
        double x0 = 0.0, y0 = 0.0;
        bool popped = false;
        if (auto v = x_window.pop()) {
            x0 = *v;
            popped = true;
            if (!x_window.is_empty()) x_changes.leave(x0, x_window.front());
        }
        if (auto v = y_window.pop()) { y0 = *v; }
        if (popped) {
            sx -= x0;
            sy -= y0;
            sxx -= x0 * x0;
            sxy -= x0 * y0;
        }
    }
    const double x = (a - *pa) / *pa;
    const double y = (b - *pb) / *pb;
    if (!x_window.is_empty()) x_changes.join(x_window.back(), x);
    x_window.push(x);
    y_window.push(y);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    if (x_window.len() < period) return kNaN;
    if (x_changes.flat_over(sx, sxx)) return std::nullopt;
    const double p = static_cast<double>(period);
    const double d = sxx * p - sx * sx;
    if (d > 0.0) return (sxy * p - sy * sx) / d;
    return std::nullopt;
}

double Correl::next(double a, double b) {
    if (x_window.len() >= period) {
        x_window.pop();
        y_window.pop();
    }
    x_window.push(a);
    y_window.push(b);
    if (x_window.len() < period) return kNaN;
    const std::uint64_t k = x_window.len();
    const double n = static_cast<double>(k);
    double sxx = 0.0, sx = 0.0, sy = 0.0, sxy = 0.0, syy = 0.0;
    bool x_flat = true, y_flat = true;
    for (std::uint64_t i = 0; i < k; ++i) {
        const double x = x_window.at(i);
        const double y = y_window.at(i);
        if (!(x == x_window.at(0))) x_flat = false;
        if (!(y == y_window.at(0))) y_flat = false;
        sxx += x * x;
        sx += x;
        sy += y;
        sxy += x * y;
        syy += y * y;
    }
    // A constant window has no spread; its rounded square sums may still leave one.
    if (x_flat || y_flat) return kNaN;
    const double vx = std::fma(n, sxx, -(sx * sx));
    const double vy = std::fma(n, syy, -(sy * sy));
    if (vy != 0.0 && vx != 0.0) return std::fma(n, sxy, -(sy * sx)) / (std::sqrt(vy) * std::sqrt(vx));
    return kNaN;
}

}  // namespace trelvan
