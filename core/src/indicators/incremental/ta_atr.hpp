// Average true range: Wilder's form, its normalised form and the
// exponentially smoothed form used inside the ATR stops and channels.
#pragma once

#include <cstdint>
#include <optional>

namespace trelvan {

// Wilder average true range: NaN until `period` true ranges have been seen
// (the first bar has none), then their plain mean, then
// ((period - 1) * atr + tr) / period. Period 0 gives NaN for ever.
struct Atr {
    explicit Atr(std::uint64_t period);
    double next(double high, double low, double close);
    // Block step: what n calls of next give (result i into out[i]) and true,
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);

    std::optional<double> prev_close;
    std::uint64_t period;
    double period_f;
    std::uint64_t count = 0;
    std::uint64_t seed_count = 0;
    double tr_sum = 0.0;
    double atr = 0.0;
};

// Average true range as a percentage of the close (0.0 for a zero close).
struct Natr {
    explicit Natr(std::uint64_t period);
    double next(double high, double low, double close);
    // Block step, as Atr's.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);
    // The same with `zero_close` in place of the 0.0 of a zero close (for a
    // surface that gives another value there).
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n,
                  double zero_close);

    Atr inner;
};

// Exponentially smoothed average true range, alpha = 2 / (period + 1); no
// warm-up: the first bar returns its high - low.
struct EmaAtr {
    explicit EmaAtr(std::uint64_t period);
    double next(double high, double low, double close);

    std::optional<double> prev_close;
    std::optional<double> atr;
    std::uint64_t period;
    double alpha;
};

}  // namespace trelvan
