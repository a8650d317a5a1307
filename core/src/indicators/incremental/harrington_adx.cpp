/*
 * Produces a signed ADX per bar: true range and both directional movements are exponentially
 * smoothed with alpha = 1 / len, giving +DI, -DI, DX and a smoothed ADX, while simple means of the
 * two DI lines choose its sign.
 */
#include "core/src/indicators/incremental/harrington_adx.hpp"

#include <cmath>

#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/trange.hpp"

namespace trelvan {

HarringtonAdx::HarringtonAdx(std::uint64_t len, std::uint64_t smooth_len)
    : plus_di_sma(smooth_len),
      minus_di_sma(smooth_len),
      adx_length(len),
      adx_smooth_length(smooth_len),
      alpha(1.0 / static_cast<double>(len)) {}

double HarringtonAdx::next(double high, double low, double close) {
    std::uint64_t k = count;
    count += 1;
    // The first bar has no previous bar, so it only stores this bar and starts the true-range
    // average at high - low; the movement averages stay 0.
    if (k == 0) {
        prev_high = high;
        prev_low = low;
        prev_close = close;
        tr_avg = high - low;
        return 0.0;
    }
    double tr = true_range(high, low, prev_close);
    double pdm = plus_dm(high, low, prev_high, prev_low);
    double mdm = minus_dm(high, low, prev_high, prev_low);

    tr_avg = alpha * tr + (1.0 - alpha) * tr_avg;
    plus_dm_avg = (1.0 - alpha) * plus_dm_avg + alpha * pdm;
    minus_dm_avg = (1.0 - alpha) * minus_dm_avg + alpha * mdm;

    double plus_di = 0.0;
    double minus_di = 0.0;
    // With no smoothed true range the DIs stay 0 instead of dividing by zero, and DX then falls to
    // 0 too.
    if (tr_avg > 0.0) {
        plus_di = (100.0 * plus_dm_avg) / tr_avg;
        minus_di = (100.0 * minus_dm_avg) / tr_avg;
    }
    double s = plus_di + minus_di;
    double dx = s > 0.0 ? (std::fabs(plus_di - minus_di) * 100.0) / s : 0.0;
    adx = (1.0 - alpha) * adx + alpha * dx;

    double m1 = plus_di_sma.next(plus_di);
    double m2 = minus_di_sma.next(minus_di);

    prev_high = high;
    prev_low = low;
    prev_close = close;
    // A tie of the two means counts as positive.
    return (m1 - m2 >= 0.0) ? adx : -adx;
}

}  // namespace trelvan
