// European option prices and greeks in the Black-Scholes model without
// dividends. s spot, k strike, r continuously compounded rate per year,
// t years to expiry, sigma volatility per year. Vega is per 1.0 of sigma,
// rho per 1.0 of r, theta per calendar day (the yearly figure / 365).
// At or after expiry (t <= 0) the prices are the intrinsic values and the
// greeks 0, except delta (1 or -1 in the money, else 0).
#pragma once

namespace trelvan {

double bs_call_price(double s, double k, double r, double t, double sigma);
double bs_put_price(double s, double k, double r, double t, double sigma);
double bs_delta(double s, double k, double r, double t, double sigma, bool is_call);
double bs_gamma(double s, double k, double r, double t, double sigma);
double bs_vega(double s, double k, double r, double t, double sigma);
double bs_theta(double s, double k, double r, double t, double sigma, bool is_call);
double bs_rho(double s, double k, double r, double t, double sigma, bool is_call);

}  // namespace trelvan
