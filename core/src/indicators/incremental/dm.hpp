// Wilder's plus and minus directional movement.
#pragma once

#include <cstdint>
#include <optional>

namespace trelvan {

// +DM = up when up > down and up > 0; -DM = down when down > up and down > 0;
// otherwise 0 (equal moves and NaN moves give 0 to both).
inline double plus_dm(double high, double low, double prev_high, double prev_low) noexcept {
    double up = high - prev_high;
    double down = prev_low - low;
    return (up > down && up > 0.0) ? up : 0.0;
}
inline double minus_dm(double high, double low, double prev_high, double prev_low) noexcept {
    double up = high - prev_high;
    double down = prev_low - low;
    return (down > up && down > 0.0) ? down : 0.0;
}

enum class DmSide { Plus, Minus };

// Directional movement summed over its first period - 1 values, then
// Wilder-smoothed: sum - sum / period + dm. NaN for ever when period is 0.
template <DmSide Side>
struct DirectionalMovement {
    explicit DirectionalMovement(std::uint64_t p) : period(p), period_f(static_cast<double>(p)) {}
    double next(double high, double low);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* high, const double* low, double* out, std::uint64_t n);

    std::optional<double> prev_high;
    std::optional<double> prev_low;
    std::uint64_t period;
    double period_f;
    std::uint64_t count = 0;
    double dm_sum = 0.0;
    bool warmed = false;
};

using PlusDm = DirectionalMovement<DmSide::Plus>;
using MinusDm = DirectionalMovement<DmSide::Minus>;

extern template struct DirectionalMovement<DmSide::Plus>;
extern template struct DirectionalMovement<DmSide::Minus>;

}  // namespace trelvan
