// Phasor and the state it shares with SineWave: in-phase and quadrature
// parts of the Hilbert transform of the four-bar smoothed price, at a fixed
// period of 6.
#pragma once

#include <cstdint>

#include "core/src/indicators/hilbert_transform.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct PhasorOutput {
    double in_phase;
    double quadrature;
};

// The state of Phasor and SineWave, built by one constructor.
struct PhasorState {
    PhasorState() : detrender_history(RingBuffer::zeros(7)) {}
    // One bar: false during bars 1 to 6 (only the smoother runs), else true
    // with the in-phase and quadrature parts in *out.
    bool step(double x, PhasorOutput* out);

    EhlersWma4 smoother;
    HilbertTransform detrender, q1;
    RingBuffer detrender_history;  // the last seven detrender values, newest first
    double period = 6.0;           // never changes
    std::uint64_t count = 0;
};

// (0.0, 0.0) for bars 1 to 6, then (detrender 3 bars back, quadrature).
struct Phasor {
    PhasorOutput next(double x);

    PhasorState state;
};

}  // namespace trelvan
