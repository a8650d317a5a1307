// Helpers of the cycle-filter tests: random walks with NaN and infinities
// injected, and bitwise comparison of result series.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace trelvan::testing {

// A period whose window is far larger than any test touches: 10^9 normally;
// 10^7 under the address sanitizer, which maps shadow memory for every
// allocation and so makes a huge untouched window slow to build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t kLargePeriod = 10000000;
#else
inline constexpr std::uint64_t kLargePeriod = 1000000000;
#endif

// A random walk of n bars; from bar n / 2 on, about one bar in 150 is NaN,
// +inf or -inf, so the first half checks plain arithmetic and the second
// half the handling of non-finite values.
inline std::vector<double> walk_with_specials(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 449);
    std::vector<double> v(n);
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += d(rng);
        v[i] = p;
        if (i >= n / 2) {
            const int r = pick(rng);
            if (r == 0) v[i] = std::numeric_limits<double>::quiet_NaN();
            if (r == 1) v[i] = std::numeric_limits<double>::infinity();
            if (r == 2) v[i] = -std::numeric_limits<double>::infinity();
        }
    }
    return v;
}

// Same bits, or both NaN.
inline bool same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs the state and the transcription side by side over xs and compares
// every result bitwise; stops at the first difference.
template <class State, class Reference>
void expect_same_run(State s, Reference r, const std::vector<double>& xs) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double a = s.next(xs[i]);
        const double b = r.next(xs[i]);
        if (!same(a, b)) {
            ADD_FAILURE() << "bar " << i << ": " << a << " vs " << b;
            return;
        }
    }
}

// Two seeds of 3000 bars each.
inline std::vector<std::vector<double>> transcription_inputs() {
    return {walk_with_specials(3000, 7), walk_with_specials(3000, 1234)};
}

}  // namespace trelvan::testing
