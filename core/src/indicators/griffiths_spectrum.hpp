// Normalised power spectrum of the Griffiths adaptive predictor.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/indicators/griffiths_front_end.hpp"

namespace trelvan {

// One value per period lower_bound .. upper_bound: zeros until `length`
// signal values are held, then each power divided by the largest (the peak
// entry is 1.0), or zeros when no power is positive. With lower_bound above
// upper_bound the list is empty on every bar. The returned list lives in the
// state and is overwritten by the next bar.
struct GriffithsSpectrum {
    GriffithsSpectrum(std::uint64_t lower_bound, std::uint64_t upper_bound, std::uint64_t length);
    const std::vector<double>& next(double x);

    GriffithsFrontEnd front;
    std::uint64_t lower_bound, upper_bound;
    std::uint64_t periods;  // upper_bound - lower_bound + 1, or 0
    std::vector<double> result;
};

}  // namespace trelvan
