// Rolling extremes, their bar indices, the rolling sum and the mid-values.
#pragma once

#include <cstdint>

#include "core/src/utils/index_deque.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

enum class Extreme { Highest, Lowest };

// Candidates of a window's extreme: the absolute positions (push counts) of
// the values that can still become the window's largest (smallest), oldest
// first. A value enters only when it is strictly beyond the start value
// (-infinity, +infinity), so NaN never does; it removes the newer candidates
// it strictly beats, and equal values stay, so the front is the oldest
// position of the extreme. Constant time per step, amortised.
template <Extreme E>
struct ExtremeCandidates {
    // After `window` has taken its newest value: drops what left the window
    // and enters the newest value.
    void update(const RingBuffer& window);
    // Position of the extreme counted from the window's oldest value, 0 when
    // the window holds no candidate.
    std::uint64_t best_position(const RingBuffer& window) const noexcept {
        return queue.empty() ? 0 : queue.front() - window.tail();
    }

    IndexDeque queue;
};

// Largest (Max) or smallest (Min) value of the last `period` inputs, NaN
// values passed over; NaN until the window is full. Period 0 keeps only the
// newest value.
template <Extreme E>
struct WindowExtreme {
    explicit WindowExtreme(std::uint64_t period) : window(period), period(period) {}
    double next(double value);

    RingBuffer window;
    std::uint64_t period;
    ExtremeCandidates<E> candidates;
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
    ExtremeCandidates<E> candidates;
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

extern template struct ExtremeCandidates<Extreme::Highest>;
extern template struct ExtremeCandidates<Extreme::Lowest>;
extern template struct WindowExtreme<Extreme::Highest>;
extern template struct WindowExtreme<Extreme::Lowest>;
extern template struct WindowExtremeIndex<Extreme::Highest>;
extern template struct WindowExtremeIndex<Extreme::Lowest>;

}  // namespace trelvan
