// The inline larger/smaller helpers against the C library's fmax and fmin on
// every pair of special values, bit for bit (signed zeros included).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/src/utils/nan_extremes.hpp"

namespace trelvan {
namespace {

using Lib = double (*)(double, double);
// Called through volatile pointers, so that the compiler cannot fold them.
Lib volatile lib_fmax = static_cast<Lib>(&::fmax);
Lib volatile lib_fmin = static_cast<Lib>(&::fmin);

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(NanExtremes, EqualTheLibraryOnEveryPairOfSpecialValues) {
    using L = std::numeric_limits<double>;
    const double values[] = {0.0,           -0.0,          1.0,          -1.0,
                             L::infinity(), -L::infinity(), L::quiet_NaN(), -L::quiet_NaN(),
                             L::denorm_min(), -L::denorm_min(), L::max(),    L::lowest(),
                             L::min(),      2.5};
    for (double a : values) {
        for (double b : values) {
            SCOPED_TRACE(::testing::Message() << std::hexfloat << a << ", " << b);
            const double want_max = lib_fmax(a, b);
            const double want_min = lib_fmin(a, b);
            if (std::isnan(a) && std::isnan(b)) {
                EXPECT_TRUE(std::isnan(fmax_inline(a, b)));
                EXPECT_TRUE(std::isnan(fmin_inline(a, b)));
                continue;
            }
            EXPECT_TRUE(same_bits(fmax_inline(a, b), want_max)) << fmax_inline(a, b) << " vs " << want_max;
            EXPECT_TRUE(same_bits(fmin_inline(a, b), want_min)) << fmin_inline(a, b) << " vs " << want_min;
        }
    }
}

}  // namespace
}  // namespace trelvan
