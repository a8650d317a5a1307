#include "core/src/indicators/alma.hpp"

#include <cmath>

namespace trelvan {

Alma::Alma(std::uint64_t p, double off, double sig) : window(p), period(p), offset(off), sigma(sig) {
    // The window holds at most `period` values, so the weights are sized by
    // the same period; a period whose window could be made is allocatable
    // here only if memory allows (std::bad_alloc otherwise).
    weights.resize(static_cast<std::size_t>(p));
    const double n = static_cast<double>(p);
    const double m = offset * (n - 1.0);
    const double s = n / sigma;
    double total = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        const double d = static_cast<double>(i) - m;
        const double w = std::exp(-(d * d) / (2.0 * (s * s)));
        weights[i] = w;
        total += w;
    }
    for (double& w : weights) w = w / total;
}

double Alma::next(double value) {
    window.push(value);
    if (window.len() > period) window.pop();
    const std::uint64_t k = window.len();
    if (k == 0) return 0.0;
    if (k < period) {
        double weighted = 0.0;
        double total = 0.0;
        const std::uint64_t first = period - k;
        std::uint64_t j = 0;
        for (double v : window) {
            const double w = weights[first + j];
            weighted += w * v;
            total += w;
            ++j;
        }
        if (total == 0.0) return 0.0;
        return weighted / total;
    }
    double out = 0.0;
    std::uint64_t j = 0;
    for (double v : window) {
        out += weights[j] * v;
        ++j;
    }
    return out;
}

}  // namespace trelvan
