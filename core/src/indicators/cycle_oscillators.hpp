// Cycle oscillators: the channel-normalised band-pass, the cyber cycle and
// the RMS-normalised cybernetic oscillator.
#pragma once

#include <cstdint>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct ChannelCycleOutput {
    double value;
    double lead;
};

// Band-pass (bandwidth 0.2) of the input normalised inside the channel of
// its last `period` values, and its rate of change as a lead line;
// (0.0, 0.0) while the history fills.
struct ChannelCycle {
    explicit ChannelCycle(std::uint64_t period);
    ChannelCycleOutput next(double x);

    RingBuffer history;  // oldest first, `period` values
    std::uint64_t period;
    Bandpass bandpass;   // fed the normalised inputs
};

struct CyberCycleOutput {
    double cycle;
    double trigger;
};

// Ehlers' cyber cycle with alpha = 2 / (length + 1): a high-pass of the
// four-bar smoothed input, the raw-input form for the first six bars; the
// trigger is the previous bar's cycle.
struct CyberCycle {
    explicit CyberCycle(std::uint64_t length);
    CyberCycleOutput next(double input);

    double x = 0.0, x1 = 0.0, x2 = 0.0, x3 = 0.0;
    double alpha;
    double smooth = 0.0, smooth1 = 0.0, smooth2 = 0.0;
    double cycle1 = 0.0, cycle2 = 0.0;  // the cycles of the last two bars
    std::uint64_t count = 0;
};

// High-pass then super smoother, divided by the RMS of the last `rms_len`
// outputs (the sum of squares is divided by `rms_len` also while filling).
struct CyberneticOscillator {
    CyberneticOscillator(std::uint64_t hp_length, std::uint64_t lp_length, std::uint64_t rms_len);
    double next(double x);

    RingBuffer window;  // oldest first
    HighPass hp;
    SuperSmoother lp;
    std::uint64_t rms_len;
    double sum_squares = 0.0;
};

}  // namespace trelvan
