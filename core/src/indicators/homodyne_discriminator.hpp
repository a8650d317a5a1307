// Dominant-cycle period from a homodyne discriminator.
#pragma once

#include <cstdint>

#include "core/src/indicators/hilbert_transform.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// The discriminator proper: Hilbert stages, detrender history, the smoothed
// in-phase and quadrature parts, their homodyne products and the period.
// `step` takes one smoothed price and returns the new period; the states
// that measure the period (the discriminator itself, the instantaneous
// trendline) run their own warm-up before calling it.
struct HomodyneCore {
    HomodyneCore() : detrender_history(RingBuffer::zeros(7)) {}
    double step(double smooth);

    HilbertTransform detrender, q1, ji, jq;
    RingBuffer detrender_history;  // the last seven detrender values, newest first
    double i2 = 0.0, q2 = 0.0;
    double re = 0.0, im = 0.0;
    double period = 6.0;
};

// 0.0 for bars 1 to 6 (the four-bar smoother runs from bar 1), then the
// period, kept within [6, 50] for finite input and moved a fifth of the way
// to the clamped estimate per bar.
struct HomodyneDiscriminator {
    double next(double x);

    EhlersWma4 smoother;
    HomodyneCore core;
    std::uint64_t count = 0;
};

}  // namespace trelvan
