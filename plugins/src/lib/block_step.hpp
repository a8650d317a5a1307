// States with a block step: `next_run(x, out, n)` gives what n calls of
// `next` over x[0..n) give, for every caller alike. The row engine hands such
// a state its stretches of rows without NaN; a NaN row never reaches it.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace trelvan {

template <class Step>
constexpr bool has_next_run = requires(std::remove_cvref_t<Step>& s, const double* x, double* out, std::uint64_t n) {
    s.next_run(x, out, n);
};

namespace shape_detail {

// Rows x[0..n) of a run without null rows: blocks without NaN go through the
// block step, a block with a NaN row by row (the NaN row gives the quiet NaN
// and does not reach the state).
template <class Step>
void step_blocks(Step& step, const double* x, double* out, std::int64_t n) {
    constexpr std::int64_t kBlock = 2048;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t b = 0; b < n; b += kBlock) {
        const std::int64_t m = n - b < kBlock ? n - b : kBlock;
        const double* xb = x + b;
        double* ob = out + b;
        bool any = false;
        for (std::int64_t i = 0; i < m; ++i) any |= xb[i] != xb[i];
        if (!any) {
            step.next_run(xb, ob, static_cast<std::uint64_t>(m));
            continue;
        }
        for (std::int64_t i = 0; i < m; ++i) ob[i] = xb[i] != xb[i] ? nan : step.next(xb[i]);
    }
}

}  // namespace shape_detail
}  // namespace trelvan
