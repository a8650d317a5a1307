/*
 * Defines the Gaussian density declared in the regime header, with 2pi as a constant.
 */
#include "core/src/regimes/regime.hpp"

#include <cmath>

namespace trelvan {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

double gaussian_density(double d, double s) noexcept {
    return std::exp((-d * d) / (s * s + s * s)) / std::sqrt(s * s * kTwoPi);
}

}  // namespace trelvan
