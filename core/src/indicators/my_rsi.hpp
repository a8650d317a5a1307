// The RSI stage of the rocket RSI: the balance of up and down moves over a
// window, from -1 to 1.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// (up - down) / (up + down) over the last `length` moves (`length` + 1 values,
// newest first); 0.0 while the window fills and when there was no move.
struct MyRsi {
    explicit MyRsi(std::uint64_t length);
    double next(double value);

    RingBuffer window;  // newest first, `length` + 1 values
    std::uint64_t length;
};

}  // namespace trelvan
