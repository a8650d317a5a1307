// Whether a block of doubles holds a NaN: the check a block step makes
// before it takes its rows.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

// Whether any of the inputs x...[0..n) is NaN: one pass without an early
// exit, two rows of every input per unordered compare where the processor
// has SSE2 (every x86-64 does).
template <class... X>
TRELVAN_INLINE bool has_nan_in(std::uint64_t n, const X*... x) noexcept {
    std::uint64_t i = 0;
#if defined(__SSE2__)
    __m128d acc = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2) {
        ((acc = _mm_or_pd(acc, _mm_cmpunord_pd(_mm_loadu_pd(x + i), _mm_loadu_pd(x + i)))), ...);
    }
    if (_mm_movemask_pd(acc) != 0) return true;
#endif
    bool nan = false;
    for (; i < n; ++i) nan |= ((x[i] != x[i]) | ...);
    return nan;
}

// Whether any of x[0..n) is NaN.
inline bool has_nan(const double* x, std::uint64_t n) noexcept { return has_nan_in(n, x); }

}  // namespace trelvan
