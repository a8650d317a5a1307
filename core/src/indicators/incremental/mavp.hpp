// Simple moving average with a per-bar period.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/tail_list.hpp"

namespace trelvan {

// Mean of the last p inputs, p being the bar's period rounded half away from
// zero, saturated to an unsigned integer (NaN and negatives give 0) and
// bounded to [minperiod, maxperiod]. NaN until maxperiod values have been
// seen; maxperiod 0 gives NaN for ever. Bounds the wrong way round
// (minperiod above maxperiod) cannot be applied: from the first bar that
// needs them every call throws std::invalid_argument. The history grows with
// the inputs (nothing is allocated up front); only the last maxperiod inputs
// are ever read, so older ones are released. The type code is stored (1..8
// kept, anything else 0); the average is always simple.
struct Mavp {
    Mavp(std::uint64_t minperiod, std::uint64_t maxperiod, std::uint8_t matype);
    double next(double value, double period);

    TailList history;  // every input by absolute position; old ones released
    std::uint64_t minperiod;
    std::uint64_t maxperiod;
    std::uint8_t matype;
};

}  // namespace trelvan
