// Smoothing and quadrature stages of the Hilbert-transform cycle tools.
#pragma once

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Four-bar weighted average (4 x + 3 x1 + 2 x2 + x3) / 10 over zeros at the
// start: the first bar returns 0.4 x.
struct EhlersWma4 {
    EhlersWma4() : window(RingBuffer::zeros(4)) {}
    double next(double x);

    RingBuffer window;  // the last four inputs, newest first
};

// Four-tap Hilbert transformer over the last seven inputs (zeros at the
// start), scaled by the current period estimate:
// (0.0962 v + 0.5769 v2 - 0.5769 v4 - 0.0962 v6) (0.075 period + 0.54).
struct HilbertTransform {
    HilbertTransform() : window(RingBuffer::zeros(7)) {}
    double next(double value, double period);

    RingBuffer window;  // the last seven inputs, newest first
};

}  // namespace trelvan
