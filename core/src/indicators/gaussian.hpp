// Gaussian multi-pole low-pass filter (one to four poles).
#pragma once

#include <array>
#include <cstdint>

namespace trelvan {

// Poles 0 act as 1 and more than 4 as 4; the first `poles` bars pass the
// input through.
struct Gaussian {
    Gaussian(std::uint64_t period, std::uint64_t poles);
    double next(double x);

    std::array<double, 5> outputs{};  // outputs[k] is the output k + 1 bars back
    std::uint64_t poles;
    double alpha;
    double alpha_pow;
    double one_minus_alpha;
    std::uint64_t count = 0;
};

}  // namespace trelvan
