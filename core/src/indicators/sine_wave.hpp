// Sine and lead sine of the phase angle of the phasor, on the state shared
// with Phasor.
#pragma once

#include "core/src/indicators/phasor.hpp"

namespace trelvan {

struct SineWaveOutput {
    double sine;
    double lead_sine;
};

// (0.0, 0.0) for bars 1 to 6; then, with angle = atan(q1 / i1) in degrees
// when |i1| > 0.0001 (else 0), (sin angle, sin(angle + 45)).
struct SineWave {
    SineWaveOutput next(double x);

    PhasorState state;
};

}  // namespace trelvan
