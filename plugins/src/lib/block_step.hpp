// States with a block step: `next_run(x, out, n)` gives what n calls of
// `next` over x[0..n) give and returns true, for every caller alike, when no
// x[i] is NaN; with a NaN among them it returns false and leaves the state
// untouched. The row engine hands such a state its runs without null rows in
// blocks; a block with a NaN goes row by row, so no NaN row reaches the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

namespace trelvan {

// Whether Step has the block step over N inputs: next_run(x0, .., out, n) -> bool.
template <class Step, std::size_t N>
constexpr bool has_next_run = []<std::size_t... I>(std::index_sequence<I...>) {
    return requires(std::remove_cvref_t<Step>& s, const double* x, double* out, std::uint64_t n) {
        { s.next_run(((void)I, x)..., out, n) } -> std::same_as<bool>;
    };
}(std::make_index_sequence<N>{});

namespace shape_detail {

// Rows 0..n of a run without null rows (x... the inputs in order): blocks
// without NaN go through the block step, a block with a NaN row by row (a
// NaN row gives the quiet NaN and does not reach the state).
template <class Step, class... X>
void step_blocks(Step& step, double* out, std::int64_t n, const X*... x) {
    constexpr std::int64_t kBlock = 2048;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t b = 0; b < n; b += kBlock) {
        const std::int64_t m = n - b < kBlock ? n - b : kBlock;
        double* ob = out + b;
        if (step.next_run((x + b)..., ob, static_cast<std::uint64_t>(m))) continue;
        for (std::int64_t i = b; i < b + m; ++i) {
            const bool any = ((x[i] != x[i]) | ...);
            out[i] = any ? nan : step.next(x[i]...);
        }
    }
}

}  // namespace shape_detail
}  // namespace trelvan
