// Streaming MESA adaptive moving average and its following average.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct MamaOutput {
    double mama;
    double fama;
};

// Hilbert-transform based adaptive average. Bars 1 to 5 pass the input
// through; from bar 6 the windows (front-pushed, position k = k bars back,
// started full of zeros) feed the cycle measurement. Bounds are applied as
// "raise to the lower bound, then cut to the upper bound". Limits that cannot
// be ordered (slowlimit above fastlimit, or either NaN) make every call from
// bar 6 on throw std::invalid_argument; so does a cycle period that an
// infinite or NaN input has made NaN, from the bar after.
struct Mama {
    Mama(double fastlimit, double slowlimit);
    MamaOutput next(double x);

    RingBuffer price;
    RingBuffer smooth;
    RingBuffer detrender;
    RingBuffer in_phase;
    RingBuffer quadrature;
    double fastlimit;
    double slowlimit;
    double i2 = 0.0;
    double q2 = 0.0;
    double re = 0.0;
    double im = 0.0;
    double period = 0.0;
    double prev_phase = 0.0;
    double mama = 0.0;
    double fama = 0.0;
    std::uint64_t bar_count = 0;
};

}  // namespace trelvan
