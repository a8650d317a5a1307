// Head-and-shoulders tops and bottoms found among the scanner's pivots: the
// setup awaiting its neckline breakout and the confirmed pattern.
#pragma once

#include <cstdint>

namespace trelvan {

struct HsSetup {
    std::uint32_t id = 0;
    std::uint64_t left_shoulder_bar = 0;
    std::uint64_t head_bar = 0;
    std::uint64_t right_shoulder_bar = 0;
    double neckline_slope = 0.0;
    double neckline_intercept = 0.0;
    double height = 0.0;
    double height_atr = 0.0;
    double score = 0.0;
    bool is_bearish = false;
    std::uint64_t last_seen_count = 0;
};

struct HsPattern {
    std::uint32_t id = 0;
    bool is_bearish = false;
    double height = 0.0;
    double height_atr = 0.0;
    double score = 0.0;
    bool breakout_confirmed = true;
};

}  // namespace trelvan
