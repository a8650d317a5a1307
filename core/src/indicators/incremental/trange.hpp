// True range of a bar and its streaming state.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/src/utils/nan_extremes.hpp"

namespace trelvan {

// The largest of high - low, |high - prev_close| and |low - prev_close|,
// taken pairwise in that order; a NaN operand is passed over, so the result
// is NaN only when all three terms are NaN.
inline double true_range(double high, double low, double prev_close) noexcept {
    double r = fmax_inline(high - low, std::fabs(high - prev_close));
    return fmax_inline(r, std::fabs(low - prev_close));
}

// A NaN result as the one quiet NaN, numbers unchanged. Which NaN an
// operation on two NaN operands gives depends on the order in which the
// compiler places them (a commutative operation may be emitted either way),
// and that may differ between the per-bar step and the same step inlined in
// a block step; results passed through here are the same bits in both.
inline double canonical_nan(double x) noexcept {
    return x != x ? std::numeric_limits<double>::quiet_NaN() : x;
}

// True range per bar: NaN on the first bar, then the range from the previous close.
struct Trange {
    Trange() = default;
    double next(double high, double low, double close);
    // Block step: what n calls of next give (result i into out[i]) and true
    // when no input of the n rows is NaN; otherwise false, state untouched.
    bool next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n);

    std::optional<double> prev_close;
    std::uint64_t count = 0;
};

}  // namespace trelvan
