// Candlestick-pattern kernels and the candle stream.
//
// Every kernel cdl_<name>(open, high, low, close) returns one value per bar
// (0 until its lookback, then 0 / +-100, +-200 on a hikkake confirmation), or
// TaError::LengthMismatch when high, low or close differ in length from open.
// CandleStream::next_cdl_<name> appends one bar to a 32-bar window and
// returns the value cdl_<name> run over the window gives its newest bar
// (computed for that bar alone, bit for bit the same).
//
// How to add a kernel:
//   1. In the file of its family (one_candle.cpp, two_candle.cpp,
//      three_candle.cpp, four_five_candle.cpp, hikkake.cpp), write a struct with
//      `static constexpr std::size_t lookback`, `static constexpr std::array
//      averages` (the (setting, bars-back) pairs it tests; std::array<AvgRef, 0>
//      for none) and `std::int32_t test(const Candles&, std::size_t i,
//      const Avgs<N>& avg)` that checks only the pattern at bar i
//      (see candle.hpp: the driver does the length check, the zeros, the
//      loop and the running totals).
//   2. Below it write TRELVAN_CDL_KERNEL(name, Struct), which defines cdl_<name>
//      and CandleStream::next_cdl_<name>.
//   3. In patterns.def turn TRELVAN_CDL_PENDING(name) into TRELVAN_CDL(name):
//      that declares cdl_<name> and the step here. Both steps go in the same
//      change, or the library no longer links.
// The kernels live by pattern family: one_candle.cpp, two_candle.cpp,
// three_candle.cpp, four_five_candle.cpp and hikkake.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/pattern/candle.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

#define TRELVAN_CDL(name)                                                                   \
    CdlResult cdl_##name(std::span<const double> open, std::span<const double> high,        \
                         std::span<const double> low, std::span<const double> close);
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL

// Defines kernel cdl_<name> as the driver run over kernel struct `Kernel`,
// and the stream step CandleStream::next_cdl_<name>: the kernel's value at
// the newest bar of the window, evaluated for that bar alone.
#define TRELVAN_CDL_KERNEL(name, Kernel)                                                     \
    CdlResult cdl_##name(std::span<const double> open, std::span<const double> high,        \
                         std::span<const double> low, std::span<const double> close) {      \
        return run_kernel<Kernel>(open, high, low, close);                                  \
    }                                                                                       \
    double CandleStream::next_cdl_##name(double o, double h, double l, double c) {          \
        push(o, h, l, c);                                                                   \
        return static_cast<double>(last_kernel_value<Kernel>(open, high, low, close));      \
    }

// Open, high, low and close of the last 32 bars (index 0 the oldest).
struct CandleStream {
    static constexpr std::size_t window = 32;

    CandleStream();

#define TRELVAN_CDL(name) double next_cdl_##name(double o, double h, double l, double c);
#include "ta_kernels/src/pattern/patterns.def"
#undef TRELVAN_CDL

    std::vector<double> open;
    std::vector<double> high;
    std::vector<double> low;
    std::vector<double> close;

  private:
    // Appends one bar and drops the oldest beyond the window.
    void push(double o, double h, double l, double c);
    // Removes the `count` oldest bars of each list (at most all of it).
    void drop_oldest(std::size_t count);
};

}  // namespace trelvan
