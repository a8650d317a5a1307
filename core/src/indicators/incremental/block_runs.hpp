// Helpers of the block steps (`next_run`, see core/src/utils/block_driver.hpp)
// of the window averages and of the states that chain them.
#pragma once

#include <cstdint>

#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// Whether any of x[0..n) is NaN (one pass without an early exit).
inline bool block_has_nan(const double* x, std::uint64_t n) noexcept {
    bool nan = false;
    for (std::uint64_t i = 0; i < n; ++i) nan |= x[i] != x[i];
    return nan;
}

// The window as `pops` single pops of its oldest value and n single pushes
// of x[0..n) leave it, whichever way they interleave (each pop takes a value
// held or pushed before it). Only the newest values are written.
inline void slide_window(RingBuffer& window, const double* x, std::uint64_t n, std::uint64_t pops) noexcept {
    const std::uint64_t held = window.len() < pops ? window.len() : pops;
    window.drop_oldest(held);
    window.push_run(x, n);
    window.drop_oldest(pops - held);
}

// The block of a later stage fed only the non-NaN results of an earlier one:
// `run(from, count)` for each longest stretch of non-NaN values in v[0..n),
// `gap(i)` for each NaN value, in order.
template <class Run, class Gap>
inline void for_each_stretch(const double* v, std::uint64_t n, Run&& run, Gap&& gap) {
    std::uint64_t i = 0;
    while (i < n) {
        if (v[i] != v[i]) {
            gap(i);
            ++i;
            continue;
        }
        std::uint64_t j = i + 1;
        while (j < n && v[j] == v[j]) ++j;
        run(i, j - i);
        i = j;
    }
}

// Block steps that feed one stage's results to another go through stack
// buffers of this many values.
inline constexpr std::uint64_t kStageChunk = 512;

}  // namespace trelvan
