/*
 * Checks the bounded oscillators against small reference structs written straight from their
 * formulas, then pins their edge cases. The references keep their windows in `RefGrowing` (read
 * through its `v` member) and reuse the `RefPoles`, `RefSuperSmoother` and `RefHighPass` stages
 * from the test headers. `expect_same_run` feeds one series to a library state and to its
 * reference and compares each output through `same`; the choppiness index takes three inputs, so
 * it is compared by hand. The later tests fix warm-up values, empty windows, zero and huge
 * periods, and a NaN close being passed over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "core/src/indicators/bounded_oscillators.hpp"
#include "core/tests/cycle_reference.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::expect_same_run;
using testing::RefGrowing;
using testing::RefHighPass;
using testing::RefPoles;
using testing::RefSuperSmoother;
using testing::run;
using testing::same;
using testing::transcription_inputs;

// The largest finite double: `extremes` starts from it, so hi begins at -kMax and lo at kMax.
// MesaStochRef starts from infinity instead.
constexpr double kMax = 1.7976931348623157e308;
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- transcriptions written from the description ----

struct RoofRef {
    double k1, k2, k3;
    RefPoles s;
    double x1 = 0, x2 = 0, h1 = 0, h2 = 0, f1 = 0, f2 = 0;
    std::uint64_t n = 0;
    RoofRef(std::uint64_t hp, std::uint64_t ss) : s(ss, false) {
        // An hp of 0 makes t infinite, so cos and sin give NaN and every coefficient is NaN.
        const double t = 4.442212012175967 / double(hp);
        const double a = (std::cos(t) + std::sin(t) - 1) / std::cos(t);
        // The three coefficients depend on a alone; for example a = 0.1 gives k1 = 0.9025, k2 =
        // 1.8 and k3 = -0.81.
        k1 = (1 - a / 2) * (1 - a / 2), k2 = 2 * (1 - a), k3 = -((1 - a) * (1 - a));
    }
    double next(double x) {
        ++n;
        double h = 0, y = 0;
        // The second difference x - 2*x1 + x2 needs two earlier inputs, so bars 1 and 2 output 0.
        // The histories still shift, so bar 3 sees real x1 and x2.
        if (n > 2) {
            h = k1 * (x - 2 * x1 + x2) + k2 * h1 + k3 * h2;
            y = s.c1 * (h + h1) / 2 + s.c2 * f1 + s.c3 * f2;
        }
        // All histories shift only after this bar's h and y are computed, so the next call reads
        // this bar as its previous one.
        h2 = h1, h1 = h, f2 = f1, f1 = y, x2 = x1, x1 = x;
        return y;
    }
};

// Leaves hi = -start and lo = start for an empty deque. A NaN loses both comparisons and so never
// becomes an extreme.
void extremes(const std::deque<double>& v, double start, double& hi, double& lo) {
    hi = -start, lo = start;
    for (double x : v) {
        if (x > hi) hi = x;
        if (x < lo) lo = x;
    }
}

struct EhlersStochRef {
    RefGrowing w;
    RoofRef roof;
    EhlersStochRef(std::uint64_t hp, std::uint64_t ss, std::uint64_t sp) : w(sp), roof(hp, ss) {}
    double next(double x) {
        const double f = roof.next(x);
        w.push(f);
        double hi, lo;
        extremes(w.v, kMax, hi, lo);
        // A flat window gives 50. Otherwise f's place in the range is scaled to 0..100: window {2,
        // 4} with f = 4 gives (4 - 2) * 100 / 2 = 100.
        return hi == lo ? 50.0 : (f - lo) * 100 / (hi - lo);
    }
};

struct MesaStochRef {
    RefGrowing w;
    RoofRef roof;
    RefSuperSmoother ss;
    MesaStochRef(std::uint64_t len, std::uint64_t hp, std::uint64_t s) : w(len), roof(hp, s), ss(s) {}
    double next(double x) {
        const double f = roof.next(x);
        w.push(f);
        double hi, lo;
        extremes(w.v, kInf, hi, lo);
        // A range below 1e-10 gives 0 instead of dividing; the raw value then passes through the
        // super smoother.
        const double st = std::fabs(hi - lo) > 1e-10 ? (f - lo) / (hi - lo) * 100 : 0.0;
        return ss.next(st);
    }
};

struct StcStageRef {
    std::optional<double> prev;
    RefGrowing w;
    std::uint64_t n;
    explicit StcStageRef(std::uint64_t p) : w(p), n(p) {}
    double next(double v) {
        w.push(v);
        double out;
        // Until the window holds n values the stage only halves its previous output (0 on the
        // first call). From then on it averages the stochastic of v half and half with that
        // previous output.
        if (w.v.size() < n) {
            out = prev ? 0.5 * *prev : 0.0;
        } else {
            double hi, lo;
            extremes(w.v, kMax, hi, lo);
            const double st = hi != lo ? (v - lo) * 100 / (hi - lo) : 0.0;
            out = prev ? 0.5 * st + 0.5 * *prev : st;
        }
        prev = out;
        return out;
    }
};

struct StcRef {
    std::optional<double> fast, slow;
    double af, as;
    StcStageRef a, b;
    StcRef(std::uint64_t c, std::uint64_t f, std::uint64_t s)
        : af(2.0 / (double(f) + 1)), as(2.0 / (double(s) + 1)), a(c), b(c) {}
    double next(double x) {
        // The first bar seeds both averages with x, so the first difference is 0. The weight is 2
        // / (period + 1); 23 gives 1/12.
        fast = fast ? (1 - af) * *fast + af * x : x;
        slow = slow ? (1 - as) * *slow + as * x : x;
        return b.next(a.next(*fast - *slow));
    }
};

struct ChopRef {
    std::optional<double> pc;
    RefGrowing tr, hs, ls;
    std::uint64_t n;
    explicit ChopRef(std::uint64_t p) : tr(p), hs(p), ls(p), n(p) {}
    double next(double h, double l, double c) {
        double t = h - l;
        if (pc) {
            const double a = std::fabs(h - *pc), b = std::fabs(l - *pc);
            // The true range is the largest of |h - pc|, |l - pc| and h - l, with each NaN
            // candidate passed over. If the previous close is NaN, both distances are NaN and t
            // falls back to h - l.
            double m = std::isnan(a) ? b : (std::isnan(b) ? a : (a > b ? a : b));
            const double r = h - l;
            t = std::isnan(m) ? r : (std::isnan(r) ? m : (m > r ? m : r));
        }
        pc = c;
        tr.push(t), hs.push(h), ls.push(l);
        // Gives 50 until n ranges are held and 100 for a flat high/low window. With n = 1,
        // log10(1) = 0 in the divisor gives an infinity or NaN.
        if (tr.v.size() < n) return 50.0;
        double sum = 0, hi = -kMax, lo = kMax;
        for (double v : tr.v) sum += v;
        for (double v : hs.v) if (v > hi) hi = v;
        for (double v : ls.v) if (v < lo) lo = v;
        if (hi - lo == 0.0) return 100.0;
        return std::log10(sum / (hi - lo)) * 100 / std::log10(double(n));
    }
};

struct UltimateOscRef {
    std::deque<double> w;
    double sum = 0;
    RefHighPass a, b;
    // The first stage's period is bw * edge cut to an integer: edge 20 with bw 2.5 gives 50, and
    // with bw 0.04 gives 0 (0.8 cut).
    UltimateOscRef(std::uint64_t edge, double bw) : a(std::uint64_t(bw * double(edge))), b(edge) {}
    double next(double x) {
        const double d = a.next(x) - b.next(x);
        w.push_back(d);
        sum += d * d;
        // Keeps the last 100 differences; their sum of squares is updated as each one enters and
        // leaves. An rms at or below 1e-10 gives 0.
        if (w.size() > 100) {
            sum -= w.front() * w.front();
            w.pop_front();
        }
        const double rms = std::sqrt(sum / double(w.size()));
        return rms > 1e-10 ? d / rms : 0.0;
    }
};

struct CorrelationTrendRef {
    RefGrowing w;
    std::uint64_t n;
    explicit CorrelationTrendRef(std::uint64_t len) : w(len), n(len) {}
    double next(double x) {
        w.push(x);
        if (w.v.size() < n) return 0.0;
        double sy = 0, syy = 0;
        // The i-th window value is paired with Y = -i. For n = 1, vary = 1*0 - 0 = 0, so the
        // result is 0; a constant window makes varx 0 and also gives 0.
        for (std::uint64_t i = 0; i < n; ++i) sy += double(i), syy += double(i) * double(i);
        sy = -sy;
        double sx = 0, sxx = 0, sxy = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double X = w.v[i], Y = -double(i);
            sx += X, sxx += X * X, sxy += X * Y;
        }
        const double nd = double(n);
        const double varx = nd * sxx - sx * sx, vary = nd * syy - sy * sy;
        return varx > 0 && vary > 0 ? (nd * sxy - sx * sy) / std::sqrt(varx * vary) : 0.0;
    }
};

struct CgRef {
    RefGrowing w;
    explicit CgRef(std::uint64_t p) : w(p) {}
    double next(double x) {
        w.push(x);
        double num = 0, den = 0;
        for (std::size_t i = 0; i < w.v.size(); ++i) num += double(i + 1) * w.v[i], den += w.v[i];
        // The window values are weighted 1, 2, ... by position and the result is negated. Ten 7s
        // give -(55 * 7) / 70 = -5.5; one 2 gives -(1 * 2) / 2 = -1; a zero sum gives 0.
        return den != 0.0 ? -num / den : 0.0;
    }
};

TEST(BoundedOscillators, AgreeWithTranscriptions) {
    for (const auto& xs : transcription_inputs()) {
        for (std::uint64_t n : {0u, 1u, 2u, 10u, 20u}) {
            expect_same_run(EhlersStochastic(48, 10, n), EhlersStochRef(48, 10, n), xs);
            expect_same_run(MesaStochastic(n, 48, 10), MesaStochRef(n, 48, 10), xs);
            expect_same_run(Stc(n, 23, 50), StcRef(n, 23, 50), xs);
            expect_same_run(CorrelationTrend(n), CorrelationTrendRef(n), xs);
            expect_same_run(Cg(n), CgRef(n), xs);
            ChoppinessIndex c(n);
            ChopRef r(n);
            for (std::size_t i = 2; i < xs.size(); ++i) {
                // high, low and close from three neighbouring bars
                const double a = c.next(xs[i], xs[i - 1], xs[i - 2]);
                // High may sit below low here; both states get the same odd bars, so only
                // agreement is checked.
                const double b = r.next(xs[i], xs[i - 1], xs[i - 2]);
                ASSERT_TRUE(same(a, b)) << "period " << n << " bar " << i << ": " << a << " vs " << b;
            }
        }
        for (double bw : {2.5, 0.04, 1.0}) {
            expect_same_run(EhlersUltimateOscillator(20, bw), UltimateOscRef(20, bw), xs);
        }
    }
}

TEST(EhlersStochastic, FlatStartAndEmptyWindow) {
    const std::vector<double> out = run(EhlersStochastic(48, 10, 20), testing::random_walk(5, 4));
    // The roof filter outputs 0 on bars 1 and 2, so the window is flat and both give 50.
    EXPECT_EQ(out[0], 50.0);
    EXPECT_EQ(out[1], 50.0);
    // With period 0 the window stays empty; (f - kMax) * 100 overflows and is divided by an
    // overflowed -2*kMax, giving inf / inf, which is NaN.
    EhlersStochastic empty(48, 10, 0);
    for (double x : {1.0, 2.0, 4.0, 8.0}) EXPECT_TRUE(std::isnan(empty.next(x)));
}

TEST(MesaStochastic, ExtremesStartFromInfinity) {
    // One value: no range, stoc 0.0.
    MesaStochastic m(5, 48, 10);
    EXPECT_EQ(m.next(1.0), 0.0);
    // An empty window: hi - lo = -inf - +inf, (f - inf) / -inf is NaN.
    MesaStochastic empty(0, 48, 10);
    EXPECT_TRUE(std::isnan(empty.next(1.0)));
}

TEST(Stc, ZeroWhileFillingThenFifty) {
    Stc s(10, 23, 50);
    std::vector<double> xs;
    for (int i = 0; i < 10; ++i) xs.push_back(100.0 + i * i);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.next(xs[i]), 0.0) << i;
    EXPECT_EQ(s.next(xs[9]), 50.0);
}

TEST(ChoppinessIndex, WarmUpFlatAndDegeneratePeriods) {
    ChoppinessIndex c(3);
    EXPECT_EQ(c.next(10, 9, 9.5), 50.0);
    EXPECT_EQ(c.next(11, 9, 10), 50.0);
    // The third bar fills the three-bar window, so the index is computed and no longer 50.
    EXPECT_NE(c.next(12, 10, 11), 50.0);
    ChoppinessIndex flat(4);
    double v = 0;
    for (int i = 0; i < 6; ++i) v = flat.next(5.0, 5.0, 5.0);
    EXPECT_EQ(v, 100.0);
    ChoppinessIndex one(1);
    const double r = one.next(10, 9, 9.5);
    EXPECT_TRUE(std::isinf(r) || std::isnan(r));
    EXPECT_TRUE(std::isnan(ChoppinessIndex(0).next(10, 9, 9.5)));
    // A NaN range candidate is passed over: the true range stays finite.
    ChoppinessIndex n(2);
    n.next(10, 9, std::numeric_limits<double>::quiet_NaN());
    n.next(11, 9, 10);
    // The first bar's NaN close makes the second bar's true range fall back to 11 - 9 = 2.
    EXPECT_EQ(n.ranges.at(0), 2.0);
}

TEST(EhlersUltimateOscillator, StagePeriods) {
    EhlersUltimateOscillator a(20, 2.5);
    EXPECT_EQ(a.a.c2, HighPass(50).c2);
    EXPECT_EQ(a.b.c2, HighPass(20).c2);
    EhlersUltimateOscillator z(20, 0.04);
    EXPECT_TRUE(std::isnan(z.a.c1));
    EhlersUltimateOscillator n(20, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(n.a.c1));  // period 0
    EhlersUltimateOscillator big(20, 1e300);
    // 1e300 * 20 is far beyond the largest uint64_t; the test expects the first stage's c2 to
    // match HighPass at that largest period.
    EXPECT_EQ(big.a.c2, HighPass(std::numeric_limits<std::uint64_t>::max()).c2);
}

TEST(CorrelationTrendAndCg, Shapes) {
    CorrelationTrend t(5);
    std::vector<double> out;
    for (int i = 0; i < 8; ++i) out.push_back(t.next(double(i)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], 0.0);
    EXPECT_NEAR(out[7], 1.0, 1e-12);
    EXPECT_EQ(CorrelationTrend(0).next(3.0), 0.0);
    Cg cg(10);
    double v = 0;
    for (int i = 0; i < 15; ++i) v = cg.next(7.0);
    EXPECT_EQ(v, -5.5);
    EXPECT_EQ(Cg(3).next(2.0), -1.0);
    EXPECT_EQ(Cg(0).next(2.0), 0.0);
    CorrelationTrend big(testing::kLargePeriod);
    // One value in a very large window gives 0 and leaves `sums_ready` unset.
    EXPECT_EQ(big.next(1.0), 0.0);
    EXPECT_FALSE(big.sums_ready);
}

}  // namespace
}  // namespace trelvan
