// Voss predictor: a band-pass of the price and a predictive filter that
// leads it by a few bars.
#pragma once

#include <cstdint>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct VossPredictorOutput {
    double filt;
    double voss;
};

// filt = band-pass of bandwidth 0.25 around `period` (gamma = 1 / cos(pi/2 /
// period), alpha = gamma - sqrt(gamma^2 - 1)); voss = (3 + order) / 2 filt
// minus the weighted last `order` = 3 `predict` voss values (0.0 where none
// is held yet).
struct VossPredictor {
    VossPredictor(std::uint64_t period, std::uint64_t predict);
    VossPredictorOutput next(double x);

    RingBuffer history;  // the last `order` voss values, newest first
    Bandpass band;
    std::uint64_t order;
};

// Band-pass coefficients of the predictors: alpha from gamma = 1 / cos(angle)
// and beta = cos(2 pi / period).
Bandpass predictor_bandpass(double angle, std::uint64_t period);

}  // namespace trelvan
