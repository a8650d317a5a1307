/*
 * Closed-form Black-Scholes pricing. Each price and greek first returns its expiry value when t <=
 * 0. Otherwise it computes d1, and d2 where the formula needs it, through the shared helpers, and
 * combines normal_cdf and normal_pdf terms with the discount exp(-r t). No state is kept, and each
 * function stands alone.
 */
#include "core/src/options_india/black_scholes.hpp"

#include <cmath>

#include "core/src/options_india/normal_distribution.hpp"

namespace trelvan {
namespace {

// d1 and d2 together, for the formulas that use both.
struct D12 {
    double d1, d2;
};

// d1 = (ln(s / k) + (r + 0.5 sigma^2) t) / (sigma sqrt t), d2 = d1 - sigma sqrt t.
D12 d12(double s, double k, double r, double t, double sigma) {
    const double sigma_sqrt_t = sigma * std::sqrt(t);
    const double d1 = (std::log(s / k) + (r + 0.5 * (sigma * sigma)) * t) / sigma_sqrt_t;
    return {d1, d1 - sigma_sqrt_t};
}

// The d1 of d12 alone, written as the same expression so its result matches d12's d1 bit for bit,
// for the greeks that need no d2.
double d1_only(double s, double k, double r, double t, double sigma) {
    return (std::log(s / k) + (r + 0.5 * (sigma * sigma)) * t) / (sigma * std::sqrt(t));
}

// max(d, 0) with 0 for a NaN difference.
double positive_part(double d) { return d > 0.0 ? d : 0.0; }

}  // namespace

double bs_call_price(double s, double k, double r, double t, double sigma) {
    if (t <= 0.0) return positive_part(s - k);
    const D12 d = d12(s, k, r, t, sigma);
    const double discount = std::exp(-r * t);
    return s * normal_cdf(d.d1) - k * discount * normal_cdf(d.d2);
}

double bs_put_price(double s, double k, double r, double t, double sigma) {
    if (t <= 0.0) return positive_part(k - s);
    const D12 d = d12(s, k, r, t, sigma);
    const double discount = std::exp(-r * t);
    return k * discount * normal_cdf(-d.d2) - s * normal_cdf(-d.d1);
}

double bs_delta(double s, double k, double r, double t, double sigma, bool is_call) {
    if (t <= 0.0) {
        // At the money (s == k) at expiry, both the call and the put delta are 0.
        if (is_call) return s > k ? 1.0 : 0.0;
        return s < k ? -1.0 : 0.0;
    }
    const double n1 = normal_cdf(d1_only(s, k, r, t, sigma));
    // Put delta by put-call parity: N(d1) - 1.
    return is_call ? n1 : n1 - 1.0;
}

double bs_gamma(double s, double k, double r, double t, double sigma) {
    // s <= 0 is excluded because s sits in the denominator and inside the logarithm of d1.
    if (t <= 0.0 || s <= 0.0) return 0.0;
    const double d1 = d1_only(s, k, r, t, sigma);
    return normal_pdf(d1) / (s * sigma * std::sqrt(t));
}

double bs_vega(double s, double k, double r, double t, double sigma) {
    if (t <= 0.0) return 0.0;
    const double d1 = d1_only(s, k, r, t, sigma);
    return s * normal_pdf(d1) * std::sqrt(t);
}

double bs_theta(double s, double k, double r, double t, double sigma, bool is_call) {
    if (t <= 0.0) return 0.0;
    const D12 d = d12(s, k, r, t, sigma);
    const double discount = std::exp(-r * t);
    // The time-decay term shared by call and put, -s N'(d1) sigma / (2 sqrt t), per year before
    // the division by 365.
    const double decay = -s * normal_pdf(d.d1) * sigma / (2.0 * std::sqrt(t));
    if (is_call) return (decay - r * k * discount * normal_cdf(d.d2)) / 365.0;
    return (decay + r * k * discount * normal_cdf(-d.d2)) / 365.0;
}

double bs_rho(double s, double k, double r, double t, double sigma, bool is_call) {
    if (t <= 0.0) return 0.0;
    const D12 d = d12(s, k, r, t, sigma);
    const double discount = std::exp(-r * t);
    if (is_call) return k * t * discount * normal_cdf(d.d2);
    return -k * t * discount * normal_cdf(-d.d2);
}

}  // namespace trelvan
