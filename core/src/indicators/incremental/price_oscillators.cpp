#include "core/src/indicators/incremental/price_oscillators.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

template <PriceOscillatorKind Kind>
double PriceOscillator<Kind>::next(double x) {
    const double a = fast.next(x);
    const double b = slow.next(x);
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    if constexpr (Kind == PriceOscillatorKind::Absolute) {
        return a - b;
    } else {
        if (b == 0.0) return kNaN;
        return (a - b) / b * 100.0;
    }
}

template struct PriceOscillator<PriceOscillatorKind::Absolute>;
template struct PriceOscillator<PriceOscillatorKind::Percent>;

Trix::Trix(std::uint64_t p) : period(p), stages{EmaStage(p), EmaStage(p), EmaStage(p)} {}

double Trix::next(double x) {
    if (period < 2) return kNaN;
    double in = x;
    for (auto& s : stages) {
        in = s.next(in);
        if (std::isnan(in)) return kNaN;
    }
    const double e3 = in;
    double result;
    if (!previous) {
        result = kNaN;
    } else if (*previous == 0.0) {
        result = 0.0;
    } else {
        result = (e3 - *previous) / *previous * 100.0;
    }
    previous = e3;
    return result;
}

}  // namespace trelvan
