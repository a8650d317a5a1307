// Momentum normalised by the range of recent moves, smoothed.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/tracked_extreme_blocks.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// The move against the price `period` bars back, placed within the range of
// the last `lookback_period` such moves (0 to 1, signed by its direction),
// exponentially smoothed over `ema_pds` bars and scaled by 100. 0.0 for the
// first `period` bars. The range of the moves comes from a sliding extreme
// pair over them (constant time per bar, whatever `lookback_period`).
struct Sdo {
    Sdo(std::uint64_t lookback_period, std::uint64_t period, std::uint64_t ema_pds);
    double next(double value);

    Ema ema;
    RingBuffer prices_window;
    RingBuffer moves;
    std::uint64_t lookback_period;
    std::uint64_t period;
    SlidingExtremePair move_extremes;  // of the moves window
};

}  // namespace trelvan
