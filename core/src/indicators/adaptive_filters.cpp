#include "core/src/indicators/adaptive_filters.hpp"

#include <cmath>

#include "core/src/utils/convert.hpp"

namespace trelvan {

namespace {
constexpr double kLargest = 1.7976931348623157e308;
}

ZeroLag::ZeroLag(std::uint64_t length_, double gain_limit_)
    : length(length_),
      alpha(2.0 / (static_cast<double>(length_) + 1.0)),
      alpha2(2.0 / (static_cast<double>(length_) + 1.0)),
      gain_limit(gain_limit_) {}

// The candidate for index i is alpha (ema + (i / 10) (x - ec)) + e: a chain of
// correctly rounded steps, each monotone in i (alpha > 0), so f(i) = x -
// candidate is monotone and the error |f(i)| falls, then rises. With every
// operand and x - ec finite, the first smallest error is the first index of
// the plateau just before f changes sign, or the first index after the
// change. Otherwise every error is NaN or infinite and no gain beats the
// start value: gain 0.
double ZeroLag::best_gain(double x, double ema, double ec, double e, double alpha, double gain_limit) {
    const std::int64_t m = saturating_i32(gain_limit);
    if (m < 0) return 0.0;
    const double diff = x - ec;
    if (!std::isfinite(x) || !std::isfinite(ema) || !std::isfinite(ec) || !std::isfinite(e) || !std::isfinite(diff))
        return 0.0;
    auto candidate = [&](std::int64_t i) { return alpha * (ema + (static_cast<double>(i) / 10.0) * diff) + e; };
    // g(i) is f(i) turned non-increasing in i (f itself when diff > 0).
    const bool rising = diff > 0.0;
    auto g = [&](std::int64_t i) {
        const double f = x - candidate(i);
        return rising ? f : -f;
    };
    // First index whose g is <= bound (g non-increasing), or m + 1.
    auto first_at_most = [&](double bound, std::int64_t lo, std::int64_t hi) {
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (g(mid) <= bound) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    const std::int64_t j = first_at_most(0.0, -m, m + 1);
    std::int64_t best = 0;
    double least = kLargest;
    bool found = false;
    if (j > -m) {
        // Positive side: the smallest positive g is g(j - 1); its plateau starts at a.
        const double v = g(j - 1);
        const std::int64_t a = first_at_most(v, -m, j - 1);
        const double err = std::fabs(x - candidate(a));
        if (err < least) {
            least = err;
            best = a;
            found = true;
        }
    }
    if (j <= m) {
        const double err = std::fabs(x - candidate(j));
        if (err < least) {
            least = err;
            best = j;
            found = true;
        }
    }
    return found ? static_cast<double>(best) / 10.0 : 0.0;
}

ZeroLagOutput ZeroLag::next(double x) {
    const double avg = ema ? (1.0 - alpha) * *ema + alpha * x : x;
    ema = avg;
    double value;
    if (ec) {
        const double prev = *ec;
        const double e = (1.0 - alpha2) * prev;
        const double gain = best_gain(x, avg, prev, e, alpha2, gain_limit);
        value = e + alpha2 * (avg + gain * (x - prev));
    } else {
        value = x;
    }
    ec = value;
    return {value, avg};
}

double KalmanFilter::next(double x) {
    if (!started) {
        estimate = x;
        variance = 1.0;
        started = true;
        return x;
    }
    const double p = variance + gain;
    const double k = p / (p + noise);
    last_gain = k;
    estimate = estimate + k * (x - estimate);
    variance = (1.0 - k) * p;
    return estimate;
}

double OneEuroFilter::next(double x) {
    if (count == 0) {
        ++count;
        smoothed = x;
        previous_input = x;
        return x;
    }
    ++count;
    const double f = delta_factor;
    smoothed_delta = f * (x - previous_input) + (1.0 - f) * smoothed_delta;
    const double cutoff = std::fabs(smoothed_delta) * beta + period_min;
    const double alpha = 6.283185307179586 / (cutoff + 12.566370614359172);
    smoothed = alpha * x + (1.0 - alpha) * smoothed;
    previous_input = x;
    return smoothed;
}

}  // namespace trelvan
