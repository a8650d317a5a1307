// Smoothing stages of the Hilbert-transform cycle tools.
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

}  // namespace trelvan
