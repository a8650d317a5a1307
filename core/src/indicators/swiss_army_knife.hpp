// Configurable second-order filter with nine classic responses.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/tail_list.hpp"

namespace trelvan {

enum class SwissMode : std::uint8_t {
    EMA = 0,
    SMA = 1,
    Gauss = 2,
    Butterworth = 3,
    Smooth = 4,
    HighPass = 5,
    TwoPoleHighPass = 6,
    BandPass = 7,
    BandStop = 8,
};

// result = c0 (b0 x0 + b1 x1 + b2 x2) + a1 y1 + a2 y2 - c1 xn once more than
// `period` bars were seen; before that 0.0 in the two high-pass modes and the
// input otherwise. In SMA mode xn is the input `period` bars back; only the
// inputs still to be read are kept.
struct SwissArmyKnife {
    SwissArmyKnife(SwissMode mode, std::uint64_t period, double delta);
    double next(double x);

    TailList history;
    std::uint64_t period;
    double delta;
    double c0 = 1.0, c1 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x0 = 0.0, x1 = 0.0, x2 = 0.0;
    double y1 = 0.0, y2 = 0.0;
    std::uint64_t count = 0;
    SwissMode mode;
};

}  // namespace trelvan
