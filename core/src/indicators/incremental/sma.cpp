#include "core/src/indicators/incremental/sma.hpp"

#include <cmath>
#include <limits>

#include "core/src/utils/convert.hpp"

namespace trelvan {

Sma::Sma(std::uint64_t p) : window(p), period(p) {}

double Sma::next(double value) {
    window.push(value);
    double s = sum + value;
    if (window.len() > period) {
        double oldest = *window.pop();
        s = s - oldest;
    }
    sum = s;
    return s / static_cast<double>(window.len());
}

SmaStage::SmaStage(std::uint64_t p) : window(p), period(p) {}

double SmaStage::next(double value) { return step(value); }

Wma::Wma(std::uint64_t p) : window(p), period(p) {}

double Wma::next(double value) {
    window.push(value);
    if (window.len() > period) {
        window.pop();
        filling = false;
    }
    if (filling) {
        const double w = static_cast<double>(window.len());
        fill_weighted += w * value;
        fill_total += w;
        return fill_weighted / fill_total;
    }
    double weighted = 0.0;
    double total = 0.0;
    std::uint64_t k = 0;
    for (double v : window) {
        ++k;
        double w = static_cast<double>(k);
        weighted += w * v;
        total += w;
    }
    if (total == 0.0) return 0.0;
    return weighted / total;
}

Hma::Hma(std::uint64_t p)
    : half(p / 2), full(p), root(saturating_u64(std::sqrt(static_cast<double>(p)))) {}

double Hma::next(double value) {
    double h = half.next(value);
    double f = full.next(value);
    return root.next(2.0 * h - f);
}

}  // namespace trelvan
