// Wilder's directional indicators, directional index, ADX and ADXR.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/indicators/incremental/tail_list.hpp"

namespace trelvan {

struct DmiValues {
    double plus_di;
    double minus_di;
    double dx;
};

// Shared directional state: true range and both directional movements summed
// over the first period - 1 bars with a previous bar, then Wilder-smoothed.
// Yields nothing for period 0, during the warm-up and while the smoothed true
// range is not above 0.
struct Dmi {
    explicit Dmi(std::uint64_t period);
    std::optional<DmiValues> next(double high, double low, double close);

    std::optional<double> prev_high;
    std::optional<double> prev_low;
    std::optional<double> prev_close;
    std::uint64_t period;
    double period_f;
    std::uint64_t count = 0;
    double tr_sum = 0.0;
    double plus_dm_sum = 0.0;
    double minus_dm_sum = 0.0;
    bool warmed = false;
};

// One line of the directional state (plus DI, minus DI or DX), NaN when the
// state yields nothing.
template <double DmiValues::*Field>
struct DmiLine {
    explicit DmiLine(std::uint64_t period) : dmi(period) {}
    double next(double high, double low, double close);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);

    Dmi dmi;
};

using PlusDi = DmiLine<&DmiValues::plus_di>;
using MinusDi = DmiLine<&DmiValues::minus_di>;
using Dx = DmiLine<&DmiValues::dx>;

extern template struct DmiLine<&DmiValues::plus_di>;
extern template struct DmiLine<&DmiValues::minus_di>;
extern template struct DmiLine<&DmiValues::dx>;

// Average directional index: the mean of the first `period` DX values
// (first value on bar 2 * period), then (dx + (period - 1) * adx) / period.
// Periods 0 and 1 give NaN for ever.
struct Adx {
    explicit Adx(std::uint64_t period);
    double next(double high, double low, double close);
    // Block step, as DmiLine's.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);

    Dmi dmi;
    // The warm-up DX values are only ever summed first to last; their running
    // sum and count stand for the list.
    double dx_sum = 0.0;
    std::uint64_t dx_count = 0;
    std::uint64_t period;
    double adx = 0.0;
    bool seeded = false;
    // Constants of the step: the seed bar 2 * period - 1 (saturating) and
    // period - 1 as a double.
    std::uint64_t seed_bar;
    double period_less_one_f;
};

// Average directional index rating: the mean of this bar's ADX and the ADX of
// period - 1 bars earlier; first value on bar 3 * period - 1.
struct Adxr {
    explicit Adxr(std::uint64_t period);
    double next(double high, double low, double close);
    // Block step, as DmiLine's: the ADX block step, then the ratings from
    // the history.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);

    Adx adx;
    // Every bar's ADX (NaN included); only the part still to be read is kept.
    TailList adx_history;
    std::uint64_t period;
    std::uint64_t first_rated;  // 3 * period - 2 (saturating): the first position rated
};

}  // namespace trelvan
