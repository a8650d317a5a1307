/*
 * Checks the Cody erfc and erfcx, the normal CDF and its inverse against high-precision reference
 * tables in units in the last place. It also pins their values at the underflow and overflow
 * edges, on infinities and on NaN. The CDF's allowance grows with z squared in the left tail. Just
 * above -10 the CDF must equal erfc taken at the argument times a rounded 1 / sqrt 2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/src/options_india/normal_distribution.hpp"
#include "core/tests/data/normal_references.inc"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::ulp_distance;

// Returns the largest ULP distance of f(argument) from the expected value over the table rows, and
// writes that row's argument to *where for the failure message; *where is left unchanged when
// every row matches exactly.
template <std::size_t N>
std::uint64_t worst_ulps(const double (&table)[N][2], double (*f)(double), double* where) {
    std::uint64_t worst = 0;
    for (const auto& row : table) {
        const std::uint64_t d = ulp_distance(f(row[0]), row[1]);
        if (d > worst) {
            worst = d;
            *where = row[0];
        }
    }
    return worst;
}

TEST(NormalDistribution, CodyFunctionsAgreeWithHighPrecisionAcrossTheirBorders) {
    double where = 0.0;
    EXPECT_LE(worst_ulps(kErfcReference, cody_erfc, &where), 4u) << where;
    EXPECT_LE(worst_ulps(kErfcxReference, cody_erfcx, &where), 4u) << where;
}

TEST(NormalDistribution, CodyLimits) {
    EXPECT_EQ(cody_erfc(26.543), 0.0);
    EXPECT_EQ(cody_erfc(1e300), 0.0);
    EXPECT_EQ(cody_erfc(-26.543), 2.0);
    EXPECT_EQ(cody_erfc(-std::numeric_limits<double>::infinity()), 2.0);
    // The test pins 26.543 as the first argument giving exactly 0: the double just below it must
    // still give a positive result.
    EXPECT_GT(cody_erfc(std::nextafter(26.543, 0.0)), 0.0);
    const double big = std::numeric_limits<double>::max();
    // The double just below -26.6287357137514 saturates erfcx to the largest finite double, while
    // that argument itself stays under it.
    EXPECT_EQ(cody_erfcx(std::nextafter(-26.6287357137514, -30.0)), big);
    EXPECT_LT(cody_erfcx(-26.6287357137514), big);
    EXPECT_EQ(cody_erfcx(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(std::isnan(cody_erfc(std::nan(""))));
    EXPECT_TRUE(std::isnan(cody_erfcx(std::nan(""))));
}

TEST(NormalDistribution, CdfSwitchesToTheTailSeriesAtMinusTen) {
    // The left tail is ill-conditioned: a rounding in z^2 (series) or in
    // z / sqrt 2 (erfc) moves the value by up to about z^2 / 2 units in the
    // last place, and the rounded 1 / sqrt 2 as much again; erfc itself is
    // held to a few units above.
    for (const auto& row : kNormalCdfReference) {
        const double z = row[0];
        // For z = -5 the allowance is 4 + 2 * 25 = 54 units.
        const double allowed = z > -1.0 ? 4.0 : 4.0 + 2.0 * z * z;
        EXPECT_LE(static_cast<double>(ulp_distance(normal_cdf(z), row[1])), allowed) << z;
    }
    EXPECT_LE(ulp_distance(normal_cdf(-10.0), 7.619853024160526e-24), 2u);
    // Just above -10 the value comes from erfc: 0.5 * erfc(9.99 / sqrt 2).
    EXPECT_EQ(normal_cdf(-9.99), 0.5 * cody_erfc(9.99 * 0.7071067811865475));
    EXPECT_NEAR(normal_cdf(-9.99), 8.43e-24, 0.01e-24);
    EXPECT_EQ(normal_cdf(-1e8), 0.0);
    EXPECT_EQ(normal_cdf(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(normal_cdf(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_TRUE(std::isnan(normal_cdf(std::nan(""))));
}

TEST(NormalDistribution, QuantileFromTinyTailsToOneMinusHalfAnUlp) {
    double where = 0.0;
    EXPECT_LE(worst_ulps(kQuantileReference, inverse_normal_cdf, &where), 4u) << where;
    EXPECT_EQ(inverse_normal_cdf(0.5), 0.0);
    EXPECT_EQ(inverse_normal_cdf(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(inverse_normal_cdf(1.0), std::numeric_limits<double>::infinity());
    for (double p : {-0.5, 1.5, std::nan("")}) EXPECT_TRUE(std::isnan(inverse_normal_cdf(p))) << p;
}

}  // namespace
}  // namespace trelvan
