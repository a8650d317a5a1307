/*
 * Checks the production one-input filters against slow transcriptions that rebuild their window,
 * weights or recursion from scratch, then pins hand-worked edge cases and size limits. Every
 * reference keeps its window newest first in a deque, so index i is the value i bars back, and
 * exposes next(double) like the filter it shadows. AgreeWithTranscription hands each filter and
 * its reference to expect_same_run over every series from transcription_inputs, for periods that
 * include the degenerate 0, 1 and 2. The later tests trace single values by hand and probe
 * construction with huge periods and the memory held by the SMA mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/dsma.hpp"
#include "core/src/indicators/ehlers_filter.hpp"
#include "core/src/indicators/gaussian.hpp"
#include "core/src/indicators/hamming.hpp"
#include "core/src/indicators/hann.hpp"
#include "core/src/indicators/hilbert_transform.hpp"
#include "core/src/indicators/noise_elimination.hpp"
#include "core/src/indicators/swiss_army_knife.hpp"
#include "core/src/indicators/triangle.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::expect_same_run;
using testing::run;
using testing::transcription_inputs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// These are 2π and π written as literals, so the references reuse the exact doubles of their
// formulas.
constexpr double kTwoPiT = 6.283185307179586;
constexpr double kPiT = 3.141592653589793;

// ---- transcriptions written from the description, windows newest first ----

struct WindowRef {
    // Newest value sits at index 0; push trims to n, so with n 0 the window is emptied right after
    // each push.
    std::deque<double> v;
    std::uint64_t n;
    void push(double x) {
        v.push_front(x);
        if (v.size() > n) v.pop_back();
    }
};

// kind 0 Hann, 1 Hamming, 2 triangle
struct WindowedRef {
    int kind;
    std::uint64_t n;
    double pedestal;
    std::vector<double> w;
    double wsum = 0.0;
    WindowRef win;
    // Weights run over i = 0..n-1 with index 0 on the newest value; for Hann 4 they are 1 -
    // cos(2πj/5) for j = 1..4, the same terms EdgeCases sums by hand.
    WindowedRef(int k, std::uint64_t n_, double ped) : kind(k), n(n_), pedestal(ped), win{{}, n_} {
        for (std::uint64_t i = 0; i < n; ++i) {
            double wi;
            if (kind == 0) {
                wi = 1.0 - std::cos(double(i + 1) * kTwoPiT / double(n + 1));
            } else if (kind == 1) {
                // For n of 2 or less the divisor is 1; the weight sweeps the angle from the
                // pedestal toward 180 minus the pedestal, so Hamming(1, 10) has the single weight
                // sin(10°).
                const double den = double(n - 1 > 1 && n > 1 ? n - 1 : 1);
                wi = std::sin((pedestal + double(i) * (180.0 - 2.0 * pedestal) / den) * kPiT / 180.0);
            } else {
                // Rises to the middle and falls back: n 4 gives h 2 and weights 1, 2, 2, 1; n 5
                // gives h 2.5 and 1, 2, 3, 2, 1.
                const double j = double(i + 1), h = 0.5 * double(n);
                wi = j < h ? j : (j == h ? h : double(n) + 1.0 - j);
            }
            w.push_back(wi);
            wsum += wi;
        }
    }
    double next(double x) {
        win.push(x);
        // Until the window is full the input passes through; with n 0 the window is empty, so s
        // and wsum stay 0 and every input comes back unchanged.
        if (win.v.size() < n) return x;
        double s = 0.0;
        for (std::size_t i = 0; i < w.size(); ++i) s += w[i] * win.v[i];
        // Hann falls back to the input only on an exact zero sum; Hamming and triangle already do
        // so when the sum is within 1e-10 of zero.
        if (kind == 0) return wsum == 0.0 ? x : s / wsum;
        return std::fabs(wsum) > 1e-10 ? s / wsum : x;
    }
};

struct GaussianRef {
    std::uint64_t poles;
    double alpha, e, pw;
    std::vector<double> y;
    std::uint64_t count = 0;
    GaussianRef(std::uint64_t period, std::uint64_t p) {
        // Poles are clamped into 1..4: 0 becomes 1 and 9 becomes 4, as EdgeCases expects.
        poles = p == 0 ? 1 : (p > 4 ? 4 : p);
        // Period 0 gives cos(2π/0), which is NaN, so alpha is NaN and every bar after the warm-up
        // is NaN.
        const double beta = (1.0 - std::cos(kTwoPiT / double(period))) / (std::pow(2.0, 1.0 / (2.0 * double(poles))) - 1.0);
        alpha = std::sqrt(2.0 * beta + beta * beta) - beta;
        pw = std::pow(alpha, double(poles));
        e = 1.0 - alpha;
        y.assign(poles + 1, 0.0);
    }
    double next(double x) {
        ++count;
        double r = x;
        // The first poles bars pass through; with 3 poles, inputs 5, 6, 7 come back unchanged and
        // the fourth bar is filtered.
        if (count > poles) {
            if (poles == 1) r = pw * x + e * y[0];
            if (poles == 2) r = pw * x + 2.0 * e * y[0] - e * e * y[1];
            if (poles == 3) r = pw * x + 3.0 * e * y[0] - 3.0 * (e * e) * y[1] + (e * e * e) * y[2];
            if (poles == 4)
                r = pw * x + 4.0 * e * y[0] - 6.0 * (e * e) * y[1] + 4.0 * (e * e * e) * y[2] - (e * e * e * e) * y[3];
        }
        // Pushing the output in front and dropping the back keeps y at poles + 1 earlier outputs,
        // newest first.
        y.insert(y.begin(), r);
        y.pop_back();
        return r;
    }
};

// Keeps every input, as described.
struct SwissRef {
    int mode;
    std::uint64_t period;
    // Defaults leave r = x0 unless a mode overrides them; period 0 makes w infinite and the
    // trig-based coefficients NaN, while mode 4 uses only constants and returns 0.25 × 4 for a
    // first input of 4.
    double c0 = 1, c1 = 0, b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    std::vector<double> hist;
    double x0 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::uint64_t count = 0;
    SwissRef(int m, std::uint64_t p, double d) : mode(m), period(p) {
        const double P = double(p), w = kTwoPiT / P;
        const double ema = (std::cos(w) + std::sin(w) - 1.0) / std::cos(w);
        const double gb = 2.415 * (1.0 - std::cos(w));
        const double ga = std::sqrt(gb * gb + 2.0 * gb) - gb;
        const double beta = std::cos(w);
        const double gamma = std::cos(12.566370614359172 * d / P);
        const double G = 1.0 / gamma;
        const double ba = G - std::sqrt(G * G - 1.0);
        switch (m) {
            case 0: b0 = ema; a1 = 1 - ema; break;
            case 1: c1 = 1 / P; b0 = 1 / P; a1 = 1; break;
            case 2: c0 = ga * ga; a1 = 2 * (1 - ga); a2 = -((1 - ga) * (1 - ga)); break;
            case 3: c0 = ga * ga / 4; b1 = 2; b2 = 1; a1 = 2 * (1 - ga); a2 = -((1 - ga) * (1 - ga)); break;
            case 4: c0 = 0.25; b1 = 2; b2 = 1; break;
            case 5: c0 = 1 - ema / 2; b1 = -1; a1 = 1 - ema; break;
            case 6: c0 = (1 - ga / 2) * (1 - ga / 2); b1 = -2; b2 = 1; a1 = 2 * (1 - ga); a2 = -((1 - ga) * (1 - ga)); break;
            case 7: c0 = (1 - ba) / 2; b2 = -1; a1 = beta * (1 + ba); a2 = -ba; break;
            case 8: c0 = (1 + ba) / 2; b1 = -2 * beta; b2 = 1; a1 = beta * (1 + ba); a2 = -ba; break;
        }
    }
    double next(double x) {
        ++count;
        x2 = x1; x1 = x0; x0 = x;
        if (mode == 1) hist.push_back(x);
        double r;
        // Warm-up lasts period bars: the input passes through, except modes 5 and 6, which output
        // 0, so a flat run of 9s through the high-pass gives zeros.
        if (count > period) {
            // Mode 1 subtracts the input period bars back; for period 3 at bar 4 that is hist[0] =
            // 1, the last term of EdgeCases' SMA trace.
            const double xn = mode == 1 ? hist[count - 1 - period] : 0.0;
            r = c0 * (b0 * x0 + b1 * x1 + b2 * x2) + a1 * y1 + a2 * y2 - c1 * xn;
        } else {
            r = (mode == 5 || mode == 6) ? 0.0 : x;
        }
        y2 = y1; y1 = r;
        return r;
    }
};

struct EhlersFilterRef {
    WindowRef win;
    std::uint64_t n;
    // The window holds 2n values because each of the newest n values is compared with the n - 1
    // values older than it.
    explicit EhlersFilterRef(std::uint64_t n_) : win{{}, 2 * n_}, n(n_) {}
    double next(double x) {
        win.push(x);
        // The n ≤ 1 test comes first, so 2n - 1 is never evaluated with n 0; the output is the
        // input until 2n - 1 values exist.
        if (n <= 1 || win.v.size() < 2 * n - 1) return x;
        double num = 0.0, den = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            double c = 0.0;
            for (std::uint64_t k = 1; k < n; ++k) {
                const double d = win.v[i] - win.v[i + k];
                c += d * d;
            }
            num += c * win.v[i];
            den += c;
        }
        // Each newest value is weighted by its summed squared distance to older ones; when every
        // distance is zero the weights vanish and the input is returned.
        return den == 0.0 ? x : num / den;
    }
};

struct NoiseRef {
    WindowRef win;
    std::uint64_t n;
    explicit NoiseRef(std::uint64_t n_) : win{{}, n_}, n(n_) {}
    double next(double x) {
        win.push(x);
        // Zero until the window fills.
        if (win.v.size() < n) return 0.0;
        double num = 0.0;
        // Each pair of an older and a newer value scores +1 when the newer is higher and -1 when
        // lower; ties add nothing.
        for (std::uint64_t i = 1; i < n; ++i)
            for (std::uint64_t j = 0; j < i; ++j) {
                const double d = win.v[i] - win.v[j];
                if (d > 0) num -= 1;
                else if (d < 0) num += 1;
            }
        // Divides by the n(n-1)/2 pairs, so {1, 2, 3} with n 3 gives 3/3 = 1; n 0 or 1 makes 0/0,
        // which is NaN.
        return num / ((double(n) - 1.0) * (0.5 * double(n)));
    }
};

struct Wma4Ref {
    // Starting from four zeros damps the first outputs: four inputs of 10 give 4, 7, 9, 10.
    std::deque<double> v{0, 0, 0, 0};
    double next(double x) {
        v.pop_back();
        v.push_front(x);
        return (4 * v[0] + 3 * v[1] + 2 * v[2] + v[3]) / 10;
    }
};

struct DsmaRef {
    std::deque<double> price{0, 0, 0, 0};
    std::deque<double> filt;
    std::uint64_t n;
    double c1, c2, c3, z1 = 0, f1 = 0, f2 = 0, prev = 0;
    std::uint64_t count = 0;
    // Preloaded with n zeros, so the mean square divides by n from the second bar on.
    explicit DsmaRef(std::uint64_t n_) : filt(n_, 0.0), n(n_) {
        const double h = 0.5 * double(n);
        const double a1 = std::exp(-4.442212012175967 / h);
        c2 = 2 * a1 * std::cos(4.442212012175967 / h);
        c3 = -(a1 * a1);
        c1 = 1 - c2 - c3;
    }
    double next(double x) {
        ++count;
        price.pop_back();
        price.push_front(x);
        // The first bar returns the input and seeds the running value without touching the filter
        // state.
        if (count == 1) {
            prev = x;
            return x;
        }
        // Difference against the input two bars back, which is a preloaded zero during the first
        // bars.
        const double z = x - price[2];
        const double f = c1 * (z + z1) * 0.5 + c2 * f1 + c3 * f2;
        z1 = z; f2 = f1; f1 = f;
        filt.push_front(f);
        if (filt.size() > n) filt.pop_back();
        double s = 0.0;
        for (double v : filt) s += v * v;
        const double ms = s / double(n);
        // The scale factor |f|/rms × 5/n is clamped to 1, so each output moves at most as far as
        // the input from the last output; period 0 gives NaN coefficients from bar 2.
        const double scaled = ms != 0.0 ? std::fabs(f / std::sqrt(ms)) * 5 : 0.0;
        const double q = scaled / double(n);
        const double a = q > 1 ? 1 : q;
        prev = a * x + (1 - a) * prev;
        return prev;
    }
};

TEST(WindowedFilters, AgreeWithTranscription) {
    for (const auto& xs : transcription_inputs()) {
        // Periods 0, 1 and 2 reach the pass-through, empty-window and small-divisor paths of every
        // reference.
        for (std::uint64_t n : {0, 1, 2, 4, 5, 12, 20}) {
            expect_same_run(Hann(n), WindowedRef(0, n, 0.0), xs);
            expect_same_run(Hamming(n, 10.0), WindowedRef(1, n, 10.0), xs);
            expect_same_run(Hamming(n, 90.0), WindowedRef(1, n, 90.0), xs);
            expect_same_run(TriangleFilter(n), WindowedRef(2, n, 0.0), xs);
            expect_same_run(EhlersFilter(n), EhlersFilterRef(n), xs);
            expect_same_run(NoiseElimination(n), NoiseRef(n), xs);
            expect_same_run(Dsma(n), DsmaRef(n), xs);
            for (std::uint64_t poles : {0, 1, 2, 3, 4, 9}) expect_same_run(Gaussian(n, poles), GaussianRef(n, poles), xs);
            for (int m = 0; m <= 8; ++m)
                expect_same_run(SwissArmyKnife(static_cast<SwissMode>(m), n, 0.1), SwissRef(m, n, 0.1), xs);
        }
        // A window of 64 is checked once per series, outside the period loop, for the two filters
        // that compare every pair in their window.
        expect_same_run(EhlersFilter(64), EhlersFilterRef(64), xs);
        expect_same_run(NoiseElimination(64), NoiseRef(64), xs);
        expect_same_run(EhlersWma4(), Wma4Ref(), xs);
    }
}

TEST(WindowedFilters, FastFormsHandleTiesAndRepeats) {
    // Runs of equal values give zero distances and ties in the pair count.
    std::vector<double> xs;
    // Holding each level for 7 bars over 5 levels makes long runs of equal values, which give zero
    // distances and tied pairs.
    for (int i = 0; i < 400; ++i) xs.push_back(double((i / 7) % 5) - (i % 3 == 0 ? 0.0 : -0.0));
    for (std::uint64_t n : {2, 3, 8, 16}) {
        expect_same_run(EhlersFilter(n), EhlersFilterRef(n), xs);
        expect_same_run(NoiseElimination(n), NoiseRef(n), xs);
    }
}

TEST(WindowedFilters, EdgeCases) {
    // Hann 4: three pass-through bars, then the weighted average.
    {
        const auto out = run(Hann(4), {1, 2, 3, 4});
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[2], 3);
        double s = 0, ws = 0;
        // Newest first, so the inputs 1..4 meet the weights j = 1..4 in the order 4, 3, 2, 1.
        const double v[4] = {4, 3, 2, 1};
        for (int j = 1; j <= 4; ++j) {
            const double w = 1 - std::cos(j * 6.283185307179586 / 5);
            s += w * v[j - 1];
            ws += w;
        }
        EXPECT_EQ(out[3], s / ws);
    }
    // Hamming pedestal 10 period 1: weight sin(10 deg) times x over itself.
    {
        Hamming h(1, 10.0);
        const double w = std::sin(10.0 * 3.141592653589793 / 180.0);
        // A single weight cancels out, leaving the input up to rounding of w × 7 / w.
        EXPECT_EQ(h.next(7.0), w * 7.0 / w);
    }
    // Triangle weights.
    {
        TriangleFilter t4(4), t5(5);
        for (double x : {1, 1, 1, 1}) t4.next(x);
        for (double x : {1, 1, 1, 1, 1}) t5.next(x);
        // Read after the window is full, since the weights are built only then.
        EXPECT_EQ(t4.w.weights, (std::vector<double>{1, 2, 2, 1}));
        EXPECT_EQ(t5.w.weights, (std::vector<double>{1, 2, 3, 2, 1}));
    }
    // Period 0 passes inputs through for the three windows.
    for (double x : {3.0, -2.0, kNaN}) {
        EXPECT_TRUE(testing::same(Hann(0).next(x), x));
        EXPECT_TRUE(testing::same(Hamming(0, 5).next(x), x));
        EXPECT_TRUE(testing::same(TriangleFilter(0).next(x), x));
    }
    // Gaussian pole clamping and warm-up length.
    {
        EXPECT_EQ(Gaussian(10, 0).poles, 1u);
        EXPECT_EQ(Gaussian(10, 9).poles, 4u);
        Gaussian g(10, 3);
        EXPECT_EQ(g.next(5), 5);
        EXPECT_EQ(g.next(6), 6);
        EXPECT_EQ(g.next(7), 7);
        EXPECT_NE(g.next(8), 8);
        // Period 0 makes the coefficients NaN, so bar 3, the first past the two-pole warm-up, is
        // NaN.
        EXPECT_TRUE(std::isnan(run(Gaussian(0, 2), {1, 2, 3})[2]));
    }
    // SwissArmyKnife: SMA period 3 and the high-pass warm-up.
    {
        const auto out = run(SwissArmyKnife(SwissMode::SMA, 3, 0.0), {1, 2, 3, 5});
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[2], 3);
        // Bar 4 of SMA 3: one third of the new 5, plus the previous output 3, minus one third of
        // the input three bars back, 1.
        EXPECT_EQ(out[3], 1.0 * ((1.0 / 3) * 5 + 0 * 3 + 0 * 2) + 1 * 3 + 0 * 2 - (1.0 / 3) * 1);
        EXPECT_EQ(run(SwissArmyKnife(SwissMode::HighPass, 4, 0.0), {9, 9, 9, 9}), (std::vector<double>{0, 0, 0, 0}));
        EXPECT_EQ(run(SwissArmyKnife(SwissMode::TwoPoleHighPass, 2, 0.0), {9, 9}), (std::vector<double>{0, 0}));
        // Period 0: NaN from the first bar except Smooth.
        for (int m = 0; m <= 8; ++m) {
            const double r = SwissArmyKnife(static_cast<SwissMode>(m), 0, 0.1).next(4.0);
            if (m == 4) EXPECT_EQ(r, 0.25 * 4.0);  // 0.25 (x + 2 x1 + x2) over zero history
            else EXPECT_TRUE(std::isnan(r)) << m;
        }
    }
    // EhlersFilter: length 0 and 1 pass through.
    EXPECT_EQ(run(EhlersFilter(1), {1, 5, 2}), (std::vector<double>{1, 5, 2}));
    EXPECT_EQ(run(EhlersFilter(0), {1, 5, 2}), (std::vector<double>{1, 5, 2}));
    // EhlersWma4.
    EXPECT_EQ(run(EhlersWma4(), {10, 10, 10, 10}), (std::vector<double>{4, 7, 9, 10}));
    // NoiseElimination.
    EXPECT_EQ(run(NoiseElimination(3), {1, 2, 3}), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(run(NoiseElimination(3), {3, 2, 1})[2], -1.0);
    EXPECT_TRUE(std::isnan(NoiseElimination(0).next(1.0)));
    EXPECT_TRUE(std::isnan(NoiseElimination(1).next(1.0)));
    // Dsma: first input unchanged, factor never above 1; period 0 NaN from bar 2.
    {
        Dsma d(10);
        EXPECT_EQ(d.next(50.0), 50.0);
        double prev = 50.0;
        for (double x : testing::random_walk(200, 3)) {
            const double r = d.next(x);
            EXPECT_LE(std::fabs(r - prev), std::fabs(x - prev) * (1 + 1e-12) + 1e-12);
            prev = r;
        }
        Dsma z(0);
        EXPECT_EQ(z.next(2.0), 2.0);
        EXPECT_TRUE(std::isnan(z.next(3.0)));
    }
}

TEST(WindowedFilters, SizesAndMemory) {
    // A window of 2^63 and one of 2^62 are both refused with length_error; the second also pins
    // the message text.
    EXPECT_THROW(EhlersFilter(std::uint64_t{1} << 63), std::length_error);
    try {
        EhlersFilter f(std::uint64_t{1} << 62);
        FAIL();
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "capacity overflow");
    }
    EXPECT_THROW(Hann(std::uint64_t{1} << 62), std::length_error);
    EXPECT_THROW(Dsma(std::uint64_t{1} << 62), std::length_error);
    // A period of 10^9 constructs at once (weights are made only when needed)
    // or fails cleanly.
    for (std::uint64_t n : {testing::kLargePeriod}) {
        try {
            Hann h(n);
            Hamming hm(n, 1.0);
            TriangleFilter t(n);
            EXPECT_EQ(h.next(1.0), 1.0);
            // The first bar of a huge window leaves the weights unbuilt, since the window is far
            // from full.
            EXPECT_TRUE(h.w.weights.empty());
            EXPECT_EQ(hm.next(1.0), 1.0);
            EXPECT_EQ(t.next(1.0), 1.0);
            Dsma d(n);
            EXPECT_EQ(d.next(1.0), 1.0);
        } catch (const std::bad_alloc&) {
        }
    }
    // SMA mode keeps a bounded tail of its inputs.
    SwissArmyKnife s(SwissMode::SMA, 20, 0.0);
    // Tracks the largest capacity the SMA history reaches over a million inputs; staying under 256
    // at period 20 shows the history is trimmed, not grown with every input.
    std::size_t most = 0;
    for (int i = 0; i < 1000000; ++i) {
        s.next(double(i % 97));
        if (s.history.items.capacity() > most) most = s.history.items.capacity();
    }
    EXPECT_LT(most, 256u);
}

}  // namespace
}  // namespace trelvan
