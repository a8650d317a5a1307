// The block driver of a streaming state: the state's own one-bar step run
// over an array as a tight loop. One arithmetic, two drivers: `next` calls
// the step once, `next_run` calls the same step for each bar of a block.
//
// The block is stepped on a copy of the state held in a local (so the
// compiler can keep its fields in registers) and written back only when
// every bar was taken: a bar the step declines (a NaN input, in the block
// step's contract) leaves the state as it was and the driver returns false.
//
// `has_next_run<State, N, M>` tells whether a state has the block step
// `next_run(x0, .., out0, .., n) -> bool` over N inputs and M outputs: what
// n calls of `next` over x[0..n) give, one output array per output in the
// order of the members of the state's output struct, and true; false with
// the state untouched when an input in the block is NaN. The plug-in column
// shapes and the binding's batch functions step such states in blocks.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

// Whether Step has the block step over N inputs and M outputs:
// next_run(x0, .., out0, .., n) -> bool.
template <class Step, std::size_t N, std::size_t M = 1>
constexpr bool has_next_run = []<std::size_t... I, std::size_t... J>(std::index_sequence<I...>,
                                                                     std::index_sequence<J...>) {
    return requires(std::remove_cvref_t<Step>& s, const double* x, double* out, std::uint64_t n) {
        { s.next_run(((void)I, x)..., ((void)J, out)..., n) } -> std::same_as<bool>;
    };
}(std::make_index_sequence<N>{}, std::make_index_sequence<M>{});

// `bar(local, i)` steps bar i on the copy and returns false to decline it.
template <class State, class Bar>
TRELVAN_INLINE bool drive_on_copy(State& state, std::uint64_t n, Bar&& bar) {
    State local = state;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!bar(local, i)) return false;
    }
    state = std::move(local);
    return true;
}

}  // namespace trelvan
