/*
 * Once the shared window is full, averages how far the newest value leads each of the `length`
 * earlier values, then normalises that mean.
 */
#include "core/src/indicators/trendflex.hpp"

namespace trelvan {

double Trendflex::next(double x) {
    if (!state.push(x)) return 0.0;
    const RingBuffer& f = state.window;
    const std::uint64_t n = state.length;
    const double newest = f.at(0);
    double sum = 0.0;
    for (std::uint64_t i = 1; i <= n; ++i) sum += newest - f.at(i);
    return state.normalise(sum / static_cast<double>(n));
}

}  // namespace trelvan
