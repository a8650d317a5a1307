// Signed ADX: an exponentially smoothed ADX whose sign follows the smoothed
// balance of the two directional indicators.
#pragma once

#include <cstdint>

#include "core/src/indicators/incremental/sma.hpp"

namespace trelvan {

// alpha = 1 / adx_length. Returns 0.0 on the first bar, then +adx when the
// running mean of +DI is at least that of -DI, otherwise -adx.
struct HarringtonAdx {
    HarringtonAdx(std::uint64_t adx_length, std::uint64_t adx_smooth_length);
    double next(double high, double low, double close);

    Sma plus_di_sma;
    Sma minus_di_sma;
    std::uint64_t adx_length;
    std::uint64_t adx_smooth_length;
    double alpha;
    double tr_avg = 0.0;
    double plus_dm_avg = 0.0;
    double minus_dm_avg = 0.0;
    double adx = 0.0;
    double prev_high = 0.0;
    double prev_low = 0.0;
    double prev_close = 0.0;
    std::uint64_t count = 0;
};

}  // namespace trelvan
