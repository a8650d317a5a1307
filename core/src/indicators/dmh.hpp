// Directional movement smoothed by an exponential average and a Hann window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Hann-weighted average of the exponentially smoothed (factor 1 / length)
// plus-minus directional movement; a running weighted average while the
// window fills. The Hann weights are computed as the window first needs them.
struct Dmh {
    explicit Dmh(std::uint64_t length);
    double next(double high, double low);

    std::optional<double> previous_high;
    std::optional<double> previous_low;
    RingBuffer window;  // newest first
    std::vector<double> weights;
    std::uint64_t length;
    double sf;
    double ema = 0.0;
    double prefix_sum = 0.0;  // sum of the weights computed so far, in index order
    std::uint64_t count = 0;
};

}  // namespace trelvan
