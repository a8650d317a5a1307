/*
 * Keeps the last length + 1 super-smoothed values. Once full, it averages how far they lie from
 * the line joining the newest and oldest, and divides by a running RMS of that average.
 */
#include "core/src/indicators/reflex.hpp"

#include <cmath>

#include "core/src/utils/sizes.hpp"

namespace trelvan {

FlexState::FlexState(std::uint64_t length_)
    : window(size_sum(length_, 1)), length(length_), smoother(length_ / 2) {}

bool FlexState::push(double x) {
    window.push_front(smoother.next(x));
    if (window.len() > length + 1) window.pop_back();
    return window.len() > length;
}

double FlexState::normalise(double sum) {
    // Uses an exponential mean square with weight 0.04 on the new value. It stays zero until a
    // nonzero sum arrives, and the result is 0.0 meanwhile.
    ms = 0.04 * (sum * sum) + 0.96 * ms;
    return ms > 0.0 ? sum / std::sqrt(ms) : 0.0;
}

double Reflex::next(double x) {
    if (!state.push(x)) return 0.0;
    const RingBuffer& f = state.window;
    const std::uint64_t n = state.length;
    const double l = static_cast<double>(n);
    const double newest = f.at(0);
    // i counts back in time, so newest + n * slope equals f.at(n) up to rounding. The last term of
    // the sum is therefore about zero.
    const double slope = (f.at(n) - newest) / l;
    double sum = 0.0;
    for (std::uint64_t i = 1; i <= n; ++i) sum += newest + static_cast<double>(i) * slope - f.at(i);
    return state.normalise(sum / l);
}

}  // namespace trelvan
