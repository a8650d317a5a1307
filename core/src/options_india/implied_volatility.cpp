#include "core/src/options_india/implied_volatility.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "core/src/options_india/normal_distribution.hpp"

namespace trelvan {
namespace {

#include "core/src/options_india/black_expansion_tables.inc"

constexpr double kDblEpsilon = 2.220446049250313e-16;
constexpr double kDblMin = 2.2250738585072014e-308;
constexpr double kDblMax = 1.7976931348623157e308;
constexpr double kSqrtDblMax = 1.3407807929942596e154;
constexpr double kOneOverSqrtTwoPi = 0.3989422804014327;
constexpr double kSqrtTwo = 1.4142135623730951;
constexpr double kSqrtThree = 1.7320508075688772;
constexpr double kSqrtOneOverThree = 0.5773502691896258;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwoPiOverSqrt27 = 1.2091995761561452;
constexpr double kPiOverSix = 0.5235987755982988;
constexpr double kSqrtPiOverTwo = 1.2533141373155003;
// Rational cubic control parameter limits.
constexpr double kMinimumControl = -(1.0 - 1.4901161193847656e-08);
constexpr double kMaximumControl = 2.0 / (kDblEpsilon * kDblEpsilon);

bool is_below_horizon(double v) { return std::fabs(v) < kDblMin; }
bool is_zero(double v) { return std::fabs(v) < kDblMin; }
double square(double v) { return v * v; }
double larger(double a, double b) { return a > b ? a : b; }

// Highest derivative index of the small-time recurrence, with 1/n and 1/n!.
constexpr int kMaxDerivatives = 160;
constexpr auto kReciprocals = [] {
    std::array<double, kMaxDerivatives + 1> r{};
    for (int n = 1; n <= kMaxDerivatives; ++n) r[n] = 1.0 / n;
    return r;
}();
constexpr auto kInverseFactorials = [] {
    std::array<double, 64> r{};
    long double f = 1.0L;
    r[0] = 1.0;
    for (int n = 1; n < 64; ++n) {
        f *= n;
        r[n] = static_cast<double>(1.0L / f);
    }
    return r;
}();

// Exact product a * b = p + e (Dekker, without a fused multiply-add).
void two_product(double a, double b, double& p, double& e) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double ca = kSplit * a, a_hi = ca - (ca - a), a_lo = a - a_hi;
    const double cb = kSplit * b, b_hi = cb - (cb - b), b_lo = b - b_hi;
    p = a * b;
    e = ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}

// exp(-(h^2 + t^2) / 2) with the sum of squares carried in two doubles, so
// that its rounding (up to h^2 / 2 units in the last place) stays out.
double exp_minus_half_sum_of_squares(double h, double t) {
    if (!(std::fabs(h) < 1e150 && std::fabs(t) < 1e150)) return std::exp(-0.5 * (h * h + t * t));
    double hh, hh_err, tt, tt_err;
    two_product(h, h, hh, hh_err);
    two_product(t, t, tt, tt_err);
    const double sum = hh + tt;
    const double bv = sum - hh;
    const double sum_err = ((hh - (sum - bv)) + (tt - bv)) + hh_err + tt_err;
    return std::exp(-0.5 * sum) * (1.0 - 0.5 * sum_err);
}

// The same for h = x / s, with the rounding of the quotient carried too.
double exp_minus_half_sum_of_squares(double x, double s, double h, double t) {
    if (!(std::fabs(h) < 1e150 && std::fabs(s) < 1e150 && std::fabs(x) < 1e300)) return std::exp(-0.5 * (h * h + t * t));
    double p, e;
    two_product(h, s, p, e);
    const double h_lo = ((x - p) - e) / s;
    double hh, hh_err, tt, tt_err;
    two_product(h, h, hh, hh_err);
    hh_err += 2.0 * h * h_lo;
    two_product(t, t, tt, tt_err);
    const double sum = hh + tt;
    const double bv = sum - hh;
    const double sum_err = ((hh - (sum - bv)) + (tt - bv)) + hh_err + tt_err;
    return std::exp(-0.5 * sum) * (1.0 - 0.5 * sum_err);
}

double normalised_vega(double x, double s) {
    const double ax = std::fabs(x);
    if (ax <= 0.0) return kOneOverSqrtTwoPi * std::exp(-0.125 * s * s);
    if (s <= 0.0 || s <= ax * 1.4916681462400413e-154) return 0.0;
    return kOneOverSqrtTwoPi * std::exp(-0.5 * (square(x / s) + square(0.5 * s)));
}

// Delbourgo and Gregory's rational cubic between (x_l, y_l) and (x_r, y_r)
// with end slopes d_l, d_r and control parameter r.
double rational_cubic_interpolation(double x, double x_l, double x_r, double y_l, double y_r, double d_l, double d_r,
                                    double r) {
    const double h = x_r - x_l;
    if (std::fabs(h) <= 0.0) return 0.5 * (y_l + y_r);
    const double t = (x - x_l) / h;
    if (!(r >= kMaximumControl)) {
        const double omt = 1.0 - t, t2 = t * t, omt2 = omt * omt;
        return (y_r * t2 * t + (r * y_r - h * d_r) * t2 * omt + (r * y_l + h * d_l) * t * omt2 + y_l * omt2 * omt) /
               (1.0 + (r - 3.0) * t * omt);
    }
    return y_r * t + y_l * (1.0 - t);
}

double control_to_fit_second_derivative_at_left(double x_l, double x_r, double y_l, double y_r, double d_l, double d_r,
                                                double second_derivative_l) {
    const double h = x_r - x_l, numerator = 0.5 * h * second_derivative_l + (d_r - d_l);
    if (is_zero(numerator)) return 0.0;
    const double denominator = (y_r - y_l) / h - d_l;
    if (is_zero(denominator)) return numerator > 0.0 ? kMaximumControl : kMinimumControl;
    return numerator / denominator;
}

double control_to_fit_second_derivative_at_right(double x_l, double x_r, double y_l, double y_r, double d_l,
                                                 double d_r, double second_derivative_r) {
    const double h = x_r - x_l, numerator = 0.5 * h * second_derivative_r + (d_r - d_l);
    if (is_zero(numerator)) return 0.0;
    const double denominator = d_r - (y_r - y_l) / h;
    if (is_zero(denominator)) return numerator > 0.0 ? kMaximumControl : kMinimumControl;
    return numerator / denominator;
}

// The smallest control parameter that keeps the interpolant monotonic and
// convex or concave as the data are.
double minimum_control(double d_l, double d_r, double s, bool prefer_shape) {
    const bool monotonic = d_l * s >= 0.0 && d_r * s >= 0.0;
    const bool convex = d_l <= s && s <= d_r;
    const bool concave = d_l >= s && s >= d_r;
    if (!monotonic && !convex && !concave) return kMinimumControl;
    const double d_r_m_d_l = d_r - d_l, d_r_m_s = d_r - s, s_m_d_l = s - d_l;
    double r1 = -kDblMax, r2 = r1;
    if (monotonic) {
        if (!is_zero(s))
            r1 = (d_r + d_l) / s;
        else if (prefer_shape)
            r1 = kMaximumControl;
    }
    if (convex || concave) {
        if (!(is_zero(s_m_d_l) || is_zero(d_r_m_s)))
            r2 = larger(std::fabs(d_r_m_d_l / d_r_m_s), std::fabs(d_r_m_d_l / s_m_d_l));
        else if (prefer_shape)
            r2 = kMaximumControl;
    } else if (monotonic && prefer_shape) {
        r2 = kMaximumControl;
    }
    return larger(kMinimumControl, larger(r1, r2));
}

double convex_control_at_left(double x_l, double x_r, double y_l, double y_r, double d_l, double d_r,
                              double second_derivative_l, bool prefer_shape) {
    const double r = control_to_fit_second_derivative_at_left(x_l, x_r, y_l, y_r, d_l, d_r, second_derivative_l);
    const double r_min = minimum_control(d_l, d_r, (y_r - y_l) / (x_r - x_l), prefer_shape);
    return larger(r, r_min);
}

double convex_control_at_right(double x_l, double x_r, double y_l, double y_r, double d_l, double d_r,
                               double second_derivative_r, bool prefer_shape) {
    const double r = control_to_fit_second_derivative_at_right(x_l, x_r, y_l, y_r, d_l, d_r, second_derivative_r);
    const double r_min = minimum_control(d_l, d_r, (y_r - y_l) / (x_r - x_l), prefer_shape);
    return larger(r, r_min);
}

// The lowest branch maps beta to f = 2 pi / sqrt 27 |x| Phi(-|x| / (sqrt 3 s))^3.
void lower_map(double x, double s, double& f, double& fp, double& fpp) {
    const double ax = std::fabs(x), z = kSqrtOneOverThree * ax / s, y = z * z, s2 = s * s;
    const double phi_cdf = normal_cdf(-z), phi_pdf = kOneOverSqrtTwoPi * std::exp(-0.5 * z * z);
    fpp = kPiOverSix * y / (s2 * s) * phi_cdf *
          (8.0 * kSqrtThree * s * ax + (3.0 * s2 * (s2 - 8.0) - 8.0 * x * x) * phi_cdf / phi_pdf) *
          std::exp(2.0 * y + 0.25 * s2);
    if (is_below_horizon(s)) {
        fp = 1.0;
        f = 0.0;
    } else {
        const double phi2 = phi_cdf * phi_cdf;
        fp = kTwoPi * y * phi2 * std::exp(y + 0.125 * s * s);
        f = is_below_horizon(x) ? 0.0 : kTwoPiOverSqrt27 * ax * (phi2 * phi_cdf);
    }
}

double inverse_lower_map(double x, double f) {
    // A subnormal f (from a subnormal beta) still has a usable inverse.
    if (!(f > 0.0)) return 0.0;
    // Cube roots taken apart: f / (2 pi / sqrt 27 |x|) can underflow.
    return std::fabs(x / (kSqrtThree * inverse_normal_cdf(std::cbrt(f) / std::cbrt(kTwoPiOverSqrt27 * std::fabs(x)))));
}

// The highest branch maps beta to f = Phi(-s / 2).
void upper_map(double x, double s, double& f, double& fp, double& fpp) {
    f = normal_cdf(-0.5 * s);
    if (is_below_horizon(x)) {
        fp = -0.5;
        fpp = 0.0;
    } else {
        const double w = square(x / s);
        fp = -0.5 * std::exp(0.5 * w);
        fpp = kSqrtPiOverTwo * std::exp(w + 0.125 * s * s) * w / s;
    }
}

double inverse_upper_map(double f) { return -2.0 * inverse_normal_cdf(f); }

double householder_factor(double newton, double halley, double hh3) {
    return (1.0 + 0.5 * halley * newton) / (1.0 + newton * (halley + hh3 * newton / 6.0));
}

// One step: keep the iterate above half of itself and inside the
// bracket the evaluated prices have established, else bisect the bracket.
double next_iterate(double s, double ds, double s_left, double s_right) {
    if (ds < -0.5 * s) ds = -0.5 * s;
    const double next = s + ds;
    if (next >= s_left && next <= s_right) return next;
    return 0.5 * (s_left + s_right);
}

// x = 0: s = -2 Phi^-1((1 - beta) / 2).
double at_the_money_vol(double beta) {
    // Central region from beta itself: q = -beta / 2 and
    // -2 Phi^-1(1/2 + q) = beta * factor(q^2), a subnormal beta included.
    if (beta <= 0.6826894921370859) return beta * inverse_normal_cdf_central_factor(0.25 * (beta * beta));
    return -2.0 * inverse_normal_cdf((1.0 - beta) / 2.0);
}

double small_time_difference(double h, double t);
double asymptotic_difference(double h, double t);

// ln b(x, s), also where b itself underflows: a subnormal or zero price
// has lost the relative precision the lowest branch's objective needs.
double log_normalised_black_call(double x, double s, double b) {
    if (b >= 1e-290 || !(s > 0.0)) return std::log(b);
    const double h = x / s, t = s / 2.0;
    const double exponent = -0.5 * (h * h + t * t) - 0.91893853320467274;  // ln sqrt(2 pi)
    if (x < -13.0 * s && (s / 2.0 + 12.28977589618657) * s + x < 0.0)
        return exponent + std::log(asymptotic_difference(h, t));
    if (x / -13.0 > (s - 0.4204482076268573) * s)
        return exponent + 0.91893853320467274 + std::log(0.5 * small_time_difference(h, t));
    const double q1 = -(h + t) / kSqrtTwo, q2 = -(h - t) / kSqrtTwo;
    if (q1 >= 0.46875) return exponent + 0.91893853320467274 + std::log(0.5 * (cody_erfcx(q1) - cody_erfcx(q2)));
    return std::log(b);
}

// b_max - b(x, s) = exp(x/2) Phi(-h - t) + exp(-x/2) Phi(h - t), a sum of
// two positive terms: the distance of a price from its maximum keeps its
// precision where the price itself is within rounding of exp(x/2).
double normalised_black_call_complement(double x, double s) {
    const double h = x / s, t = s / 2.0;
    const double scaled = exp_minus_half_sum_of_squares(x, s, h, t);
    const double u1 = (h + t) / kSqrtTwo, u2 = (t - h) / kSqrtTwo;
    const double first = u1 < 0.46875 ? std::exp(x / 2.0) * cody_erfc(u1) : scaled * cody_erfcx(u1);
    const double second = u2 < 0.46875 ? std::exp(-x / 2.0) * cody_erfc(u2) : scaled * cody_erfcx(u2);
    return 0.5 * (first + second);
}

// ln of the normalised vega, without underflow.
double log_normalised_vega(double x, double s) {
    if (x == 0.0) return -0.91893853320467274 - 0.125 * s * s;
    return -0.91893853320467274 - 0.5 * (square(x / s) + square(0.5 * s));
}

double lets_be_rational(double beta, double x, int n, int* steps) {
    const double b_max = std::exp(0.5 * x);
    int iterations = 0;
    double f = -kDblMax, s = -kDblMax, ds = s, s_left = kDblMin, s_right = kDblMax;
    const double s_c = std::sqrt(std::fabs(2.0 * x));
    const double b_c = normalised_black_call(x, s_c), v_c = normalised_vega(x, s_c);
    bool middle = true;
    if (beta < b_c) {
        const double s_l = s_c - b_c / v_c, b_l = normalised_black_call(x, s_l);
        if (beta < b_l) {
            double f_l, fp_l, fpp_l;
            lower_map(x, s_l, f_l, fp_l, fpp_l);
            const double r_ll = convex_control_at_right(0.0, b_l, 0.0, f_l, 1.0, fp_l, fpp_l, true);
            f = rational_cubic_interpolation(beta, 0.0, b_l, 0.0, f_l, 1.0, fp_l, r_ll);
            if (!(f > 0.0)) {
                // Quadratic through f(0) = 0, f(b_l) and f'(0) = 1.
                const double t = beta / b_l;
                f = (f_l * t + b_l * (1.0 - t)) * t;
            }
            s = inverse_lower_map(x, f);
            s_right = s_l;
            // Objective g(s) = 1 / ln b(s) - 1 / ln beta.
            const double ln_beta = std::log(beta);
            for (; iterations < n && std::fabs(ds) > kDblEpsilon * s; ++iterations) {
                // Prices in logarithms: tiny prices keep their precision.
                const double ln_b = log_normalised_black_call(x, s, normalised_black_call(x, s));
                const double ln_bp = log_normalised_vega(x, s);
                if (ln_b > ln_beta && s < s_right)
                    s_right = s;
                else if (ln_b < ln_beta && s > s_left)
                    s_left = s;
                if (!(ln_b > -kDblMax) || !(ln_bp > -kDblMax) || !(ln_b < 0.0)) {
                    ds = 0.5 * (s_left + s_right) - s;
                } else {
                    const double bpob = std::exp(ln_bp - ln_b), h = x / s;
                    const double b_halley = h * h / s - s / 4.0;
                    const double newton = (ln_beta - ln_b) * ln_b / ln_beta / bpob;
                    const double halley = b_halley - bpob * (1.0 + 2.0 / ln_b);
                    const double b_hh3 = b_halley * b_halley - 3.0 * square(h / s) - 0.25;
                    const double hh3 = b_hh3 + 2.0 * square(bpob) * (1.0 + 3.0 / ln_b * (1.0 + 1.0 / ln_b)) -
                                       3.0 * b_halley * bpob * (1.0 + 2.0 / ln_b);
                    ds = newton * householder_factor(newton, halley, hh3);
                }
                const double next = next_iterate(s, ds, s_left, s_right);
                ds = next - s;
                s = next;
            }
            middle = false;
        } else {
            const double v_l = normalised_vega(x, s_l);
            const double r_lm = convex_control_at_right(b_l, b_c, s_l, s_c, 1.0 / v_l, 1.0 / v_c, 0.0, false);
            s = rational_cubic_interpolation(beta, b_l, b_c, s_l, s_c, 1.0 / v_l, 1.0 / v_c, r_lm);
            s_left = s_l;
            s_right = s_c;
        }
    } else {
        const double s_h = v_c > kDblMin ? s_c + (b_max - b_c) / v_c : s_c;
        const double b_h = normalised_black_call(x, s_h);
        if (beta <= b_h) {
            const double v_h = normalised_vega(x, s_h);
            const double r_hm = convex_control_at_left(b_c, b_h, s_c, s_h, 1.0 / v_c, 1.0 / v_h, 0.0, false);
            s = rational_cubic_interpolation(beta, b_c, b_h, s_c, s_h, 1.0 / v_c, 1.0 / v_h, r_hm);
            s_left = s_c;
            s_right = s_h;
        } else {
            double f_h, fp_h, fpp_h;
            upper_map(x, s_h, f_h, fp_h, fpp_h);
            if (fpp_h > -kSqrtDblMax && fpp_h < kSqrtDblMax) {
                const double r_hh = convex_control_at_left(b_h, b_max, f_h, 0.0, fp_h, -0.5, fpp_h, true);
                f = rational_cubic_interpolation(beta, b_h, b_max, f_h, 0.0, fp_h, -0.5, r_hh);
            }
            if (!(f > 0.0)) {
                // Quadratic through f(b_h), f(b_max) = 0 and f'(b_max) = -1/2.
                const double h = b_max - b_h, t = (beta - b_h) / h;
                f = (f_h * (1.0 - t) + 0.5 * h * t) * (1.0 - t);
            }
            s = inverse_upper_map(f);
            s_left = s_h;
            if (beta > 0.5 * b_max) {
                // Objective g(s) = ln(b_max - beta) - ln(b_max - b(s)), with
                // b_max - b(s) evaluated as such.
                const double b_max_minus_beta = b_max - beta;
                for (; iterations < n && std::fabs(ds) > kDblEpsilon * s; ++iterations) {
                    const double b_max_minus_b = normalised_black_call_complement(x, s);
                    const double bp = normalised_vega(x, s);
                    if (b_max_minus_b < b_max_minus_beta && s < s_right)
                        s_right = s;
                    else if (b_max_minus_b > b_max_minus_beta && s > s_left)
                        s_left = s;
                    if (!(b_max_minus_b > 0.0) || bp <= kDblMin) {
                        ds = 0.5 * (s_left + s_right) - s;
                    } else {
                        const double g = std::log(b_max_minus_beta / b_max_minus_b), gp = bp / b_max_minus_b;
                        const double b_halley = square(x / s) / s - s / 4.0;
                        const double b_hh3 = b_halley * b_halley - 3.0 * square(x / (s * s)) - 0.25;
                        const double newton = -g / gp, halley = b_halley + gp;
                        const double hh3 = b_hh3 + gp * (2.0 * gp + 3.0 * b_halley);
                        ds = newton * householder_factor(newton, halley, hh3);
                    }
                    const double next = next_iterate(s, ds, s_left, s_right);
                    ds = next - s;
                    s = next;
                }
                middle = false;
            }
        }
    }
    if (middle) {
        // Objective g(s) = b(s) - beta.
        for (; iterations < n && std::fabs(ds) > kDblEpsilon * s; ++iterations) {
            const double b = normalised_black_call(x, s), bp = normalised_vega(x, s);
            if (b > beta && s < s_right)
                s_right = s;
            else if (b < beta && s > s_left)
                s_left = s;
            const double newton = (beta - b) / bp, halley = square(x / s) / s - s / 4.0;
            const double hh3 = square(halley) - 3.0 * square(x / (s * s)) - 0.25;
            ds = newton * householder_factor(newton, halley, hh3);
            const double next = next_iterate(s, ds, s_left, s_right);
            ds = next - s;
            s = next;
        }
    }
    if (steps) *steps = iterations;
    return s;
}

}  // namespace

namespace {

// Y(h + t) - Y(h - t), Y(z) = Phi(z) / phi(z), as the Taylor series
// 2 sum over odd n of Y^(n)(h) t^n / n!, every term positive; returned in
// units of sqrt(pi / 2), that is as erfcx(-(h + t) / sqrt 2) -
// erfcx(-(h - t) / sqrt 2), so that the price is 0.5 exp(-(h^2 + t^2) / 2)
// times it with no constant rounded in.
double small_time_difference(double h, double t) {
    const double e0 = cody_erfcx(-h / kSqrtTwo);
    double sum = 0.0;
    if (h < -0.5 && h >= -2.0) {
        // Here a = 1 + h Y(h) below would lose up to five units of Y(h) to
        // cancellation: expand instead about c <= -2 left of both points,
        // Y(h + t) - Y(h - t) = sum over n >= 1 of T_n (A^n - B^n) with
        // T_n = Y^(n)(c) / n!, A = h + t - c > B = h - t - c >= 0, every
        // term positive. T_n is the minimal solution of
        // (n + 1) T_(n+1) = c T_n + T_(n-1): run downwards from the start
        // index (|c| / 4 + 21 / |c|)^2 + 8, at most 129 for -3 <= c <= -2,
        // and scale by Y(c).
        const double c = h - t - 0.5 < -2.0 ? h - t - 0.5 : -2.0;
        const double ac = -c;
        const double root = ac / 4.0 + 21.0 / ac;
        const double wanted = root * root + 8.0;
        const int top = wanted < kMaxDerivatives - 1.0 ? static_cast<int>(wanted) : kMaxDerivatives - 1;
        double coefficients[kMaxDerivatives + 1];
        double above = 0.0, at = 1.0;
        coefficients[top] = at;
        for (int n = top; n >= 1; --n) {
            const double below = ac * at + (n + 1) * above;
            coefficients[n - 1] = below;
            above = at;
            at = below;
        }
        const double ec = cody_erfcx(ac / kSqrtTwo);
        const double big = h + t - c, small = h - t - c, width = 2.0 * t;
        // A^n - B^n as (A - B) times a sum of positive products.
        double power_difference = width, small_power = small;
        for (int n = 1; n <= top; ++n) {
            const double term = coefficients[n] * power_difference;
            sum += term;
            if (term < 1e-18 * sum) break;
            power_difference = big * power_difference + width * small_power;
            small_power *= small;
        }
        return sum * (ec / coefficients[0]);
    }
    if (h >= -0.5) {
        // Near the money the odd derivatives are P(h^2) + Q(h^2) a, with
        // a = 1 + h Y(h) = Y'(h) losing little to cancellation.
        const double a = 1.0 + h * (kSqrtPiOverTwo * e0);
        const double w = t * t, h2 = h * h;
        for (int j = kSmallTimeTerms - 1; j >= 0; --j) {
            double p = kSmallTimeP[j][j], q = kSmallTimeQ[j][j];
            for (int i = j - 1; i >= 0; --i) {
                p = p * h2 + kSmallTimeP[j][i];
                q = q * h2 + kSmallTimeQ[j][i];
            }
            sum = sum * w + (p + a * q);
        }
        sum *= 2.0 * t / kSqrtPiOverTwo;
    } else {
        // Further out Y^(n)(h) = integral of u^n exp(h u - u^2 / 2) over
        // u > 0 is the minimal solution of Y^(n+1) = h Y^(n) + n Y^(n-1):
        // run the recurrence downwards (all terms positive) from a start
        // deep enough for the dominant solution to die out, and scale by
        // Y(h) itself.
        const double ah = -h;
        // Start index (|h| / 4 + 21 / |h|)^2 + 8, at least 64; a NaN or a
        // huge |h| takes the largest.
        const double root = ah / 4.0 + 21.0 / ah;
        const double wanted = root * root + 8.0;
        const int top = wanted < 64.0 ? 64 : wanted < kMaxDerivatives - 1.0 ? static_cast<int>(wanted) : kMaxDerivatives - 1;
        double derivatives[kMaxDerivatives + 1];
        double above = 0.0, at = 1.0;
        derivatives[top] = at;
        for (int n = top; n >= 1; --n) {
            const double below = (above + ah * at) * kReciprocals[n];
            derivatives[n - 1] = below;
            above = at;
            at = below;
        }
        const double scale = e0 / derivatives[0];
        // Odd terms up to 2 * 25 + 1: t / |h| is below 0.15 in the
        // small-time region and 0.4 where the combination of Cody's
        // functions hands its cancelling part over.
        const double w = t * t;
        for (int n = 51; n >= 1; n -= 2) sum = sum * w + derivatives[n] * scale * kInverseFactorials[n];
        sum *= 2.0 * t;
    }
    return sum;
}

// Y(h + t) - Y(h - t) asymptotically for large negative h + t:
// (t / r) sum_k c_k(e) q^k, r = (h + t)(h - t), q = (h / r)^2, e = (t / h)^2.
double asymptotic_difference(double h, double t) {
    const double e = (t / h) * (t / h), r = (h + t) * (h - t), q = (h / r) * (h / r);
    const double v = -h - t + 0.71022410381342865;
    int terms;
    if (v >= 99.347)
        terms = 5;
    else if (v >= 57.171)
        terms = 6;
    else if (v >= 38.93)
        terms = 7;
    else if (v >= 29.419)
        terms = 8;
    else if (v >= 23.816)
        terms = 9;
    else if (v >= 20.221)
        terms = 10;
    else if (v >= 17.769)
        terms = 11;
    else
        terms = kAsymptoticTerms;
    double sum = 0.0;
    for (int k = terms - 1; k >= 0; --k) {
        double c = kAsymptotic[k][k];
        for (int m = k - 1; m >= 0; --m) c = c * e + kAsymptotic[k][m];
        sum = sum * q + c;
    }
    return (t / r) * sum;
}

double non_negative(double b) { return b > 0.0 ? b : (std::isnan(b) ? b : 0.0); }

}  // namespace

double small_time_expansion(double h, double t) {
    if (!(h > -1e3)) return std::isnan(h) || std::isnan(t) ? h + t : 0.0;
    return non_negative(0.5 * exp_minus_half_sum_of_squares(h, t) * small_time_difference(h, t));
}

double asymptotic_expansion(double h, double t) {
    if (!(h > -1e150)) return std::isnan(h) || std::isnan(t) ? h + t : 0.0;  // exp(-h^2 / 2) is 0 long before
    return non_negative(kOneOverSqrtTwoPi * exp_minus_half_sum_of_squares(h, t) * asymptotic_difference(h, t));
}

double normalised_black_call(double x, double s) {
    if (s <= 0.0) return 0.0;
    const double h = x / s, t = s / 2.0;
    if (x < -13.0 * s && (s / 2.0 + 12.28977589618657) * s + x < 0.0) {
        if (!(h > -1e150)) return 0.0;
        return non_negative(kOneOverSqrtTwoPi * exp_minus_half_sum_of_squares(x, s, h, t) * asymptotic_difference(h, t));
    }
    if (x / -13.0 > (s - 0.4204482076268573) * s)
        return non_negative(0.5 * exp_minus_half_sum_of_squares(x, s, h, t) * small_time_difference(h, t));
    // Where the two terms below nearly cancel (next to the small-time border:
    // t below 0.45 or below 0.4 |h|) they lose up to about 30 units in the
    // last place; their difference is summed there as the Taylor series of
    // Y(h + t) - Y(h - t), every term positive, from Cody's erfcx at one
    // point (Y(z) = sqrt(pi / 2) erfcx(-z / sqrt 2)), as in the small-time
    // form.
    if (t < 0.45 || t < -0.4 * h)
        return non_negative(0.5 * exp_minus_half_sum_of_squares(x, s, h, t) * small_time_difference(h, t));
    const double threshold = 0.46875;
    const double q1 = -(h + t) / kSqrtTwo, q2 = -(h - t) / kSqrtTwo;
    const double scaled = exp_minus_half_sum_of_squares(x, s, h, t);
    const double first = q1 < threshold ? std::exp(x / 2.0) * cody_erfc(q1) : scaled * cody_erfcx(q1);
    const double second = q2 < threshold ? std::exp(-x / 2.0) * cody_erfc(q2) : scaled * cody_erfcx(q2);
    return non_negative(0.5 * (first - second));
}

double normalised_implied_vol(double beta, double x, int n, int* steps) {
    if (steps) *steps = 0;
    if (beta <= 0.0) return beta == 0.0 ? 0.0 : kPriceBelowIntrinsic;
    if (beta >= std::exp(x / 2.0)) return kPriceAboveMaximum;
    if (x == 0.0) return at_the_money_vol(beta);
    return lets_be_rational(beta, x, n, steps);
}

double black_implied_vol(double price, double forward, double strike, double t, double q) {
    double mu;
    if (q < 0.0) {
        if (price >= strike) return kPriceAboveMaximum;
        mu = strike - forward;
    } else {
        if (price >= forward) return kPriceAboveMaximum;
        mu = forward - strike;
    }
    const double beta = (mu > 0.0 ? price - mu : price) / (std::sqrt(forward) * std::sqrt(strike));
    const double x = -std::fabs(std::log(forward / strike));
    const double s = normalised_implied_vol(beta, x, 2);
    // The signals pass undivided: divided by sqrt(t) they would turn into
    // ordinary (huge) volatilities for t > 1.
    if (s == kPriceAboveMaximum || s == kPriceBelowIntrinsic) return s;
    return s / std::sqrt(t);
}

std::optional<double> implied_vol(double market_price, double s, double k, double r, double t, bool is_call) {
    if (t <= 0.0) return std::nullopt;
    const double g = std::exp(r * t);
    const double v = black_implied_vol(market_price * g, s * g, k, t, is_call ? 1.0 : -1.0);
    if (std::fabs(v) >= kPriceAboveMaximum) return std::nullopt;
    return v;
}

}  // namespace trelvan
