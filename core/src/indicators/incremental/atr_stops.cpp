/*
 * SuperTrend and AtrTs each take one bar of high, low and close, scale the smoothed true range
 * from `atr_state` by `multiplier` into a band width, and carry their bands or stop from bar to
 * bar, so calls must come in bar order.
 */
#include "core/src/indicators/incremental/atr_stops.hpp"

#include <cmath>

#include "core/src/utils/nan_extremes.hpp"

namespace trelvan {

SuperTrend::SuperTrend(std::uint64_t period, double mult) : atr_state(period), multiplier(mult) {}

SuperTrendResult SuperTrend::next(double high, double low, double close) {
    double a = atr_state.next(high, low, close);
    double hl2 = (high + low) * 0.5;
    double m = a * multiplier;
    double basic_upper = hl2 + m;
    double basic_lower = hl2 - m;

    double final_upper;
    // The held upper band is replaced by the basic one on the first bar, when the basic band is
    // lower, or when the previous close broke above the held band.
    if (!upper || *upper > basic_upper || (prev_close && *prev_close > *upper)) {
        final_upper = basic_upper;
    } else {
        final_upper = *upper;
    }
    double final_lower;
    if (!lower || basic_lower > *lower || (prev_close && *prev_close < *lower)) {
        final_lower = basic_lower;
    } else {
        final_lower = *lower;
    }

    double value;
    // A flip needs a strict break; on a flip the value is the new side's band.
    if (direction == -1 && close > final_upper) {
        direction = 1;
        value = final_lower;
    } else if (direction == 1 && close < final_lower) {
        direction = -1;
        value = final_upper;
    } else {
        value = direction == 1 ? final_lower : final_upper;
    }

    prev_close = close;
    upper = final_upper;
    lower = final_lower;
    return {value, direction};
}

AtrTs::AtrTs(std::uint64_t period, double mult) : atr_state(period), multiplier(mult) {}

AtrTsResult AtrTs::next(double high, double low, double close) {
    double a = atr_state.next(high, low, close);
    double m = a * multiplier;
    double long_stop = close - m;
    double short_stop = close + m;
    // The first bar always starts long: close 100 and width 5 give stop 95.
    if (!stop) {
        stop = long_stop;
        direction = 1;
        return {*stop, 1};
    }
    if (direction == 1) {
        if (close < *stop) {
            direction = -1;
            stop = short_stop;
            return {*stop, -1};
        }
        // While long, the stop only rises.
        stop = fmax_inline(*stop, long_stop);
        return {*stop, 1};
    }
    if (close > *stop) {
        direction = 1;
        stop = long_stop;
        return {*stop, 1};
    }
    stop = fmin_inline(*stop, short_stop);
    return {*stop, -1};
}

}  // namespace trelvan
