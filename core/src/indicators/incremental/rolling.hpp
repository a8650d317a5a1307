// Rolling extremes, their bar indices, the rolling sum and the mid-values.
#pragma once

#include <cstdint>
#include <limits>

#include "core/src/utils/index_deque.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

enum class Extreme { Highest, Lowest };

namespace rolling_detail {

// Common window step: pops the oldest value of a full window, pushes the new
// one; whether the window is full.
inline bool slide(RingBuffer& w, std::uint64_t period, double value) noexcept {
    if (w.len() >= period && w.len() != 0) w.pop();
    w.push(value);
    return w.len() >= period;
}

template <Extreme E>
inline bool better(double v, double best) noexcept {
    if constexpr (E == Extreme::Highest) return v > best;
    else return v < best;
}

template <Extreme E>
constexpr double start_value() noexcept {
    return E == Extreme::Highest ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
}

}  // namespace rolling_detail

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
    void update(const RingBuffer& window) {
        const std::uint64_t oldest = window.tail();
        while (!queue.empty() && queue.front() < oldest) queue.pop_front();
        const double value = window.back();
        if (!rolling_detail::better<E>(value, rolling_detail::start_value<E>())) return;
        while (!queue.empty() && rolling_detail::better<E>(value, window.at(queue.back() - oldest))) queue.pop_back();
        queue.push_back(window.head() - 1);
    }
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
    // The value the literal scan of the window gives (from the oldest, a
    // value taken only when strictly beyond the best so far, starting at
    // -infinity or +infinity), read from the candidates.
    double next(double value) {
        const bool full = rolling_detail::slide(window, period, value);
        candidates.update(window);
        if (!full) return std::numeric_limits<double>::quiet_NaN();
        if (candidates.queue.empty()) return rolling_detail::start_value<E>();
        return window.at(candidates.best_position(window));
    }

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
    double next(double value) {
        const bool full = rolling_detail::slide(window, period, value);
        candidates.update(window);
        bar_count += 1;
        if (!full) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(bar_count + candidates.best_position(window) - period);
    }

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


}  // namespace trelvan
