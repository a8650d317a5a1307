// Whether a block of doubles holds a NaN: the check a block step makes
// before it takes its rows.
#pragma once

#include <cstdint>
#include <cstring>

namespace trelvan {

namespace nan_scan_detail {
inline bool has_nan_by_value(const double* x, std::uint64_t n) noexcept {
    bool any = false;
    for (std::uint64_t i = 0; i < n; ++i) any |= x[i] != x[i];
    return any;
}
}  // namespace nan_scan_detail

// First a pass that adds up x - x two lanes at a time: every term is +0
// for a finite x and NaN for a NaN or an infinity, so the sums stay +0
// unless a value is not finite; only then are the values compared one by
// one (an infinity is no NaN).
inline bool has_nan(const double* x, std::uint64_t n) noexcept {
    using F64x2 = double __attribute__((vector_size(16)));
    F64x2 s0 = {0.0, 0.0}, s1 = {0.0, 0.0};
    std::uint64_t i = 0;
    for (; n - i >= 4; i += 4) {
        F64x2 a, b;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, x + i + 2, sizeof b);
        s0 = s0 + (a - a);
        s1 = s1 + (b - b);
    }
    const F64x2 s = s0 + s1;
    if (!(s[0] == 0.0 && s[1] == 0.0)) return nan_scan_detail::has_nan_by_value(x, n);
    return nan_scan_detail::has_nan_by_value(x + i, n - i);
}

}  // namespace trelvan
