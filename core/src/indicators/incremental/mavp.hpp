// Simple moving average with a per-bar period.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Mean of the last p inputs, p being the bar's period rounded half away from
// zero, saturated to an unsigned integer (NaN and negatives give 0) and
// bounded to [minperiod, maxperiod]: raised to minperiod first, then cut to
// maxperiod, so bounds given the wrong way round give maxperiod. NaN until
// maxperiod values have been seen; maxperiod 0 gives NaN for ever. Only the
// last maxperiod inputs are ever read, so only those are kept. The type code
// is stored (1..8 kept, anything else 0); the average is always simple.
struct Mavp {
    Mavp(std::uint64_t minperiod, std::uint64_t maxperiod, std::uint8_t matype);
    double next(double value, double period);

    RingBuffer history;       // the last maxperiod inputs, oldest first
    std::uint64_t count = 0;  // inputs taken so far
    std::uint64_t minperiod;
    std::uint64_t maxperiod;
    std::uint8_t matype;
};

}  // namespace trelvan
