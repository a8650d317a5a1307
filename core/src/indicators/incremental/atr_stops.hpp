// Trend-following stops built on the exponentially smoothed true range.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/incremental/ta_atr.hpp"

namespace trelvan {

struct SuperTrendResult {
    double value;
    std::int8_t direction;
};

// SuperTrend: bands at hl2 +/- multiplier * ATR that only tighten while the
// close stays inside them; the direction flips on a strict break of the
// opposite band. Starts long (direction 1).
struct SuperTrend {
    SuperTrend(std::uint64_t period, double multiplier);
    SuperTrendResult next(double high, double low, double close);

    EmaAtr atr_state;
    std::optional<double> prev_close;
    std::optional<double> upper;
    std::optional<double> lower;
    double multiplier;
    std::int8_t direction = 1;
};

struct AtrTsResult {
    double stop;
    std::int8_t direction;
};

// ATR trailing stop: close -/+ multiplier * ATR; a long stop only rises and a
// short stop only falls until a strict break of the stop flips the side.
struct AtrTs {
    AtrTs(std::uint64_t period, double multiplier);
    AtrTsResult next(double high, double low, double close);

    EmaAtr atr_state;
    std::optional<double> stop;
    double multiplier;
    std::int8_t direction = 1;
};

}  // namespace trelvan
