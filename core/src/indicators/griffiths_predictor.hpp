// Extrapolation of the normalised signal by the Griffiths adaptive predictor.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/indicators/griffiths_front_end.hpp"

namespace trelvan {

// 0.0 until `length` signal values are held; then the predictor run
// `bars_fwd` bars past the newest signal value, in the units of the
// normalised signal (0.0 for `bars_fwd` 0).
struct GriffithsPredictor {
    GriffithsPredictor(std::uint64_t lower_bound, std::uint64_t upper_bound, std::uint64_t length,
                       std::uint64_t bars_fwd_)
        : front(lower_bound, upper_bound, length), bars_fwd(bars_fwd_) {}
    double next(double x);

    GriffithsFrontEnd front;
    std::uint64_t bars_fwd;
    std::vector<double> scratch;  // yy[0 .. length], reused every bar
};

}  // namespace trelvan
