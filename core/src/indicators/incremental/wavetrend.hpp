// Wave-trend oscillator.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/incremental/sma.hpp"

namespace trelvan {

struct WaveTrendValues {
    double wt1;
    double wt2;
};

// Channel index of the typical price against its exponential average,
// smoothed exponentially (wt1) and by a running mean over n3 values (wt2).
// Values from the first bar on.
struct WaveTrend {
    WaveTrend(std::uint64_t n1, std::uint64_t n2, std::uint64_t n3);
    WaveTrendValues next(double high, double low, double close);

    std::optional<double> esa;
    std::optional<double> deviation;
    std::uint64_t n1;
    double a1;
    std::optional<double> wt1;
    std::uint64_t n2;
    double a2;
    Sma signal;
};

}  // namespace trelvan
