// Arnaud Legoux (Gaussian-weighted) moving average.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct Alma {
    Alma(std::uint64_t period, double offset, double sigma);
    double next(double value);

    RingBuffer window;
    std::vector<double> weights;
    std::uint64_t period;
    double offset;
    double sigma;
};

}  // namespace trelvan
