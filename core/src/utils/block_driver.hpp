// The block driver of a streaming state: the state's own one-bar step run
// over an array as a tight loop. One arithmetic, two drivers: `next` calls
// the step once, `next_run` calls the same step for each bar of a block.
//
// The block is stepped on a copy of the state held in a local (so the
// compiler can keep its fields in registers) and written back only when
// every bar was taken: a bar the step declines (a NaN input, in the block
// step's contract) leaves the state as it was and the driver returns false.
#pragma once

#include <cstdint>
#include <utility>

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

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
