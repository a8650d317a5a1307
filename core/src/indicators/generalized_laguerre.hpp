// Laguerre filter with a chosen number of stages over an ultimate smoother.
#pragma once

#include <array>
#include <cstdint>

#include "core/src/indicators/iir_filters.hpp"

namespace trelvan {

// Average of `order` Laguerre stages (order 0 acts as 1, above 10 as 10), the
// first stage being the ultimate smoother of the input.
struct GeneralizedLaguerre {
    GeneralizedLaguerre(std::uint64_t length, double gamma, std::uint64_t order);
    double next(double x);

    UltimateSmoother smoother;
    double gamma;
    std::uint64_t order;
    std::array<double, 11> l{};  // stage values, index 1 .. 10
    std::array<double, 11> p{};  // previous bar's stage values
    std::uint64_t count = 0;
};

}  // namespace trelvan
