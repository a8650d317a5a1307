// States with a block step: `next_run(x, out, n)` gives what n calls of
// `next` over x[0..n) give and returns true, for every caller alike, when no
// x[i] is NaN; with a NaN among them it returns false and leaves the state
// untouched. The row engine hands such a state its runs without null rows in
// blocks; a block with a NaN goes row by row, so no NaN row reaches the state.
#pragma once

#include <cstdint>
#include <concepts>
#include <limits>
#include <type_traits>

namespace trelvan {

template <class Step>
constexpr bool has_next_run = requires(std::remove_cvref_t<Step>& s, const double* x, double* out, std::uint64_t n) {
    { s.next_run(x, out, n) } -> std::same_as<bool>;
};

namespace shape_detail {

// Rows x[0..n) of a run without null rows: blocks without NaN go through the
// block step, a block with a NaN row by row (a NaN row gives the quiet NaN
// and does not reach the state).
template <class Step>
void step_blocks(Step& step, const double* x, double* out, std::int64_t n) {
    constexpr std::int64_t kBlock = 2048;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t b = 0; b < n; b += kBlock) {
        const std::int64_t m = n - b < kBlock ? n - b : kBlock;
        const double* xb = x + b;
        double* ob = out + b;
        if (step.next_run(xb, ob, static_cast<std::uint64_t>(m))) continue;
        for (std::int64_t i = 0; i < m; ++i) ob[i] = xb[i] != xb[i] ? nan : step.next(xb[i]);
    }
}

}  // namespace shape_detail
}  // namespace trelvan
