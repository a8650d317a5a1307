// Triangular moving average over a whole series, as two simple averages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ta_kernels/src/overlap/stepping.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {

// Lengths of the two simple passes: odd n: (n+1)/2 twice; even n: n/2 + 1,
// then n/2 (integer division; (n+1)/2 is n/2 + 1 for odd n).
inline std::uint64_t trima_first_pass(std::uint64_t n) { return n / 2 + 1; }
inline std::uint64_t trima_second_pass(std::uint64_t n) { return n % 2 == 1 ? n / 2 + 1 : n / 2; }

// Running state of `trima`. Period 1 passes each value through.
struct TrimaKernelState {
    explicit TrimaKernelState(std::uint64_t n)
        : n(n),
          m1(trima_first_pass(n)),
          m2(trima_second_pass(n)),
          m1d(static_cast<double>(m1)),
          m2d(static_cast<double>(m2)),
          firsts(sat_add(m2, 1)) {}

    template <class Src>
    TRELVAN_INLINE double step(std::uint64_t i, const Src& v) {
        const double x = v(i);
        if (n <= 1) return x;
        if (i >= n) return steady(i, v);
        // First pass: simple average over m1 values.
        double q;
        if (i < m1) {
            sum1 = sum1 + x;
            q = i + 1 == m1 ? sum1 / m1d : kKernelNaN;
        } else {
            sum1 = sum1 + (x - v(i - m1));
            q = sum1 / m1d;
        }
        firsts.push(q);
        // Second pass: simple average over m2 first-pass values.
        if (i + 1 < n) {
            if (i + 1 >= m1) sum2 = sum2 + q;
            return kKernelNaN;
        }
        if (i + 1 == n) {
            sum2 = sum2 + q;
        } else {
            sum2 = sum2 + (q - firsts(i - m2));
        }
        return sum2 / m2d;
    }

    // Both passes full (for n >= 2, m1 <= n); period 1 never leaves `step`.
    // By then n >= m2 + 1 first-pass values were pushed, so `firsts` is grown.
    std::uint64_t steady_from() const { return n <= 1 ? kU64Max : n; }
    template <class Src>
    TRELVAN_INLINE double steady(std::uint64_t i, const Src& v) {
        const double x = v(i);
        sum1 = sum1 + (x - v(i - m1));
        const double q = sum1 / m1d;
        firsts.push_grown(q);
        sum2 = sum2 + (q - firsts(i - m2));
        return sum2 / m2d;
    }

    std::uint64_t n, m1, m2;
    double m1d, m2d;
    double sum1 = 0.0;
    double sum2 = 0.0;
    HistoryRing firsts;  // first-pass values by index
};

// n = 1: a copy of the input (no length check). Otherwise NaN at 0 .. n-2,
// then the simple average (over m2) of the simple averages (over m1).
// Errors: n = 0 ("timeperiod", "must be >= 1"); len < n (n, len).
TaResult<std::vector<double>> trima(std::span<const double> values, std::uint64_t timeperiod);

}  // namespace trelvan
