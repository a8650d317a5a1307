// The front-pushed window and lazily computed weights shared by the Hann,
// Hamming and triangle filters.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Window of the last `n` inputs, newest at position 0, and the weights that
// multiply them (weight i goes with the value i bars back). The weights are
// computed once, on the first bar with a full window, in index order; their
// sum is accumulated in the same order.
struct WeightedWindow {
    explicit WeightedWindow(std::uint64_t n_) : window(n_), n(n_) {}

    // Pushes x at the front, drops the oldest beyond n; true when n values are held.
    bool push(double x) {
        window.push_front(x);
        if (window.len() > n) window.pop_back();
        return window.len() >= n;
    }

    template <class WeightAt>
    void ensure_weights(WeightAt weight_at) {
        if (ready) return;
        weights.reserve(static_cast<std::size_t>(n));
        double sum = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double w = weight_at(i);
            weights.push_back(w);
            sum += w;
        }
        weight_sum = sum;
        ready = true;
    }

    // Sum of weight i times the value i bars back, in index order.
    double weighted_sum() const noexcept {
        double sum = 0.0;
        const std::size_t k = weights.size();
        for (std::size_t i = 0; i < k; ++i) sum += weights[i] * window.at(i);
        return sum;
    }

    RingBuffer window;
    std::vector<double> weights;
    std::uint64_t n;
    double weight_sum = 0.0;
    bool ready = false;
};

}  // namespace trelvan
