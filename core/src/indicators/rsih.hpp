// RSI with Hann-shaped weights on its moves.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Move j (j = 1 .. length, the newest first) has weight 1 - cos(2 pi j /
// (length + 1)); 0.0 for `length` bars and when the weighted moves sum to
// 1e-10 or less. The weights are computed on the first full bar.
struct Rsih {
    explicit Rsih(std::uint64_t length);
    double next(double x);

    RingBuffer window;            // newest first, `length` + 1 values
    std::vector<double> weights;  // weights[j - 1] is weight j
    std::uint64_t length;
};

}  // namespace trelvan
