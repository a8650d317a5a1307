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
// exit, four rows of every input per unordered compare (a lane is unordered
// when either operand is NaN) where the processor has SSE2 (every x86-64
// does). The compares of one step are combined before they join the
// running result, so the loop waits on one `or` per four rows.
template <class... X>
TRELVAN_INLINE bool has_nan_in(std::uint64_t n, const X*... x) noexcept {
    std::uint64_t i = 0;
#if defined(__SSE2__)
    __m128d acc = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        __m128d step = _mm_setzero_pd();
        ((step = _mm_or_pd(step, _mm_cmpunord_pd(_mm_loadu_pd(x + i), _mm_loadu_pd(x + i + 2)))), ...);
        acc = _mm_or_pd(acc, step);
    }
    if (_mm_movemask_pd(acc) != 0) return true;
#endif
    bool nan = false;
    for (; i < n; ++i) nan |= ((x[i] != x[i]) | ...);
    return nan;
}

// Whether any of x[0..n) is NaN.
inline bool has_nan(const double* x, std::uint64_t n) noexcept { return has_nan_in(n, x); }

// Whether any value noted so far was NaN, for a block step that reads its
// inputs once (the check inside its own loop instead of a scan before it):
// one unordered compare (of one value with itself or of two values) and one
// `or` per note where the processor has SSE2, no branch and no flags.
struct NanMark {
#if defined(__SSE2__)
    __m128d acc = _mm_setzero_pd();
    TRELVAN_INLINE void note(double a, double b) noexcept {
        acc = _mm_or_pd(acc, _mm_cmpunord_sd(_mm_set_sd(a), _mm_set_sd(b)));
    }
    TRELVAN_INLINE bool seen() const noexcept { return (_mm_movemask_pd(acc) & 1) != 0; }
#else
    bool nan = false;
    TRELVAN_INLINE void note(double a, double b) noexcept { nan |= (a != a) | (b != b); }
    TRELVAN_INLINE bool seen() const noexcept { return nan; }
#endif
    // Whether either of a and b is NaN / whether v is.
    TRELVAN_INLINE void note(double v) noexcept { note(v, v); }
};

}  // namespace trelvan
