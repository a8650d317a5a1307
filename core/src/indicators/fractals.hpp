// Bar-by-bar pattern detectors: five-bar fractals and the doji candle.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct FractalsOutput {
    bool bearish;
    bool bullish;
};

// Williams fractals: on each bar, tests the bar two bars back against the
// two bars on each side of it (strictly higher high: bearish; strictly lower
// low: bullish). (false, false) for bars 1 to 4.
struct Fractals {
    Fractals();
    FractalsOutput next(double high, double low);

    RingBuffer highs;
    RingBuffer lows;
};

// Doji detector: 100.0 when the body |close - open| is at most one tenth of
// the average high - low range of the ten bars before, 0.0 otherwise and for
// bars 1 to 10. Never NaN.
struct CdlDoji {
    CdlDoji();
    double next(double open, double high, double low, double close);

    RingBuffer window;
    std::uint64_t count = 0;
    double ranges_sum = 0.0;
};

}  // namespace trelvan
