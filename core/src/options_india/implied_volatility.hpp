// Black-Scholes implied volatility to machine precision by Peter Jaeckel's
// "Let's Be Rational" method: a rational initial guess on four branches and
// at most two third-order Householder steps.
//
// Normalised terms: x = -|ln(F / K)| <= 0, beta = out-of-the-money price
// / sqrt(F K), normalised volatility s = sigma sqrt(T). Signals: the
// largest double for a price at or above the largest attainable one, its
// negative for a price below intrinsic value.
#pragma once

#include <optional>

namespace trelvan {

inline constexpr double kPriceAboveMaximum = 1.7976931348623157e308;
inline constexpr double kPriceBelowIntrinsic = -1.7976931348623157e308;

// Volatility implied by a discounted market price; nothing at or after
// expiry, for a price below intrinsic value or at or above its maximum.
std::optional<double> implied_vol(double market_price, double s, double k, double r, double t, bool is_call);

// Black volatility of an undiscounted price P with forward F, strike K,
// T years and q = +1 (call) or -1 (put); a volatility or a signal.
double black_implied_vol(double price, double forward, double strike, double t, double q);

// Normalised volatility of an out-of-the-money call price beta at x <= 0
// with at most n Householder steps; `steps`, when given, receives the number
// of steps taken.
double normalised_implied_vol(double beta, double x, int n, int* steps = nullptr);

// Normalised Black price of an out-of-the-money call (x <= 0, s >= 0):
// Phi(x/s + s/2) exp(x/2) - Phi(x/s - s/2) exp(-x/2).
double normalised_black_call(double x, double s);

// The price above as a series in small t = s / 2, with h = x / s.
double small_time_expansion(double h, double t);

// The price above as an asymptotic series for large negative h + t.
double asymptotic_expansion(double h, double t);

}  // namespace trelvan
