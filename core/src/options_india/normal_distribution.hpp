// Standard normal distribution helpers shared by the Black-Scholes functions
// and the implied-volatility solver: the distribution function, W. J. Cody's
// complementary error function and its scaled form, and the quantile.
#pragma once

namespace trelvan {

// 1 / sqrt(2 pi) one unit in the last place low, as the density uses it.
inline constexpr double kNormalDensityFactor = 0.39894228040143265;

// The standard normal density with the factor above.
double normal_pdf(double z);

// The standard normal distribution function: Cody's erfc above -10, the
// asymptotic tail series at and below it.
double normal_cdf(double z);

// erfc(x) by Cody's rational Chebyshev approximations.
double cody_erfc(double x);

// exp(x^2) * erfc(x) by Cody's rational Chebyshev approximations.
double cody_erfcx(double x);

// The standard normal quantile: Wichura's algorithm AS 241, with one Newton
// step on the tail probability below 1.4e-11 (and above 1 - 1.4e-11).
// -infinity at 0, +infinity at 1, NaN outside [0, 1].
double inverse_normal_cdf(double p);

// The central rational approximation: the quantile at 0.5 + q is
// q * inverse_normal_cdf_central_factor(q * q) for |q| <= 0.425, so a small
// q keeps its relative precision.
double inverse_normal_cdf_central_factor(double q_squared);

}  // namespace trelvan
