// States with a block step: `next_run(x0, .., out0, .., n)` (the inputs, then
// one output array per output in the order the plug-in lays out its fields)
// gives what n calls of `next` over x[0..n) give and returns true, for every
// caller alike, when no input is NaN; with a NaN among them it returns false
// and leaves the state untouched (the outputs may hold anything). The column
// shapes hand such a state its runs without null rows in blocks; a block with
// a NaN goes row by row, so no NaN row reaches the state. The test whether a
// state has one, `has_next_run`, is in core/src/utils/block_driver.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/src/utils/block_driver.hpp"

namespace trelvan {

namespace shape_detail {

inline constexpr std::int64_t kBlockRows = 2048;

// Rows 0..n of a run without null rows (x... the inputs in order, out the M
// output arrays): blocks without NaN go through the block step; a block with
// a NaN goes row by row through `row(i)`, which gives the row's outputs
// (a NaN row without reaching the state).
template <class Step, std::size_t M, class Row, class... X>
void step_blocks(Step& step, const std::array<double*, M>& out, std::int64_t n, Row&& row, const X*... x) {
    for (std::int64_t b = 0; b < n; b += kBlockRows) {
        const std::int64_t m = n - b < kBlockRows ? n - b : kBlockRows;
        const bool whole = [&]<std::size_t... J>(std::index_sequence<J...>) {
            return step.next_run((x + b)..., (out[J] + b)..., static_cast<std::uint64_t>(m));
        }(std::make_index_sequence<M>{});
        if (whole) continue;
        for (std::int64_t i = b; i < b + m; ++i) row(i);
    }
}

// The one-output form: a NaN row gives the quiet NaN.
template <class Step, class... X>
void step_blocks(Step& step, double* out, std::int64_t n, const X*... x) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    step_blocks(step, std::array<double*, 1>{out}, n,
                [&](std::int64_t i) {
                    const bool any = ((x[i] != x[i]) | ...);
                    out[i] = any ? nan : step.next(x[i]...);
                },
                x...);
}

}  // namespace shape_detail
}  // namespace trelvan
