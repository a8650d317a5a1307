/*
 * Runs a Gaussian low-pass filter of one to four poles: the constructor turns the period into the
 * factor alpha, and next applies the recursion for the pole count over the stored outputs, which
 * it then shifts back one slot.
 */
#include "core/src/indicators/gaussian.hpp"

#include <cmath>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

Gaussian::Gaussian(std::uint64_t period, std::uint64_t poles_) {
    poles = poles_ == 0 ? 1 : (poles_ > 4 ? 4 : poles_);
    const double np = static_cast<double>(poles);
    const double beta = (1.0 - std::cos(kTwoPi / static_cast<double>(period))) /
                        (std::pow(2.0, 1.0 / (2.0 * np)) - 1.0);
    alpha = std::sqrt(2.0 * beta + beta * beta) - beta;
    alpha_pow = std::pow(alpha, np);
    one_minus_alpha = 1.0 - alpha;
}

double Gaussian::next(double x) {
    ++count;
    double result = x;
    // The y terms follow the binomial expansion of (1 - e z)^poles and alpha_pow equals (1 -
    // e)^poles, so the weights sum to 1 and a constant input stays constant.
    if (count > poles) {
        const double e = one_minus_alpha;
        const double y1 = outputs[0], y2 = outputs[1], y3 = outputs[2], y4 = outputs[3];
        switch (poles) {
            case 1:
                result = alpha_pow * x + e * y1;
                break;
            case 2:
                result = alpha_pow * x + 2.0 * e * y1 - e * e * y2;
                break;
            case 3:
                result = alpha_pow * x + 3.0 * e * y1 - 3.0 * (e * e) * y2 + (e * e * e) * y3;
                break;
            default:
                result = alpha_pow * x + 4.0 * e * y1 - 6.0 * (e * e) * y2 + 4.0 * (e * e * e) * y3 -
                         (e * e * e * e) * y4;
                break;
        }
    }
    for (std::size_t k = outputs.size() - 1; k > 0; --k) outputs[k] = outputs[k - 1];
    outputs[0] = result;
    return result;
}

}  // namespace trelvan
