// Dominant cycle as the period of the Griffiths spectral peak.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/indicators/griffiths_front_end.hpp"

namespace trelvan {

// Starts at (lower_bound + upper_bound) / 2 and keeps it until `length`
// signal values are held; then moves towards the first period of largest
// power (ties go to the smaller period), by at most 2 per bar.
struct GriffithsDominantCycle {
    GriffithsDominantCycle(std::uint64_t lower_bound, std::uint64_t upper_bound, std::uint64_t length);
    double next(double x);

    GriffithsFrontEnd front;
    std::uint64_t lower_bound, upper_bound;
    double dc;
    std::vector<double> powers;  // scratch when the front end has a table
};

}  // namespace trelvan
