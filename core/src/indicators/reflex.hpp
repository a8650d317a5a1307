// Reflex and the state it shares with Trendflex: a super-smoothed price
// compared with its own last `length` values, normalised by a running RMS.
#pragma once

#include <cstdint>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// The state of Reflex and Trendflex, built by one constructor.
struct FlexState {
    explicit FlexState(std::uint64_t length);
    // Smooths x and pushes it at the front (at most length + 1 held); false
    // while `length` values or fewer are held.
    bool push(double x);
    // Updates the running mean square with sum and returns sum / rms, or
    // 0.0 when the mean square is not positive.
    double normalise(double sum);

    RingBuffer window;  // smoothed values, newest first
    std::uint64_t length;
    SuperSmoother smoother;  // period length / 2
    double ms = 0.0;
};

// Mean distance of the last `length` smoothed values from the straight line
// through the newest and the one `length` bars back; 0.0 for `length` bars.
struct Reflex {
    explicit Reflex(std::uint64_t length) : state(length) {}
    double next(double x);

    FlexState state;
};

}  // namespace trelvan
