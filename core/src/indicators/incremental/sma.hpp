// Simple, weighted and Hull moving averages.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Simple moving average with a running value from the first bar.
struct Sma {
    explicit Sma(std::uint64_t period);
    double next(double value);

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
};

// Running simple average of composite indicators: NaN until the window is
// full; the leaving value is subtracted before the new one is added.
struct SmaStage {
    explicit SmaStage(std::uint64_t period);
    double next(double value);

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
};

// Linearly weighted moving average (running value from the first bar).
struct Wma {
    explicit Wma(std::uint64_t period);
    double next(double value);

    RingBuffer window;
    std::uint64_t period;
};

// Hull moving average built from three weighted averages.
struct Hma {
    explicit Hma(std::uint64_t period);
    double next(double value);

    Wma half;
    Wma full;
    Wma root;
};

}  // namespace trelvan
