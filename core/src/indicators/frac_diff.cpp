/*
 * Applies fractional differencing of order d as a fixed-width weighted sum of the most recent
 * inputs. The weights are cut off once they fall below the threshold.
 */
#include "core/src/indicators/frac_diff.hpp"

#include <cmath>

namespace trelvan {

namespace {
double clamp_unit(double d) { return d < 0.0 ? 0.0 : (d > 1.0 ? 1.0 : d); }
double threshold_floor(double t) { return t > 1e-12 ? t : 1e-12; }
}  // namespace

std::vector<double> FracDiff::weights(double d, double threshold) {
    std::vector<double> w{1.0};
    for (int k = 1; k <= 10000; ++k) {
        const double kd = static_cast<double>(k);
        // The recurrence is w_k = -w_{k-1} (d - k + 1) / k. For d = 0.5 the weights run 1, -0.5,
        // -0.125 and so on, with at most 10000 terms after the first.
        const double wk = (-w.back()) * ((d - kd) + 1.0) / kd;
        // d = 1 reaches an exact zero at k = 2, which leaves the weights 1 and -1, a plain first
        // difference; d = 0 leaves only the weight 1.
        if (std::fabs(wk) < threshold) break;
        w.push_back(wk);
    }
    return w;
}

FracDiff::FracDiff(double d_, double threshold)
    : w(weights(clamp_unit(d_), threshold_floor(threshold))), window(w.size()), d(clamp_unit(d_)) {}

double FracDiff::next(double x) {
    // A NaN input is returned without entering the window, so it never reaches the sum.
    if (std::isnan(x)) return x;
    window.push(x);
    while (window.len() > w.size()) window.pop();
    // NaN is returned until as many inputs as weights are held.
    if (window.len() < w.size()) return std::nan("");
    const std::uint64_t newest = window.len() - 1;
    double sum = 0.0;
    // w[0] multiplies the newest input, and w[k] the input k bars back.
    for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] * window.at(newest - k);
    return sum;
}

}  // namespace trelvan
