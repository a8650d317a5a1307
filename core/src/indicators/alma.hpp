// Arnaud Legoux (Gaussian-weighted) moving average.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// The weights w_i = exp(-(i - m)^2 / (2 s^2)), i = 0 .. period - 1, are
// normalised by their sum, which the constructor adds up term by term
// without keeping the terms. A window of k values uses the last k weights,
// so only those are kept: `weights` holds w_(period - L) .. w_(period - 1)
// for L = weights.size(), all of them once the window has filled (and from
// the start for a period up to 1024); it grows, doubling, as the window
// does. Nothing is sized by the period before the bars need it; a period whose
// window cannot be addressed, or whose normalising sum would take more than
// 2^27 terms, throws std::length_error ("capacity overflow").
struct Alma {
    Alma(std::uint64_t period, double offset, double sigma);
    double next(double value);

    RingBuffer window;
    std::vector<double> weights;  // the last weights.size() normalised weights
    std::uint64_t period;
    double offset;
    double sigma;
    double total = 0.0;  // the sum of the raw weights, in order

    static constexpr std::uint64_t kMaxPeriod = std::uint64_t{1} << 27;

private:
    double raw_weight(std::uint64_t i) const;
    void hold_weights(std::uint64_t n);
    double centre = 0.0;
    double spread = 0.0;
};

}  // namespace trelvan
