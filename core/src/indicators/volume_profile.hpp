// Volume profile: the point of control, the middle of the price bin that
// traded the most volume over a window.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// NaN for `period` 0; the low price when every price in the window is the
// same. `bins` 0 counts as one bin. The histogram is allocated on the first
// bar that needs it and reused. Above kDenseBins bins no histogram is made:
// only the bins the window's prices fall in are summed, the others hold 0.0,
// and the point of control is the same bin.
struct VolumeProfile {
    VolumeProfile(std::uint64_t period, std::uint64_t bins);
    double next(double price, double volume);

    static constexpr std::uint64_t kDenseBins = 65536;
    struct BinVolume {
        std::uint64_t bin;
        double volume;
    };
    std::vector<BinVolume> touched;  // the sparse form's bins, reused

    RingBuffer prices;   // oldest first
    RingBuffer volumes;  // oldest first, beside the prices
    std::uint64_t period;
    std::uint64_t bins;
    std::vector<double> histogram;

private:
    std::uint64_t sparse_poc(double lo, double width);
};

}  // namespace trelvan
