#include "core/src/indicators/sine_wave.hpp"

#include <cmath>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

SineWaveOutput SineWave::next(double x) {
    PhasorOutput p{0.0, 0.0};
    if (!state.step(x, &p)) return {0.0, 0.0};
    double angle = 0.0;
    // A NaN in-phase part fails the test and keeps the angle at 0.
    if (std::fabs(p.in_phase) > 0.0001) angle = std::atan(p.quadrature / p.in_phase) * 57.29577951308232;
    return {std::sin(angle * kDegToRad), std::sin((angle + 45.0) * kDegToRad)};
}

}  // namespace trelvan
