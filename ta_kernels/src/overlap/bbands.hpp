// Bollinger bands over a whole series, and the same computation bar by bar.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "ta_kernels/src/overlap/dema.hpp"
#include "ta_kernels/src/overlap/ema.hpp"
#include "ta_kernels/src/overlap/kama.hpp"
#include "ta_kernels/src/overlap/mama.hpp"
#include "ta_kernels/src/overlap/moving_average.hpp"
#include "ta_kernels/src/overlap/sma.hpp"
#include "ta_kernels/src/overlap/stepping.hpp"
#include "ta_kernels/src/overlap/t3.hpp"
#include "ta_kernels/src/overlap/tema.hpp"
#include "ta_kernels/src/overlap/trima.hpp"
#include "ta_kernels/src/overlap/wma.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

// One bar of the three bands.
struct BbandsValue {
    double upper;
    double middle;
    double lower;
};

// The three bands of a whole series, each as long as the input.
struct BbandsLines {
    std::vector<double> upper;
    std::vector<double> middle;
    std::vector<double> lower;
};

// Simple-average bands from two running sums (sum and sum of squares) and a
// population variance floored at 0.
struct BollingerSmaState {
    BollingerSmaState(std::uint64_t n, double nbdevup, double nbdevdn)
        : n(n), inv(1.0 / static_cast<double>(n)), nbdevup(nbdevup), nbdevdn(nbdevdn) {}

    template <class Src>
    TRELVAN_INLINE BbandsValue step(std::uint64_t i, const Src& v) {
        if (i >= n) return steady(i, v);
        const double x = v(i);
        sumsq = x * x + sumsq;
        sum = x + sum;
        if (i + 1 < n) return {kKernelNaN, kKernelNaN, kKernelNaN};
        return bands();
    }

    std::uint64_t steady_from() const { return n; }
    template <class Src>
    TRELVAN_INLINE BbandsValue steady(std::uint64_t i, const Src& v) {
        const double x = v(i);
        const double o = v(i - n);
        sumsq = sumsq + (x * x - o * o);
        sum = sum + (x - o);
        return bands();
    }

    TRELVAN_INLINE BbandsValue bands() const {
        const double mean = inv * sum;
        double var = inv * sumsq - mean * mean;
        if (!(var > 0.0)) var = 0.0;
        const double sd = std::sqrt(var);
        return {nbdevup * sd + mean, mean, mean - sd * nbdevdn};
    }

    std::uint64_t n;
    double inv;
    double nbdevup, nbdevdn;
    double sum = 0.0;
    double sumsq = 0.0;
};

// Upper, middle and lower bands.
//   Code 0: simple average and the population deviation of the window, from
//     running sums (NaN at 0 .. n-2).
//   Codes 1 .. 8: the middle band is `moving_average` of that code; the
//     deviation is the four-lane root mean square of (value - middle) over the
//     last n values. The upper and lower bands are NaN at 0 .. n-2 (as far as
//     the series reaches) and wherever the middle band is NaN.
// Upper = nbdevup * sd + middle; lower = middle - sd * nbdevdn.
// Errors: n = 0 ("timeperiod", "must be >= 1"); code 0 with len < n (n, len);
// for codes 1 .. 8 the error of the moving average. A code outside 0 .. 8 is
// taken as 0.
TaResult<BbandsLines> bbands(std::span<const double> values, std::uint64_t timeperiod, double nbdevup,
                             double nbdevdn, MaType matype);

// `bbands` one price at a time: `next` returns the last element of each band
// of `bbands` over every price given so far (NaN for all three where that
// call fails), at a cost per bar independent of the number of bars: it keeps
// the chosen average's running state and the last n + 2 prices.
struct BbandsStream {
    BbandsStream(std::uint64_t timeperiod, double nbdevup, double nbdevdn, MaType matype);
    BbandsValue next(double price);

    using AverageState = std::variant<std::monostate, BollingerSmaState, EmaKernelState, WmaKernelState,
                                      DemaKernelState, TemaKernelState, TrimaKernelState, KamaKernelState,
                                      MamaKernelState, T3KernelState>;

    std::uint64_t timeperiod;
    double nbdevup, nbdevdn;
    MaType matype;
    HistoryRing prices;
    AverageState average;
    std::uint64_t index = 0;
};

}  // namespace trelvan
