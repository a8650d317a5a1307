// True range of a bar and its streaming state.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_extremes.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trelvan {

// The largest of high - low, |high - prev_close| and |low - prev_close|,
// taken pairwise in that order; a NaN operand is passed over, so the result
// is NaN only when all three terms are NaN.
inline double true_range(double high, double low, double prev_close) noexcept {
    double r = fmax_inline(high - low, std::fabs(high - prev_close));
    return fmax_inline(r, std::fabs(low - prev_close));
}

#if defined(__SSE2__)
// true_range of two bars at once, lane by lane the same subtractions,
// absolute values and NaN-passing maxima (a > b or b unordered: a, else b),
// so the same bits in each lane; selects instead of branches.
TRELVAN_INLINE __m128d true_range_lanes(__m128d high, __m128d low, __m128d prev_close) noexcept {
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    auto nan_passing_max = [](__m128d a, __m128d b) TRELVAN_INLINE_LAMBDA {
        const __m128d keep_a = _mm_or_pd(_mm_cmpgt_pd(a, b), _mm_cmpunord_pd(b, b));
        return _mm_or_pd(_mm_and_pd(keep_a, a), _mm_andnot_pd(keep_a, b));
    };
    const __m128d hl = _mm_sub_pd(high, low);
    const __m128d hc = _mm_and_pd(_mm_sub_pd(high, prev_close), abs_mask);
    const __m128d lc = _mm_and_pd(_mm_sub_pd(low, prev_close), abs_mask);
    return nan_passing_max(nan_passing_max(hl, hc), lc);
}
#endif

// true_range with selects instead of branches where the processor has them
// (the same bits): for loops in which the branches on which term is largest
// would often be mispredicted.
TRELVAN_INLINE double true_range_selected(double high, double low, double prev_close) noexcept {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(true_range_lanes(_mm_set_sd(high), _mm_set_sd(low), _mm_set_sd(prev_close)));
#else
    return true_range(high, low, prev_close);
#endif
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
