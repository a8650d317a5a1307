// Instantaneous trendline: the average price over the dominant cycle that a
// homodyne discriminator measures, smoothed by a four-bar weighted average.
#pragma once

#include <cstdint>

#include "core/src/indicators/hilbert_transform.hpp"
#include "core/src/indicators/homodyne_discriminator.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Returns the input for bars 1 to 11; the discriminator runs from bar 7.
struct InstantaneousTrendline {
    InstantaneousTrendline() : prices(RingBuffer::zeros(50)) {}
    double next(double x);

    EhlersWma4 smoother;
    HomodyneCore homodyne;
    RingBuffer prices;  // the last 50 inputs, newest first (zeros at the start)
    EhlersWma4 trend_smoother;
    double smooth_period = 6.0;
    std::uint64_t count = 0;
};

}  // namespace trelvan
