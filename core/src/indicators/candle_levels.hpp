// Candle transforms and levels derived from the previous bar: Heikin-Ashi
// candles and classic pivot points.
#pragma once

#include <cmath>
#include <optional>

namespace trelvan {

struct HeikinAshiCandle {
    double open;
    double high;
    double low;
    double close;
};

// Heikin-Ashi candles: the open is the midpoint of the previous candle's open
// and close ((open + close) / 2 on the first bar), the close the mean of the
// bar's four prices; high and low pass over NaN.
struct HeikinAshi {
    HeikinAshiCandle next(double open, double high, double low, double close) {
        double ha_open;
        if (prev_open && prev_close) {
            ha_open = (*prev_open + *prev_close) * 0.5;
        } else {
            ha_open = (open + close) * 0.5;
        }
        const double ha_close = (((open + high) + low) + close) * 0.25;
        prev_open = ha_open;
        prev_close = ha_close;
        const double ha_high = std::fmax(std::fmax(high, ha_open), ha_close);
        const double ha_low = std::fmin(std::fmin(low, ha_open), ha_close);
        return {ha_open, ha_high, ha_low, ha_close};
    }

    std::optional<double> prev_open;
    std::optional<double> prev_close;
};

struct PivotLevels {
    double p;
    double r1;
    double s1;
    double r2;
    double s2;
};

// Classic floor pivots of the previous bar (all 0.0 on the first bar).
struct PivotPoints {
    PivotLevels next(double high, double low, double close) {
        PivotLevels out{0.0, 0.0, 0.0, 0.0, 0.0};
        if (prev_high && prev_low && prev_close) {
            const double h = *prev_high;
            const double l = *prev_low;
            const double c = *prev_close;
            const double p = ((l + h) + c) / 3.0;
            out = {p, (p + p) - l, (p + p) - h, (h - l) + p, p - (h - l)};
        }
        prev_high = high;
        prev_low = low;
        prev_close = close;
        return out;
    }

    std::optional<double> prev_high;
    std::optional<double> prev_low;
    std::optional<double> prev_close;
};

}  // namespace trelvan
