// Pearson autocorrelation of the ultimate-smoothed price at lags 0 .. n - 1.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Correlates the last `length` smoothed values with the same span `lag` bars
// earlier, over a window that starts as zeros (no warm-up). Where either
// variance is not strictly positive the value is 1.0 at lag 0 and 0.0 at the
// other lags. The returned list lives in the state and is overwritten by the
// next bar.
struct EhlersAutocorrelation {
    EhlersAutocorrelation(std::uint64_t length, std::uint64_t num_lags);
    const std::vector<double>& next(double x);

    RingBuffer window;  // the last length + num_lags smoothed values, newest first (those computed)
    std::uint64_t length;
    std::uint64_t num_lags;
    UltimateSmoother smoother;
    std::vector<double> result;
};

}  // namespace trelvan
