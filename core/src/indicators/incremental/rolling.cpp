#include "core/src/indicators/incremental/rolling.hpp"

#include <cmath>
#include <limits>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Common window step: returns whether the window is full.
bool slide(RingBuffer& w, std::uint64_t period, double value) {
    if (w.len() >= period && w.len() != 0) w.pop();
    w.push(value);
    return w.len() >= period;
}

template <Extreme E>
bool better(double v, double best) {
    if constexpr (E == Extreme::Highest) return v > best;
    else return v < best;
}

template <Extreme E>
constexpr double start_value() {
    return E == Extreme::Highest ? -kInf : kInf;
}
}  // namespace

template <Extreme E>
void ExtremeCandidates<E>::update(const RingBuffer& window) {
    const std::uint64_t oldest = window.tail();
    while (!queue.empty() && queue.front() < oldest) queue.pop_front();
    const double value = window.back();
    if (!better<E>(value, start_value<E>())) return;
    while (!queue.empty() && better<E>(value, window.at(queue.back() - oldest))) queue.pop_back();
    queue.push_back(window.head() - 1);
}

// The result is the literal scan of the window from the oldest, taking a
// value only when strictly beyond the best so far (start -infinity or
// +infinity); the candidates give the same value and position.
template <Extreme E>
double WindowExtreme<E>::next(double value) {
    const bool full = slide(window, period, value);
    candidates.update(window);
    if (!full) return kNaN;
    if (candidates.queue.empty()) return start_value<E>();
    return window.at(candidates.best_position(window));
}

template <Extreme E>
double WindowExtremeIndex<E>::next(double value) {
    const bool full = slide(window, period, value);
    candidates.update(window);
    bar_count += 1;
    if (!full) return kNaN;
    const std::uint64_t best_pos = candidates.best_position(window);
    return static_cast<double>(bar_count + best_pos - period);
}

template struct ExtremeCandidates<Extreme::Highest>;
template struct ExtremeCandidates<Extreme::Lowest>;

template struct WindowExtreme<Extreme::Highest>;
template struct WindowExtreme<Extreme::Lowest>;
template struct WindowExtremeIndex<Extreme::Highest>;
template struct WindowExtremeIndex<Extreme::Lowest>;

double Sum::next(double value) {
    if (window.len() >= period && window.len() != 0) sum -= *window.pop();
    window.push(value);
    sum += value;
    if (window.len() < period) return kNaN;
    return sum;
}

double Midpoint::next(double x) {
    const double a = max.next(x);
    const double b = min.next(x);
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return (a + b) * 0.5;
}

double Midprice::next(double high, double low) {
    const double a = max.next(high);
    const double b = min.next(low);
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return (a + b) * 0.5;
}

}  // namespace trelvan
