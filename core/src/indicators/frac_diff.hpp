// Fixed-width fractional differencing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Sum of weight k times the input k bars back over as many inputs as there
// are weights; NaN until that many inputs were seen. A NaN input returns NaN
// and changes nothing.
struct FracDiff {
    FracDiff(double d, double threshold);
    double next(double x);

    // w0 = 1, wk = -w(k-1) ((d - k) + 1) / k, stopping before the first weight
    // of magnitude below `threshold` and after w10000 in any case.
    static std::vector<double> weights(double d, double threshold);

    std::vector<double> w;
    RingBuffer window;  // oldest first
    double d;
};

}  // namespace trelvan
