/*
 * Checks the Laguerre family bar by bar against plain transcriptions: the classic filter and RSI,
 * the filter and oscillator fed by the two-pole smoother, and the generalized multi-stage average.
 * The inputs are shared series together with a sweep of gamma, length, window and order values.
 * Each reference keeps a bar counter n and seeds its stages from the first bar. The references
 * built on UsRef inherit its three passed-through bars. Further tests pin single-bar outputs,
 * constant and rising series, out-of-range orders, length 0 and a rounding-driven negative sum of
 * squares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "core/src/indicators/generalized_laguerre.hpp"
#include "core/src/indicators/laguerre.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::expect_same_run;
using testing::run;
using testing::transcription_inputs;

// ---- transcriptions written from the description ----

struct UsRef {
    // x1 and x2 hold the last two inputs and y1 and y2 the last two outputs; c1, c2 and c3 are
    // fixed by the length.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, c1, c2, c3;
    std::uint64_t n = 0;
    // With len 0 the quotient is infinite, so a1 becomes 0 and the cosine becomes NaN. c2, and
    // with it every output from bar 4 on, is then NaN, as EdgeCases expects.
    explicit UsRef(std::uint64_t len) {
        const double a1 = std::exp(-4.442212012175967 / double(len));
        c2 = 2 * a1 * std::cos(4.442212012175967 / double(len));
        c3 = -(a1 * a1);
        c1 = (1 + c2 - c3) * 0.25;
    }
    double next(double x) {
        ++n;
        // The first three bars pass the input through, filling x1, x2, y1 and y2 with real values
        // before the recursion reads them.
        const double y = n <= 3 ? x : (1 - c1) * x + (2 * c1 - c2) * x1 - (c1 + c3) * x2 + c2 * y1 + c3 * y2;
        // History shifts only after y is computed, because the formula reads the previous bar's
        // values.
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

// Four-stage Laguerre reference. rsi selects the RSI output; otherwise the result is the weighted
// average of the stages.
struct ClassicRef {
    bool rsi;
    double g, L0 = 0, L1 = 0, L2 = 0, L3 = 0;
    std::uint64_t n = 0;
    ClassicRef(double gamma, bool r) : rsi(r), g(gamma) {}
    double next(double x) {
        ++n;
        // Bar 1 seeds every stage with x, so a constant series stays constant and the RSI starts
        // at 0.
        if (n == 1) {
            L0 = L1 = L2 = L3 = x;
            return rsi ? 0.0 : x;
        }
        // Each stage reads the new value of the stage before it and the old value of itself. That
        // is why a through d are all computed before any L is overwritten.
        const double a = (1 - g) * x + g * L0;
        const double b = g * L1 + L0 - g * a;
        const double c = g * L2 + L1 - g * b;
        const double d = g * L3 + L2 - g * c;
        L0 = a; L1 = b; L2 = c; L3 = d;
        // Weights 1, 2, 2, 1 sum to 6, so stages that are all equal return their common value.
        if (!rsi) return (a + 2 * b + 2 * c + d) / 6;
        double up = 0, down = 0;
        // Equal neighbours count as up with a zero step. When every step is zero, up + down is 0
        // and the result is 0 instead of a division by zero.
        if (a >= b) up += a - b; else down += b - a;
        if (b >= c) up += b - c; else down += c - b;
        if (c >= d) up += c - d; else down += d - c;
        double r = up + down == 0 ? 0.0 : up / (up + down);
        if (r < 0) r = 0;
        if (r > 1) r = 1;
        return r;
    }
};

// Laguerre filter over the smoother's output. P0 keeps the previous smoother value, which feeds
// the first stage in place of the current one.
struct FilterRef {
    UsRef us;
    double g, L1 = 0, L2 = 0, L3 = 0, L4 = 0, L5 = 0, P0 = 0;
    std::uint64_t n = 0;
    FilterRef(std::uint64_t len, double gamma) : us(len), g(gamma) {}
    double next(double x) {
        const double L0 = us.next(x);
        ++n;
        // Bar 1 seeds all stages and P0 with the smoother's value and returns it.
        if (n == 1) {
            L1 = L2 = L3 = L4 = L5 = P0 = L0;
            return L0;
        }
        // All five new stages are computed from old values before any assignment.
        const double a = g * L1 + P0 - g * P0, b = L1 - g * L1 + g * L2, c = L2 - g * L2 + g * L3,
                     d = L3 - g * L3 + g * L4, e = L4 - g * L4 + g * L5;
        L1 = a; L2 = b; L3 = c; L4 = d; L5 = e; P0 = L0;
        // Weights 1, 4, 6, 4, 1 sum to 16, hence 0.0625, so stages that are all equal return their
        // common value.
        return (L0 + 4 * a + 6 * b + 4 * c + e) * 0.0625;
    }
};

// Oscillator reference. win and sum keep the last R squared differences between the smoother and
// one Laguerre stage, and the output divides the current difference by their root mean.
struct OscRef {
    std::deque<double> win;
    std::uint64_t R;
    double sum = 0;
    UsRef us;
    double g, P1 = 0, P0 = 0;
    std::uint64_t n = 0;
    OscRef(std::uint64_t len, double gamma, std::uint64_t r) : R(r), us(len), g(gamma) {}
    // With R 0 each value is pushed and popped at once, so win stays empty, rms stays 0 and every
    // output is 0.
    void add(double v) {
        sum += v;
        win.push_back(v);
        if (win.size() > R) {
            sum -= win.front();
            win.pop_front();
        }
    }
    double next(double x) {
        const double L0 = us.next(x);
        ++n;
        if (n == 1) {
            P0 = P1 = L0;
            // Bar 1 contributes a zero square to the window.
            add(0.0);
            return 0.0;
        }
        const double L1 = g * P1 + P0 - g * L0;
        const double d = L0 - L1;
        add(d * d);
        double rms = 0.0;
        if (!win.empty()) {
            // A mean made negative by rounding is read as 0 before the square root.
            const double m = sum / double(win.size());
            rms = std::sqrt(m < 0 ? 0.0 : m);
        }
        // With R 1 the window holds only d squared, so rms is |d| and the output is 1, -1 or 0.
        const double r = rms == 0 ? 0.0 : d / rms;
        P1 = L1; P0 = L0;
        return r;
    }
};

struct GenRef {
    UsRef us;
    double g;
    std::uint64_t order;
    double L[11] = {}, P[11] = {};
    std::uint64_t n = 0;
    GenRef(std::uint64_t len, double gamma, std::uint64_t o) : us(len), g(gamma), order(o == 0 ? 1 : (o > 10 ? 10 : o)) {}
    double next(double x) {
        ++n;
        // P snapshots last bar's stages, so each new stage reads only previous values whatever the
        // loop order.
        for (std::uint64_t i = 1; i <= order; ++i) P[i] = L[i];
        L[1] = us.next(x);
        for (std::uint64_t i = 2; i <= order; ++i) L[i] = g * P[i] + P[i - 1] - g * P[i - 1];
        if (n == 1) {
            // Bar 1 seeds every stage with the smoother's output.
            for (std::uint64_t i = 1; i <= order; ++i) L[i] = L[1];
            return L[1];
        }
        double s = L[1];
        for (std::uint64_t i = 2; i <= order; ++i) s += L[i];
        // Order 1 averages only stage 1, the smoother itself. That is why order 0, clamped to 1,
        // matches UltimateSmoother below.
        return s / double(order);
    }
};

// Sweeps gamma at both ends, lengths from 0, windows from 0 and orders beyond the clamp, with one
// run per combination and input series.
TEST(Laguerre, AgreesWithTranscription) {
    for (const auto& xs : transcription_inputs()) {
        for (double g : {0.0, 0.2, 0.5, 0.8, 1.0}) {
            expect_same_run(ClassicLaguerre(g), ClassicRef(g, false), xs);
            expect_same_run(LaguerreRsi(g), ClassicRef(g, true), xs);
            for (std::uint64_t len : {0, 1, 4, 20, 40}) {
                expect_same_run(LaguerreFilter(len, g), FilterRef(len, g), xs);
                for (std::uint64_t r : {0, 1, 10, 50}) expect_same_run(LaguerreOscillator(len, g, r), OscRef(len, g, r), xs);
                for (std::uint64_t o : {0, 1, 3, 10, 25}) expect_same_run(GeneralizedLaguerre(len, g, o), GenRef(len, g, o), xs);
            }
        }
    }
}

TEST(Laguerre, EdgeCases) {
    EXPECT_EQ(ClassicLaguerre(0.5).next(7.0), 7.0);
    EXPECT_EQ(LaguerreRsi(0.5).next(7.0), 0.0);
    // Rising series: the RSI reaches 1.
    {
        LaguerreRsi r(0.5);
        double last = 0;
        // On a rising series every stage sits above the next, so down stays 0 and the RSI is
        // exactly 1.
        for (int i = 0; i < 50; ++i) last = r.next(double(i));
        EXPECT_EQ(last, 1.0);
    }
    // Constant series: RSI 0 from bar 2; classic filter, Laguerre filter keep c.
    {
        // Constant input makes every stage difference 0, so the RSI is 0 on every bar.
        const auto out = run(LaguerreRsi(0.3), std::vector<double>(10, 5.0));
        for (double v : out) EXPECT_EQ(v, 0.0);
        for (double v : run(ClassicLaguerre(0.3), std::vector<double>(50, 5.0))) EXPECT_NEAR(v, 5.0, 1e-12);
        const auto lf = run(LaguerreFilter(20, 0.6), std::vector<double>(50, 5.0));
        EXPECT_EQ(lf[0], 5.0);
        for (double v : lf) EXPECT_NEAR(v, 5.0, 1e-12);
    }
    // Oscillator: 0.0 on bar 1; rms_period 1 gives magnitude 1 or 0.
    {
        LaguerreOscillator o(10, 0.5, 1);
        EXPECT_EQ(o.next(3.0), 0.0);
        for (double x : testing::random_walk(100, 9)) {
            const double r = o.next(x);
            EXPECT_TRUE(r == 0.0 || std::fabs(std::fabs(r) - 1.0) < 1e-6) << r;
        }
        LaguerreOscillator z(10, 0.5, 0);
        for (double x : testing::random_walk(50, 2)) EXPECT_EQ(z.next(x), 0.0);
    }
    // Generalized: order 0 is the smoother itself; order 25 averages ten stages.
    {
        const auto xs = testing::random_walk(60, 5);
        EXPECT_EQ(run(GeneralizedLaguerre(12, 0.5, 0), xs), run(UltimateSmoother(12), xs));
        // Order 25 is stored as 10.
        EXPECT_EQ(GeneralizedLaguerre(12, 0.5, 25).order, 10u);
    }
    // Length 0: NaN from the fourth bar on.
    {
        // Bars 1 to 3 pass through the smoother; bar 4 is the first to use the NaN coefficients.
        const auto lf = run(LaguerreFilter(0, 0.5), {1, 2, 3, 4});
        EXPECT_FALSE(std::isnan(lf[2]));
        EXPECT_TRUE(std::isnan(lf[3]));
        EXPECT_TRUE(std::isnan(run(GeneralizedLaguerre(0, 0.5, 2), {1, 2, 3, 4})[3]));
    }
}

// A spike then a flat stretch drives the running sum of squares below 0 by
// rounding; the oscillator stays finite.
TEST(Laguerre, OscillatorFiniteAfterSpikeThenFlat) {
    // Window of 20 squares while inputs swing by about 1.37e9 around 100, then hold at 100.
    // Subtracting the old huge squares leaves a rounding residue.
    LaguerreOscillator o(4, 0.8, 20);
    std::vector<double> xs;
    for (int i = 0; i < 30; ++i) xs.push_back(100.0 + (i % 2 ? 1e9 : -1e9) * 1.37);
    for (int i = 0; i < 400; ++i) xs.push_back(100.0);
    bool went_negative = false;
    for (double x : xs) {
        const double r = o.next(x);
        EXPECT_TRUE(std::isfinite(r)) << r;
        // The test also requires that the running sum actually went below 0, so the clamp path was
        // taken.
        if (o.squares.sum < 0.0) went_negative = true;
    }
    EXPECT_TRUE(went_negative);
}

}  // namespace
}  // namespace trelvan
