/*
 * Computes the median of the last five inputs, smooths it with a one-pole average, and feeds that
 * into a two-pole high-pass oscillator. Each alpha is fixed at construction from an angle in
 * degrees derived from its period, converted to radians.
 */
#include "core/src/indicators/recursive_median.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

namespace {
// (sin t + cos t - 1) / cos t.
double one_pole_alpha(double t) { return (std::sin(t) + std::cos(t) - 1.0) / std::cos(t); }
}  // namespace

RecursiveMedian::RecursiveMedian(std::uint64_t length_)
    : window(5), length(length_), alpha(one_pole_alpha((360.0 / static_cast<double>(length_)) * kDegToRad)) {}

double RecursiveMedian::next(double x) {
    window.push_front(x);
    if (window.len() > 5) window.pop_back();
    // The first four inputs pass through, and each one reseeds the average with itself.
    if (window.len() < 5) {
        previous = x;
        return x;
    }
    double v[5];
    for (int i = 0; i < 5; ++i) {
        v[i] = window.at(static_cast<std::uint64_t>(i));
        // Returns before previous changes, so the average resumes from its old value once the NaN
        // leaves the window.
        if (std::isnan(v[i])) return std::numeric_limits<double>::quiet_NaN();
    }
    // Stable insertion sort, ascending.
    for (int i = 1; i < 5; ++i) {
        const double key = v[i];
        int j = i;
        while (j > 0 && v[j - 1] > key) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = key;
    }
    // v[2] is the middle of the five sorted values, the median.
    const double result = (1.0 - alpha) * previous + alpha * v[2];
    previous = result;
    return result;
}

RecursiveMedianOscillator::RecursiveMedianOscillator(std::uint64_t lp_period_, std::uint64_t hp_period_)
    : median(lp_period_),
      lp_period(lp_period_),
      hp_period(hp_period_),
      alpha2(one_pole_alpha((254.51999999999998 / static_cast<double>(hp_period_)) * kDegToRad)) {}

double RecursiveMedianOscillator::next(double x) {
    const double rm = median.next(x);
    // h and k depend only on alpha2, which never changes, so they are the same every bar.
    const double h = 1.0 - alpha2 / 2.0;
    const double k = 1.0 - alpha2;
    // Applies a second difference of the median through two feedback terms. All history starts at
    // zero, so the first output is h squared times the first median.
    const double rmo = h * h * (rm - 2.0 * rm1 + rm2) + 2.0 * k * rmo1 - k * k * rmo2;
    rm2 = rm1;
    rm1 = rm;
    rmo2 = rmo1;
    rmo1 = rmo;
    return rmo;
}

}  // namespace trelvan
