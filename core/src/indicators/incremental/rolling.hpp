// Rolling extremes, their bar indices, the rolling sum and the mid-values.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

enum class Extreme { Highest, Lowest };

// Largest (Max) or smallest (Min) value of the last `period` inputs, NaN
// values passed over; NaN until the window is full. Period 0 keeps only the
// newest value.
template <Extreme E>
struct WindowExtreme {
    explicit WindowExtreme(std::uint64_t period) : window(period), period(period) {}
    double next(double value);

    RingBuffer window;
    std::uint64_t period;
};

using Max = WindowExtreme<Extreme::Highest>;
using Min = WindowExtreme<Extreme::Lowest>;

// Absolute bar index (0 = first bar given) of the window's largest (Maxindex)
// or smallest (Minindex) value; ties go to the oldest position.
template <Extreme E>
struct WindowExtremeIndex {
    explicit WindowExtremeIndex(std::uint64_t period) : window(period), period(period) {}
    double next(double value);

    RingBuffer window;
    std::uint64_t period;
    std::uint64_t bar_count = 0;
};

using Maxindex = WindowExtremeIndex<Extreme::Highest>;
using Minindex = WindowExtremeIndex<Extreme::Lowest>;

// Running sum of the last `period` inputs (never recomputed).
struct Sum {
    explicit Sum(std::uint64_t period) : window(period), period(period) {}
    double next(double value);

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
};

// (max + min) / 2 of one input (Midpoint) or of highs and lows (Midprice).
struct Midpoint {
    explicit Midpoint(std::uint64_t period) : max(period), min(period), period(period) {}
    double next(double x);

    Max max;
    Min min;
    std::uint64_t period;
};

struct Midprice {
    explicit Midprice(std::uint64_t period) : max(period), min(period), period(period) {}
    double next(double high, double low);

    Max max;
    Min min;
    std::uint64_t period;
};

extern template struct WindowExtreme<Extreme::Highest>;
extern template struct WindowExtreme<Extreme::Lowest>;
extern template struct WindowExtremeIndex<Extreme::Highest>;
extern template struct WindowExtremeIndex<Extreme::Lowest>;

}  // namespace trelvan
