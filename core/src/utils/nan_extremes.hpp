// Larger and smaller of two doubles, passing over a NaN operand, inline.
//
// Same results as std::fmax / std::fmin of the C library, bit for bit: a NaN
// operand is passed over (NaN only when both are NaN), and of two equal
// operands (+0 and -0 included) the second is returned, as the x86-64 C
// library's maxsd/minsd forms do. Elsewhere the library functions are used.
#pragma once

#include <cmath>

namespace trelvan {

#if defined(__x86_64__)
[[gnu::always_inline]] inline double fmax_inline(double a, double b) noexcept {
    return (a > b || b != b) ? a : b;
}
[[gnu::always_inline]] inline double fmin_inline(double a, double b) noexcept {
    return (a < b || b != b) ? a : b;
}
#else
[[gnu::always_inline]] inline double fmax_inline(double a, double b) noexcept { return std::fmax(a, b); }
[[gnu::always_inline]] inline double fmin_inline(double a, double b) noexcept { return std::fmin(a, b); }
#endif

}  // namespace trelvan
