/*
 * Tests the incremental statistics states (the least-squares line family, Var and Stddev, Beta and
 * Correl) by feeding them one bar at a time and comparing the outputs with hand-worked values or
 * with a two-pass long double recomputation over the same trailing window. Most tests build their
 * input with seeded generators, so every run sees the same numbers. Warm-up bars, periods 0 and 1,
 * flat windows and NaN inputs are checked on their own because each state has a rule for them. No
 * state is shared between tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/tests/block_step_support.hpp"
#include "core/tests/test_support.hpp"

using trelvan::testing::run;

using namespace trelvan;

namespace {
// A fixed seed gives the same vector on every run, so a failing bar can be reproduced; the values
// lie in [lo, hi).
std::vector<double> uniform(std::size_t n, unsigned seed, double lo, double hi) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}
// Least-squares line over w (abscissa 0 = oldest), centred two-pass form in long double.
std::pair<long double, long double> ref_line(const double* w, std::size_t n) {
    // The abscissas are 0..n-1, so their mean is (n-1)/2 (n = 5 gives 2). Deviations are taken
    // from the means before they are multiplied, which avoids the cancellation of the n*Sxy -
    // Sx*Sy form the states use. The callers pass windows of 3 or more, so sxx is never zero.
    long double mx = (n - 1) / 2.0L, my = 0;
    for (std::size_t i = 0; i < n; ++i) my += w[i];
    my /= n;
    long double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (i - mx) * (w[i] - my);
        sxx += (i - mx) * (i - mx);
    }
    // The intercept is the fitted value at abscissa 0, the oldest bar of the window.
    long double b = sxy / sxx;
    return {b, my - b * mx};
}
}  // namespace

TEST(LineFamily, PeriodTwo) {
    const double y0 = 3.0, y1 = 7.5;
    EXPECT_EQ(run(LinearregSlope(2), {y0, y1})[1], y1 - y0);
    EXPECT_EQ(run(LinearregIntercept(2), {y0, y1})[1], y0);
    EXPECT_EQ(run(Linearreg(2), {y0, y1})[1], y1);
    EXPECT_EQ(run(Tsf(2), {y0, y1})[1], 2 * y1 - y0);
    EXPECT_TRUE(std::isnan(run(Tsf(2), {y0, y1})[0]));
}

TEST(LineFamily, PeriodThreeExample) {
    // The windows {1,2,3} and {2,3,4} lie on lines of slope 1, so the end values are exactly 3 and
    // 4.
    auto lr = run(Linearreg(3), {1, 2, 3, 4});
    EXPECT_TRUE(std::isnan(lr[0]) && std::isnan(lr[1]));
    EXPECT_EQ(lr[2], 3.0);
    EXPECT_EQ(lr[3], 4.0);
    auto sl = run(LinearregSlope(3), {1, 2, 3, 4});
    EXPECT_EQ(sl[2], 1.0);
    EXPECT_EQ(sl[3], 1.0);
    // A slope of 1 gives atan(1) = 45, which shows the angle is reported in degrees.
    EXPECT_EQ(run(LinearregAngle(3), {1, 2, 3})[2], 45.0);
}

TEST(LineFamily, DegenerateWindowIsNan) {
    // A window of 0 or 1 points has no line. The indicators give NaN on every bar, and fit_line
    // still returns a fit, with both fields NaN.
    for (std::uint64_t p : {0u, 1u}) {
        for (double v : run(Linearreg(p), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
        for (double v : run(Tsf(p), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
        for (double v : run(LinearregAngle(p), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
        StatWindow w(p);
        auto fit = w.fit_line(5.0);
        ASSERT_TRUE(fit.has_value());
        EXPECT_TRUE(std::isnan(fit->slope) && std::isnan(fit->intercept));
    }
}

TEST(LineFamily, AgainstCentredReference) {
    // Inputs span ±100, so the intercept and the end values carry larger absolute error than the
    // slope; their tolerance is 1e-7 against 1e-9 for the slope.
    auto xs = uniform(400, 1, -100.0, 100.0);
    for (std::size_t p : {3u, 5u, 14u, 50u}) {
        Linearreg lr(p);
        Tsf tsf(p);
        LinearregSlope sl(p);
        LinearregIntercept ic(p);
        LinearregAngle an(p);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            double a = lr.next(xs[i]), t = tsf.next(xs[i]), s = sl.next(xs[i]), c = ic.next(xs[i]),
                   g = an.next(xs[i]);
            // All five indicators share the warm-up: the first p-1 bars are NaN.
            if (i + 1 < p) {
                EXPECT_TRUE(std::isnan(a) && std::isnan(t) && std::isnan(s) && std::isnan(c) && std::isnan(g));
                continue;
            }
            // The reference fits the p values ending at bar i, oldest first. Linearreg is compared
            // with the fit at abscissa p-1 and Tsf with the fit at p.
            auto [b, ic0] = ref_line(&xs[i + 1 - p], p);
            const double tol = 1e-9;
            EXPECT_NEAR(s, static_cast<double>(b), tol);
            EXPECT_NEAR(c, static_cast<double>(ic0), tol * 100);
            EXPECT_NEAR(a, static_cast<double>(ic0 + b * (p - 1)), tol * 100);
            EXPECT_NEAR(t, static_cast<double>(ic0 + b * p), tol * 100);
            EXPECT_NEAR(g, std::atan(static_cast<double>(b)) * 180.0 / M_PI, 1e-8);
        }
    }
}

TEST(Dispersion, ExamplesAndFloor) {
    // The mean of {1,2,3} is 2 and the squared deviations are 1, 0 and 1. Their sum of 2 divided
    // by n = 3 gives the population variance 2/3. Stddev is sqrt(2/3) times nbdev 2.0; nbdev does
    // not touch the variance.
    auto v = run(Var(3, 2.0), {1, 2, 3});
    EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]));
    EXPECT_DOUBLE_EQ(v[2], 2.0 / 3.0);
    auto sd = run(Stddev(3, 2.0), {1, 2, 3});
    EXPECT_DOUBLE_EQ(sd[2], std::sqrt(2.0 / 3.0) * 2.0);
    // A constant series never gives a negative variance.
    for (double c : {0.1, 1.0 / 3.0, 12345.678, -7.77}) {
        // Constants such as 0.1 and 1/3 are not exact in binary, so running sums can leave a
        // residue. The test requires every non-NaN output to stay at or above 0.
        for (double x : run(Var(7, 1.0), std::vector<double>(50, c))) {
            if (!std::isnan(x)) {
                EXPECT_GE(x, 0.0);
            }
        }
    }
    // With period 0 there is no warm-up: every bar, the first included, gives 0.0.
    for (double x : run(Var(0, 1.0), {1, -2, 0, 5})) EXPECT_EQ(x, 0.0);
    for (double x : run(Stddev(0, 3.0), {1, -2, 0, 5})) EXPECT_EQ(x, 0.0);
    // A NaN entering the running sums gives 0.0 for good.
    auto nan = run(Var(2, 1.0), {1, 2, NAN, 4, 5, 6});
    EXPECT_EQ(nan[1], 0.25);
    for (std::size_t i = 2; i < nan.size(); ++i) EXPECT_EQ(nan[i], 0.0);
    // nbdev does not scale the variance.
    EXPECT_EQ(run(Var(3, 5.0), {1, 2, 3})[2], run(Var(3, 1.0), {1, 2, 3})[2]);
}

TEST(Dispersion, AgainstTwoPassReference) {
    // A mean near 100 with a spread of 20 makes sum-of-squares forms cancel heavily. The reference
    // divides by p, matching the population form above.
    auto xs = uniform(500, 2, 90.0, 110.0);
    for (std::size_t p : {2u, 5u, 20u}) {
        Var var(p, 1.0);
        Stddev sd(p, 1.5);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            double a = var.next(xs[i]), b = sd.next(xs[i]);
            if (i + 1 < p) continue;
            long double m = 0, q = 0;
            for (std::size_t j = i + 1 - p; j <= i; ++j) m += xs[j];
            m /= p;
            for (std::size_t j = i + 1 - p; j <= i; ++j) q += (xs[j] - m) * (xs[j] - m);
            q /= p;
            EXPECT_NEAR(a, static_cast<double>(q), 1e-8);
            EXPECT_NEAR(b, std::sqrt(static_cast<double>(q)) * 1.5, 1e-7);
        }
    }
}

// The block steps of Var and Stddev against their rows: walks with long
// flat stretches after movement (a flat window whose sums carry a residue),
// at scales where the sums of squares pass the largest double, with an
// infinity late in the walk or many of them; from a fresh state, one that
// holds part of a window and one whose sums a NaN has entered (as the
// plug-ins that feed NaN rows leave it); windows of 0, 1, 2 and longer
// than a block.
TEST(Dispersion, BlockStepEqualsRowSteps) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const trelvan::testing::InputSeries<1> probe{{{101.0, 99.5, 99.5, 0.0, -0.0, 100.25}}};
    // Bars 1000..1399 and 4000..6599 are set constant, so windows of 14, 700 and 2500 can lie
    // wholly inside a flat stretch that follows movement; the 2600-bar stretch holds a 2500
    // window. The walks must have at least 6600 bars; these have 8000.
    auto flat_after_moves = [](std::vector<double> xs) {
        for (std::size_t i = 1000; i < 1400; ++i) xs[i] = 0.3;
        for (std::size_t i = 4000; i < 6600; ++i) xs[i] = 0.1;
        return xs;
    };
    std::vector<std::pair<std::string, std::vector<double>>> walks;
    unsigned seed = 300;
    for (double scale : {1.0, 1e150, 1e151, 1e152}) {
        walks.emplace_back("tame x" + std::to_string(scale), flat_after_moves(trelvan::testing::tame_series(8000, seed++, scale)));
    }
    std::vector<double> late = flat_after_moves(trelvan::testing::tame_series(8000, seed++));
    // A single -infinity at bar 7000 falls inside the last flat stretch of the walk.
    late[7000] = -kInf;
    walks.emplace_back("late infinity", late);
    walks.emplace_back("rough", trelvan::testing::rough_series(8000, seed++));
    auto lines = [](double v) { return std::array<double, 1>{v}; };
    for (std::uint64_t period : {0u, 1u, 2u, 3u, 14u, 700u, 2500u}) {
        for (const auto& [name, xs] : walks) {
            // 0.0 stands for a fresh state, 1.0 for a state holding the two bars 100 and 1, and
            // NaN for a state whose sums a NaN has entered.
            for (const double before : {0.0, 1.0, std::numeric_limits<double>::quiet_NaN()}) {
                SCOPED_TRACE("period " + std::to_string(period) + " " + name + " before " + std::to_string(before));
                auto check = [&](auto make) {
                    // seed++ gives each helper call a seed of its own.
                    trelvan::testing::expect_block_step_matches_rows<1, 1>(make, lines, {xs}, probe, seed++);
                    trelvan::testing::expect_block_with_nan_refused<1, 1>(make, lines, {xs}, 3, probe);
                    trelvan::testing::expect_block_with_nan_refused<1, 1>(make, lines, {xs}, period + 5, probe);
                };
                // Fresh, or after 100 and `before` (a NaN enters the sums for good).
                auto made = [&](auto s) {
                    // NaN != 0.0 is true, so the NaN case also takes this branch.
                    if (before != 0.0) {
                        (void)s.next(100.0);
                        (void)s.next(before);
                    }
                    return s;
                };
                // Each check receives a factory, so the helpers can build as many equal starting
                // states as they need.
                check([&] { return made(Var(period, 1.0)); });
                check([&] { return made(Stddev(period, 1.5)); });
            }
        }
    }
}

TEST(Beta, WarmUpZeroPreviousAndPeriodZero) {
    // Beta works on returns, and the first bar has no previous price. Two returns therefore take
    // three bars.
    Beta b(2);
    EXPECT_TRUE(std::isnan(b.next(10, 20)));
    EXPECT_TRUE(std::isnan(b.next(11, 21)));
    EXPECT_FALSE(std::isnan(b.next(12, 23)));  // first value on bar 3
    // A previous input of 0 gives NaN and leaves the windows as they were.
    Beta z(2);
    z.next(10, 20);
    z.next(0, 21);
    const auto len = z.x_window.len();
    const double sx = z.sx, sxy = z.sxy;
    EXPECT_TRUE(std::isnan(z.next(12, 23)));
    EXPECT_EQ(z.x_window.len(), len);
    EXPECT_EQ(z.sx, sx);
    EXPECT_EQ(z.sxy, sxy);
    // A previous y of 0 likewise gives NaN.
    Beta z2(2);
    z2.next(10, 0);
    EXPECT_TRUE(std::isnan(z2.next(11, 1)));
    // Period 0: the first bar is NaN, since there is no return yet, then every bar gives 0.0.
    Beta p0(0);
    EXPECT_TRUE(std::isnan(p0.next(1, 2)));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p0.next(2 + i, 3 + 2 * i), 0.0);
}

TEST(Beta, AgainstRegressionOfReturns) {
    auto xs = uniform(300, 3, 50.0, 150.0);
    auto noise = uniform(300, 4, -0.01, 0.01);
    std::vector<double> ys(xs.size());
    // y is linear in x plus noise within ±1, so the regression of returns has a clear but inexact
    // slope.
    for (std::size_t i = 0; i < xs.size(); ++i) ys[i] = 80.0 + 0.3 * xs[i] + noise[i] * 100;
    const std::size_t p = 10;
    Beta b(p);
    std::vector<double> rx, ry;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double r = b.next(xs[i], ys[i]);
        if (i > 0) {
            rx.push_back((xs[i] - xs[i - 1]) / xs[i - 1]);
            ry.push_back((ys[i] - ys[i - 1]) / ys[i - 1]);
        }
        // Outputs stay NaN until p returns exist, that is, for the first p bars.
        if (rx.size() < p) {
            EXPECT_TRUE(std::isnan(r));
            continue;
        }
        long double mx = 0, my = 0;
        // The reference is the slope of y-returns on x-returns over the newest p returns, sxy /
        // sxx after centring.
        for (std::size_t j = rx.size() - p; j < rx.size(); ++j) { mx += rx[j]; my += ry[j]; }
        mx /= p;
        my /= p;
        long double sxy = 0, sxx = 0;
        for (std::size_t j = rx.size() - p; j < rx.size(); ++j) {
            sxy += (rx[j] - mx) * (ry[j] - my);
            sxx += (rx[j] - mx) * (rx[j] - mx);
        }
        EXPECT_NEAR(r, static_cast<double>(sxy / sxx), 1e-9);
    }
}

TEST(Correl, SelfFlatAndDegenerate) {
    auto xs = uniform(60, 5, -10.0, 10.0);
    Correl self(8);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double r = self.next(xs[i], xs[i]);
        if (i + 1 < 8) {
            EXPECT_TRUE(std::isnan(r));
        } else {
            // A series correlated with itself must give 1 within 1e-12 once the 8-bar window
            // fills.
            EXPECT_NEAR(r, 1.0, 1e-12);
        }
    }
    Correl flat(4);
    // A constant y has zero variance, so every output is NaN.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(std::isnan(flat.next(xs[i], 3.0)));
    for (std::uint64_t p : {0u, 1u}) {
        Correl c(p);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(c.next(xs[i], xs[i + 1])));
    }
    // A NaN affects only the windows that hold it.
    Correl n(3);
    // With window 3 and a NaN at index 2, the windows ending at bars 2, 3 and 4 hold it and give
    // NaN. Bar 5 reads {4,5,6} and is finite, so for Correl, unlike Var, the NaN does not stay in
    // the sums.
    std::vector<double> a{1, 2, NAN, 4, 5, 6, 7}, b{2, 1, 3, 5, 4, 6, 9};
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(n.next(a[i], b[i]));
    EXPECT_TRUE(std::isnan(out[2]) && std::isnan(out[3]) && std::isnan(out[4]));
    EXPECT_FALSE(std::isnan(out[5]));
}

TEST(Correl, AgainstTwoPassReference) {
    auto xs = uniform(400, 6, 0.0, 100.0);
    auto ys = uniform(400, 7, 0.0, 100.0);
    // y = 0.5x + independent noise gives a positive correlation below 1. The reference is
    // Pearson's sxy / sqrt(sxx * syy).
    for (std::size_t i = 0; i < ys.size(); ++i) ys[i] = 0.5 * xs[i] + ys[i];
    for (std::size_t p : {2u, 5u, 30u}) {
        Correl c(p);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            double r = c.next(xs[i], ys[i]);
            if (i + 1 < p) continue;
            long double mx = 0, my = 0;
            for (std::size_t j = i + 1 - p; j <= i; ++j) { mx += xs[j]; my += ys[j]; }
            mx /= p;
            my /= p;
            long double sxy = 0, sxx = 0, syy = 0;
            for (std::size_t j = i + 1 - p; j <= i; ++j) {
                sxy += (xs[j] - mx) * (ys[j] - my);
                sxx += (xs[j] - mx) * (xs[j] - mx);
                syy += (ys[j] - my) * (ys[j] - my);
            }
            EXPECT_NEAR(r, static_cast<double>(sxy / std::sqrt(sxx * syy)), 1e-9) << "p " << p << " bar " << i + 1;
        }
    }
}

TEST(ExactForms, FusedDenominatorsAndNumerators) {
    // The fit and the correlation use one fused multiply-add for n*S - a*b.
    auto xs = uniform(200, 8, 1000.0, 1000.5);
    auto ys = uniform(200, 9, -3.0, 3.0);
    const std::size_t p = 9;
    LinearregSlope sl(p);
    Correl c(p);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double s = sl.next(xs[i]);
        double r = c.next(xs[i], ys[i]);
        if (i + 1 < p) continue;
        const double n = static_cast<double>(p);
        double sxx = 0, sxy = 0, sy = 0, sx = 0, cxx = 0, cx = 0, cy = 0, cxy = 0, cyy = 0;
        for (std::size_t k = 0; k < p; ++k) {
            const double fi = static_cast<double>(k), y = xs[i + 1 - p + k], z = ys[i + 1 - p + k];
            sxx += fi * fi;
            sxy += fi * y;
            sy += y;
            sx += fi;
            cxx += y * y;
            cx += y;
            cy += z;
            cxy += y * z;
            cyy += z * z;
        }
        ASSERT_EQ(s, std::fma(n, sxy, -(sx * sy)) / std::fma(n, sxx, -(sx * sx)));
        const double vx = std::fma(n, cxx, -(cx * cx)), vy = std::fma(n, cyy, -(cy * cy));
        // The operand order, cy*cx in the numerator and sqrt(vy)*sqrt(vx) in the denominator, must
        // match bit for bit.
        ASSERT_EQ(r, std::fma(n, cxy, -(cy * cx)) / (std::sqrt(vy) * std::sqrt(vx)));
    }
}
