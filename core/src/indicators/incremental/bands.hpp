// Streaming bands and channels: Bollinger, Keltner, Donchian, Ichimoku,
// TTM squeeze, SVE volatility bands and exponential-deviation bands, with the
// building blocks Ema, RollingStd and RollingLinReg.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/utils/change_count.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/ring_buffer.hpp"
#include "ta_kernels/src/overlap/bbands.hpp"

namespace trelvan {

// Upper, middle and lower line of a band or channel for one bar.
struct BandsValue {
    double upper;
    double middle;
    double lower;
};

// Plain exponential average with alpha = 2 / (period + 1): the first value is
// taken as is, later ones as x * alpha + (1 - alpha) * value. No warm-up.
struct Ema {
    explicit Ema(std::uint64_t period);
    double next(double x);
    // The step once a value is held: x * alpha + (1 - alpha) * value.
    TRELVAN_INLINE static double smooth(double alpha, double x, double value) {
        return x * alpha + (1.0 - alpha) * value;
    }
    // The block step: what n calls of `next` over x[0..n) give, into
    // out[0..n); false (state untouched) when an x is NaN.
    bool next_run(const double* x, double* out, std::uint64_t n);

    std::optional<double> value;
    std::uint64_t period;
    double alpha;
};

// Population standard deviation of the last `period` values (of the values
// seen so far during warm-up) from running sums; 0 when the variance is not
// above 0 or is NaN.
struct RollingStd {
    explicit RollingStd(std::uint64_t period);
    double next(double x);

    RingBuffer window;
    std::uint64_t period;
    double sum = 0.0;
    double sum_sq = 0.0;
};

// Least-squares line over the last `period` values, evaluated at the newest
// position; the input itself when the fit is degenerate. While the window
// fills, every value keeps its position, so the four sums run from bar to
// bar in the order a rescan adds them (the same bits); a full window is
// rescanned every bar.
struct RollingLinReg {
    explicit RollingLinReg(std::uint64_t period);
    double next(double x);

    RingBuffer window;
    std::uint64_t period;
    // Sums of the positions 0 .. period - 1 and of their squares, read once
    // the window is full: added up at construction for a period up to 4096,
    // else when the window first fills.
    double sum_x;
    double sum_x2;
    bool position_sums = false;
    double fill_sx = 0.0;
    double fill_sy = 0.0;
    double fill_sx2 = 0.0;
    double fill_sxy = 0.0;

private:
    void add_position_sums();
};

// Bollinger bands. Code 0: a simple average and population deviation from
// running sums over a window of `timeperiod` prices (NaN until full), the
// deviation exactly 0 on a window of equal prices. Any
// other code: the last element of each band of `bbands` over every price
// given so far (NaN for all three where that call fails), computed from the
// chosen average's running state at a cost per bar independent of the number
// of bars seen. A code outside 0 .. 8 is run as `bbands` runs it, as code 0.
struct Bbands {
    Bbands(std::uint64_t timeperiod, double nbdevup, double nbdevdn, std::uint32_t matype);
    BandsValue next(double price);
    // The block step of code 0: what n calls of `next` over x[0..n) give, into
    // upper, middle and lower [0..n); false (state untouched) when an x is
    // NaN, and always false for the other codes (the caller steps the rows).
    bool next_run(const double* x, double* upper, double* middle, double* lower, std::uint64_t n);

    RingBuffer window;
    std::uint64_t timeperiod;
    double inv_timeperiod;  // 1 / timeperiod (0 for timeperiod 0)
    double nbdevup;
    double nbdevdn;
    double sum = 0.0;
    double sum_sq = 0.0;
    std::uint32_t matype;
    std::optional<BbandsStream> stream;  // codes other than 0
    ChangeCount changes;                 // of the prices in the window (code 0)
    bool shed = false;                   // a price has left the window (code 0)
};

// Keltner channel: an Ema of the typical price +- multiplier x EmaAtr.
struct Keltner {
    Keltner(std::uint64_t ema_period, std::uint64_t atr_period, double multiplier);
    BandsValue next(double high, double low, double close);

    Ema ema;
    EmaAtr atr_state;
    double multiplier;
};

// Donchian channel: the highest high and lowest low of the last `period`
// bars (NaN skipped; from -/+1.7976931348623157e308) and their midpoint.
// The extremes are kept in constant time per bar by block extremes, with the
// values, and among equal extremes the bits, of a scan of the window from
// the oldest bar that takes a value only when strictly beyond the best.
struct Donchian {
    explicit Donchian(std::uint64_t period);
    BandsValue next(double high, double low);
    // The block step: what n calls of `next` give, into upper, middle and
    // lower [0..n); always true (a NaN input is passed over as `next` passes
    // it over).
    bool next_run(const double* high, const double* low, double* upper, double* middle, double* lower,
                  std::uint64_t n);

    RingBuffer highs;
    RingBuffer lows;
    std::uint64_t period;
    ExtremeBlocks<Extreme::Highest, false> highest;
    ExtremeBlocks<Extreme::Lowest, false> lowest;
};

struct IchimokuValue {
    double tenkan;
    double kijun;
    double senkou_a;
    double senkou_b;
};

// Ichimoku lines for the current bar (nothing is shifted).
struct Ichimoku {
    Ichimoku(std::uint64_t tenkan, std::uint64_t kijun, std::uint64_t senkou_b);
    IchimokuValue next(double high, double low);
    // The block step: what n calls of `next` give, into the four lines
    // [0..n) in the order of IchimokuValue; false (state untouched) when an
    // input is NaN.
    bool next_run(const double* high, const double* low, double* tenkan_line, double* kijun_line,
                  double* senkou_a_line, double* senkou_b_line, std::uint64_t n);

    Donchian tenkan;
    Donchian kijun;
    Donchian senkou_b;
};

struct TtmSqueezeValue {
    double histogram;
    bool is_squeezed;
};

// TTM squeeze: Bollinger band inside the Keltner band, and a linear-regression
// momentum of the close against the mean of its average and Donchian middle.
struct TtmSqueeze {
    TtmSqueeze(std::uint64_t period, double mult_bb, double mult_kc);
    TtmSqueezeValue next(double high, double low, double close);

    EmaAtr atr_state;
    Sma sma;
    RollingStd std;
    Donchian donchian;
    RollingLinReg linreg;
    double mult_bb;
    double mult_kc;
};

// SVE volatility bands: a weighted average of the close widened by the
// average range over 2 x bands_period - 1 bars, with a weighted average of
// the typical price as middle line.
struct SveVolatilityBands {
    SveVolatilityBands(std::uint64_t bands_period, double bands_deviation, double low_band_adjust,
                       std::uint64_t mid_line_length);
    BandsValue next(double high, double low, double close);

    std::optional<double> prev_close;
    Wma close_wma;
    std::uint64_t range_window;
    RingBuffer ranges;
    double range_sum = 0.0;
    Wma mid_wma;
    double bands_deviation;
    double low_band_adjust;
};

// Bands around a simple or exponential average at a multiple of the
// exponential average of the absolute deviation from it.
struct ExpDevBands {
    ExpDevBands(std::uint64_t period, double multiplier, bool use_sma);
    BandsValue next(double x);

    Ema dev_ema;
    std::variant<Sma, Ema> middle;
    double multiplier;
};

}  // namespace trelvan
