/*
 * Provides erf, erfc and the scaled erfcx through one range-splitting routine, plus the normal
 * density, the normal distribution function and its inverse built on them. calerf picks a rational
 * approximation by |x|, then scales the result for the requested kind and fixes it up for negative
 * x. normal_cdf goes through cody_erfc except far in the lower tail, where it sums an asymptotic
 * series instead. inverse_normal_cdf picks one of three rational functions by distance from 1/2
 * and, in the far tail, refines with one Newton step that calls back into cody_erfcx. The only
 * shared state is the constant coefficient tables.
 */
#include "core/src/options_india/normal_distribution.hpp"

#include <cmath>
#include <limits>

namespace trelvan {
namespace {

constexpr double kDblEpsilon = 2.220446049250313e-16;  // 2^-52

// Cody's coefficients (CALERF): erf on |x| <= 0.46875.
constexpr double kA[5] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
                          3.20937758913846947e03, 1.85777706184603153e-1};
constexpr double kB[4] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                          2.84423683343917062e03};
// erfc on 0.46875 < |x| <= 4.
constexpr double kC[9] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                          2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                          2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
constexpr double kD[8] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                          1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                          3.43936767414372164e03, 1.23033935480374942e03};
// erfc on |x| > 4.
constexpr double kP[6] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                          1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
constexpr double kQ[5] = {2.56852019228982242e00, 1.87295284992346725e00, 5.27905102951428412e-1,
                          6.05183413124413191e-2, 2.33520497626869185e-3};

constexpr double kOneOverSqrtPi = 5.6418958354775628695e-1;
constexpr double kThreshold = 0.46875;
// Below this |x|, y * y is left at zero, so the small-argument branch returns x * kA[3] / kB[3]
// and erfcx multiplies by exp(0) = 1.
constexpr double kXSmall = 1.11e-16;
// From kXBig upward, erf and erfc keep result 0 (erf then becomes ±1 in the fix-up); only erfcx
// goes on, and from kXMax upward it is 0 too.
constexpr double kXBig = 26.543;
constexpr double kXHuge = 6.71e7;
constexpr double kXMax = 2.53e307;
// Below kXNeg the erfcx of a negative argument is not computed and kDblMax is returned instead.
constexpr double kXNeg = -26.6287357137514;
constexpr double kDblMax = std::numeric_limits<double>::max();

// Selects which function calerf returns; the range code is shared and only the final scaling and
// sign fix-up differ.
enum class Erf { kErf, kErfc, kErfcx };

// exp(-y^2) with y split at 16ths: exp(-ysq^2) * exp(-(y - ysq)(y + ysq)).
double exp_minus_square(double y) {
    // Truncating to a multiple of 1/16 splits y^2 = ysq^2 + del exactly in two parts; e.g. y = 1.3
    // gives ysq = 20 / 16 = 1.25 and del = 0.05 * 2.55 = 0.1275, and 1.5625 + 0.1275 = 1.69.
    const double ysq = std::trunc(y * 16.0) / 16.0;
    const double del = (y - ysq) * (y + ysq);
    return std::exp(-ysq * ysq) * std::exp(-del);
}

// Cody's CALERF: erf, erfc or exp(x^2) erfc(x).
double calerf(double x, Erf kind) {
    const double y = std::fabs(x);
    double result;
    // Returns early: erf here takes its sign from x itself, so the sign fix-up at the end must not
    // run again.
    if (y <= kThreshold) {
        double ysq = 0.0;
        if (y > kXSmall) ysq = y * y;
        double xnum = kA[4] * ysq;
        double xden = ysq;
        for (int i = 0; i < 3; ++i) {
            xnum = (xnum + kA[i]) * ysq;
            xden = (xden + kB[i]) * ysq;
        }
        result = x * (xnum + kA[3]) / (xden + kB[3]);
        if (kind != Erf::kErf) result = 1.0 - result;
        if (kind == Erf::kErfcx) result = std::exp(ysq) * result;
        return result;
    }
    // Here the rational function approximates erfcx(y) directly; erf and erfc multiply by
    // exp(-y^2) afterwards.
    if (y <= 4.0) {
        double xnum = kC[8] * y;
        double xden = y;
        for (int i = 0; i < 7; ++i) {
            xnum = (xnum + kC[i]) * y;
            xden = (xden + kD[i]) * y;
        }
        result = (xnum + kC[7]) / (xden + kD[7]);
        if (kind != Erf::kErfcx) result = exp_minus_square(y) * result;
    } else {
        // y > 4, or NaN: every comparison below fails and the NaN runs through.
        result = 0.0;
        bool done = false;
        if (y >= kXBig) {
            if (kind != Erf::kErfcx || y >= kXMax) {
                done = true;
            } else if (y >= kXHuge) {
                result = kOneOverSqrtPi / y;
                done = true;
            }
        }
        if (!done) {
            // For y > 4 the series runs in 1 / y^2, with the leading 1 / (sqrt(pi) y) term reduced
            // by the rational correction.
            const double ysq = 1.0 / (y * y);
            double xnum = kP[5] * ysq;
            double xden = ysq;
            for (int i = 0; i < 4; ++i) {
                xnum = (xnum + kP[i]) * ysq;
                xden = (xden + kQ[i]) * ysq;
            }
            result = ysq * (xnum + kP[4]) / (xden + kQ[4]);
            result = (kOneOverSqrtPi - result) / y;
            if (kind != Erf::kErfcx) result = exp_minus_square(y) * result;
        }
    }
    // Arguments beyond 0.46875 in magnitude: fix up the sign.
    if (kind == Erf::kErf) {
        // At this point result holds erfc(|x|); erf = 1 - erfc, computed as (0.5 - result) + 0.5.
        result = (0.5 - result) + 0.5;
        if (x < 0.0) result = -result;
    } else if (kind == Erf::kErfc) {
        // Reflection erfc(-y) = 2 - erfc(y).
        if (x < 0.0) result = 2.0 - result;
    } else if (x < 0.0) {
        if (x < kXNeg) {
            result = kDblMax;
        } else {
            // erfcx(-y) = 2 exp(y^2) - erfcx(y), with exp(x^2) split at 16ths as in
            // exp_minus_square.
            const double ysq = std::trunc(x * 16.0) / 16.0;
            const double del = (x - ysq) * (x + ysq);
            const double e = std::exp(ysq * ysq) * std::exp(del);
            result = (e + e) - result;
        }
    }
    return result;
}

// Wichura's AS 241 (PPND16).
constexpr double kCentralNum[8] = {3.3871328727963666080e0, 1.3314166789178437745e+2, 1.9715909503065514427e+3,
                                   1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
                                   3.3430575583588128105e+4, 2.5090809287301226727e+3};
constexpr double kCentralDen[8] = {1.0,
                                   4.2313330701600911252e+1,
                                   6.8718700749205790830e+2,
                                   5.3941960214247511077e+3,
                                   2.1213794301586595867e+4,
                                   3.9307895800092710610e+4,
                                   2.8729085735721942674e+4,
                                   5.2264952788528545610e+3};
constexpr double kNearNum[8] = {1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
                                3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
                                2.27238449892691845833e-2, 7.74545014278341407640e-4};
constexpr double kNearDen[8] = {1.0,
                                2.05319162663775882187e0,
                                1.67638483018380384940e0,
                                6.89767334985100004550e-1,
                                1.48103976427480074590e-1,
                                1.51986665636164571966e-2,
                                5.47593808499534494600e-4,
                                1.05075007164441684324e-9};
constexpr double kFarNum[8] = {6.65790464350110377720e0, 5.46378491116411436990e0, 1.78482653991729133580e0,
                               2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
                               2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double kFarDen[8] = {1.0,
                               5.99832206555887937690e-1,
                               1.36929880922735805310e-1,
                               1.48753612908506148525e-2,
                               7.86869131145613259100e-4,
                               1.84631831751005468180e-5,
                               1.42151175831644588870e-7,
                               2.04426310338993978564e-15};

// Evaluates c[0] + c[1] r + ... + c[7] r^7 by Horner's rule; c[0] is the constant term.
double horner7(const double (&c)[8], double r) {
    double v = c[7];
    for (int i = 6; i >= 0; --i) v = v * r + c[i];
    return v;
}

}  // namespace

double normal_pdf(double z) { return kNormalDensityFactor * std::exp(-(z * z) / 2.0); }

double normal_cdf(double z) {
    // Phi(z) = erfc(-z / sqrt 2) / 2; the multiplier is 1 / sqrt 2.
    if (z > -10.0) return 0.5 * cody_erfc(-z * 0.7071067811865475);
    // Asymptotic tail series (Abramowitz and Stegun 26.2.12).
    double sum = 1.0;
    // For z below this bound the loop is skipped and sum stays 1, leaving only the leading term
    // phi(z) / |z|.
    if (z >= -67108864.0) {
        const double zsq = z * z;
        double g = 1.0;
        double previous = std::numeric_limits<double>::infinity();
        // A few terms reach double precision for any z <= -10; the cap
        // bounds the work whatever the arithmetic does.
        for (int i = 1; i <= 64; ++i) {
            const double x = (4.0 * i - 3.0) / zsq;
            const double y = x * (4.0 * i - 1.0) / zsq;
            // Each pass subtracts a pair of consecutive series terms at once; g carries the
            // running product of the earlier ratios y.
            const double a = g * (x - y);
            sum -= a;
            const double abs_a = std::fabs(a);
            // Stops once a term no longer shrinks (the asymptotic series has begun to diverge) or
            // is below one unit in the last place of the sum.
            if (!(abs_a < previous) || abs_a < std::fabs(sum) * kDblEpsilon) break;
            previous = abs_a;
            g *= y;
        }
    }
    // z is negative here, so -phi(z) * sum / z is positive.
    return -normal_pdf(z) * sum / z;
}

double cody_erfc(double x) { return calerf(x, Erf::kErfc); }

double cody_erfcx(double x) { return calerf(x, Erf::kErfcx); }

// Returns F so that Phi^-1(1/2 + q) = q * F(q^2); r = 0.425^2 - q^2 matches the central cut at |q|
// <= 0.425. at_the_money_vol calls it with q^2 = beta^2 / 4.
double inverse_normal_cdf_central_factor(double q_squared) {
    const double r = 0.180625 - q_squared;
    return horner7(kCentralNum, r) / horner7(kCentralDen, r);
}

double inverse_normal_cdf(double p) {
    if (std::isnan(p)) return p;
    const double q = p - 0.5;
    if (std::fabs(q) <= 0.425) return q * inverse_normal_cdf_central_factor(q * q);
    // Outside (0, 1): p exactly 0 or 1 gives an infinity, anything beyond gives NaN.
    if (p <= 0.0) return p == 0.0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    if (p >= 1.0) return p == 1.0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    // r is the smaller tail probability, transformed to sqrt(-ln r); values up to 5 use the near
    // table (shifted by 1.6), larger ones the far table (shifted by 5).
    double r = q < 0.0 ? p : 1.0 - p;
    r = std::sqrt(-std::log(r));
    double value;
    if (r <= 5.0) {
        r -= 1.6;
        value = horner7(kNearNum, r) / horner7(kNearDen, r);
    } else {
        const double tail = q < 0.0 ? p : 1.0 - p;
        r -= 5.0;
        value = horner7(kFarNum, r) / horner7(kFarDen, r);
        // Beyond p = 1.4e-11 one Newton step on the tail probability, with
        // the density's exponential cancelling out of the correction,
        // brings the last few units in the last place back.
        const double e = std::exp(-(value * value) / 2.0);
        // When the exponential is this small, the division by it in the correction is not
        // attempted and the rational value stands.
        if (e > 1e-300) {
            // 0.5 erfcx(v / sqrt 2) exp(-v^2 / 2) equals 0.5 erfc(v / sqrt 2), the upper tail at
            // v; the step adds (tail_at - tail) / (kNormalDensityFactor * e), because the upper
            // tail falls as v rises.
            const double tail_at = 0.5 * cody_erfcx(value * 0.7071067811865475) * e;
            value += (tail_at - tail) / (kNormalDensityFactor * e);
        }
    }
    // value is computed for the upper tail; the symmetry Phi^-1(p) = -Phi^-1(1 - p) restores the
    // sign for p below 1/2.
    return q < 0.0 ? -value : value;
}

}  // namespace trelvan
