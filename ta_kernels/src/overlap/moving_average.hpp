// Moving-average type codes and the dispatch to the whole-series kernels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

// Moving-average type code, carried as a 32-bit unsigned value.
enum class MaType : std::uint32_t {
    Sma = 0,
    Ema = 1,
    Wma = 2,
    Dema = 3,
    Tema = 4,
    Trima = 5,
    Kama = 6,
    Mama = 7,
    T3 = 8,
};

// Fixed arguments of the dispatch for codes 7 and 8.
inline constexpr double kMamaFastLimit = 0.5;
inline constexpr double kMamaSlowLimit = 0.05;
inline constexpr double kT3VolumeFactor = 0.7;

// Code 0 .. 8 as its type; any other code as the simple average.
inline MaType ma_type_from_code(std::uint32_t code) {
    return code <= 8 ? static_cast<MaType>(code) : MaType::Sma;
}

// Runs the kernel of `ma_type` over `values` and returns its result or error
// unchanged: code 1 passes k = 2 / (n + 1), code 7 passes the limits 0.5 and
// 0.05 (ignoring the period) and keeps the MAMA line, code 8 passes the
// volume factor 0.7. A code outside 0 .. 8 is run as the simple average.
TaResult<std::vector<double>> moving_average(std::span<const double> values, std::uint64_t timeperiod,
                                             MaType ma_type);

}  // namespace trelvan
