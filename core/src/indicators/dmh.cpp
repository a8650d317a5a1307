#include "core/src/indicators/dmh.hpp"

#include "core/src/indicators/hann.hpp"

namespace trelvan {

Dmh::Dmh(std::uint64_t length_) : window(length_), length(length_), sf(1.0 / static_cast<double>(length_)) {}

double Dmh::next(double high, double low) {
    const std::uint64_t old = count;
    ++count;
    double plus = 0.0;
    double minus = 0.0;
    if (previous_high && previous_low) {
        const double up = high - *previous_high;
        const double down = *previous_low - low;
        if (up > down && up > 0.0) plus = up;
        else if (down > 0.0 && down > up) minus = down;
    }
    previous_high = high;
    previous_low = low;
    const double dm = plus - minus;
    ema = old != 0 ? sf * dm + (1.0 - sf) * ema : dm;
    window.push_front(ema);
    if (window.len() > length) window.pop_back();
    const std::uint64_t k = window.len();
    while (weights.size() < k) {
        const double w = hann_weight(weights.size(), length);
        weights.push_back(w);
        prefix_sum += w;
    }
    double sum = 0.0;
    for (std::uint64_t i = 0; i < k; ++i) sum += weights[static_cast<std::size_t>(i)] * window.at(i);
    // While filling, the divisor is the sum of the first k weights; once
    // full, the sum of all of them: both are the prefix computed so far.
    const double divisor = prefix_sum;
    if (divisor == 0.0) return 0.0;
    return sum / divisor;
}

}  // namespace trelvan
