// The block steps' NaN check: every length and position, with infinities
// and without, over one input and several.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/utils/nan_scan.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NanScan, FindsANaNAtEveryPositionAndNothingElse) {
    for (std::size_t n = 0; n <= 11; ++n) {
        std::vector<double> xs(n);
        // Fills -0.0 at every third index and ±1e308 elsewhere (positive at odd i), so n = 4 gives
        // -0.0, 1e308, -1e308, -0.0: signed zeros and near-overflow values that must not read as
        // NaN.
        for (std::size_t i = 0; i < n; ++i) xs[i] = i % 3 == 0 ? -0.0 : 1e308 * static_cast<double>(i % 2 ? 1 : -1);
        EXPECT_FALSE(trelvan::has_nan(xs.data(), n)) << n;
        for (std::size_t at = 0; at < n; ++at) {
            for (double other : {1.0, kInf, -kInf}) {
                std::vector<double> ys = xs;
                // The other value goes to the mirror slot n - 1 - at, so over all `at` it also
                // visits every index.
                ys[n - 1 - at] = other;  // an infinity elsewhere is no NaN
                EXPECT_FALSE(trelvan::has_nan(ys.data(), n)) << n << " " << at;
                if (n < 2) continue;
                // When the mirror slot is `at` itself (the middle of an odd n, e.g. n = 5, at =
                // 2), the NaN moves one index on so it does not overwrite the other value; n < 2
                // has no second slot.
                ys[at == n - 1 - at ? (at + 1) % n : at] = kNaN;
                EXPECT_TRUE(trelvan::has_nan(ys.data(), n)) << n << " " << at;
            }
            std::vector<double> ys = xs;
            // A NaN with its sign bit set must be found as well.
            ys[at] = -kNaN;
            EXPECT_TRUE(trelvan::has_nan(ys.data(), n)) << n << " " << at;
        }
    }
}

TEST(NanScan, SeveralInputsInOnePass) {
    for (std::size_t n = 0; n <= 9; ++n) {
        std::vector<double> a(n, 1.0), b(n, kInf), c(n, -0.0);
        EXPECT_FALSE(trelvan::has_nan_in(n, a.data(), b.data(), c.data())) << n;
        for (std::size_t at = 0; at < n; ++at) {
            for (std::vector<double>* v : {&a, &b, &c}) {
                // Each NaN is put back after its check, so exactly one slot of one array holds a
                // NaN at a time.
                const double keep = (*v)[at];
                (*v)[at] = kNaN;
                EXPECT_TRUE(trelvan::has_nan_in(n, a.data(), b.data(), c.data())) << n << " " << at;
                (*v)[at] = keep;
            }
        }
    }
}

}  // namespace
