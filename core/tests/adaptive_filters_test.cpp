/*
 * Tests the adaptive-filter indicators against plain transcriptions. Each Ref struct recomputes
 * one filter with deques and direct loops, and expect_same_run or expect_same_hlc feeds both sides
 * the same bars, requiring same() results at every bar. A randomised test checks
 * ZeroLag::best_gain against the exhaustive scan, including plateau cases. The edge-case tests pin
 * down warm-up lengths, odd-length rounding, NaN handling, extreme gain limits and constant input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/adaptive_filters.hpp"
#include "core/src/indicators/frac_diff.hpp"
#include "core/src/indicators/frama.hpp"
#include "core/src/indicators/recursive_median.hpp"
#include "core/src/utils/convert.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::expect_same_run;
using testing::run;
using testing::same;
using testing::transcription_inputs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest finite double is the starting value of the running highs and lows below.
constexpr double kMax = 1.7976931348623157e308;

// ---- transcriptions written from the description ----

struct FramaRef {
    // New bars are pushed at the front, so index i counts back from the newest bar, and indices
    // below half form the newest half.
    std::deque<double> hi, lo;
    std::uint64_t n, half;
    double prev = 0;
    bool started = false;
    // An odd length is raised to the next even one: 15 gives n 16 and half 8. Length 0 gives n 0.
    explicit FramaRef(std::uint64_t len) : n(len % 2 ? len + 1 : len), half(n / 2) {}
    double next(double h, double l, double c) {
        // With n 0 nothing is ever trimmed and the range loop does nothing. The ranges then fail
        // the > 0 test, alpha stays 1, and each output is c.
        if (hi.size() == n && n > 0) {
            hi.pop_back();
            lo.pop_back();
        }
        hi.push_front(h);
        lo.push_front(l);
        // Until n bars are held the close passes through. The first full bar also returns c
        // (through started), so adapting begins on bar n + 1.
        if (hi.size() < n) {
            prev = c;
            return c;
        }
        double hh1 = -kMax, ll1 = kMax, hh2 = -kMax, ll2 = kMax, hh = -kMax, ll = kMax;
        for (std::uint64_t i = 0; i < n; ++i) {
            if (i < half) {
                if (hi[i] > hh1) hh1 = hi[i];
                if (lo[i] < ll1) ll1 = lo[i];
            } else {
                if (hi[i] > hh2) hh2 = hi[i];
                if (lo[i] < ll2) ll2 = lo[i];
            }
            if (hi[i] > hh) hh = hi[i];
            if (lo[i] < ll) ll = lo[i];
        }
        // The half ranges are scaled by half and the whole range by n. Equal ranges in both halves
        // give n1 + n2 = 2 * n3, so D = 1 and alpha = 1. A zero range (flat bars) also leaves
        // alpha at 1.
        const double n1 = (hh1 - ll1) / double(half), n2 = (hh2 - ll2) / double(half), n3 = (hh - ll) / double(n);
        double alpha = 1;
        if (n1 > 0 && n2 > 0 && n3 > 0) {
            const double D = (std::log(n1 + n2) - std::log(n3)) / 0.6931471805599453;
            alpha = std::exp(-4.6 * (D - 1));
        }
        if (!started) {
            prev = c;
            started = true;
            return c;
        }
        // alpha is clamped to [0.01, 1] before blending the close into the previous output.
        const double a = alpha < 0.01 ? 0.01 : (alpha > 1 ? 1 : alpha);
        prev = c * a + (1 - a) * prev;
        return prev;
    }
};

struct FracRef {
    std::vector<double> w;
    std::deque<double> win;
    // d is clamped to [0, 1]. A threshold at or below 1e-12, or NaN (which fails the > test), is
    // replaced by 1e-12. The weights follow w_k = -w_{k-1} * (d - k + 1) / k and stop at the first
    // one below the threshold, with at most 10001 kept. For d 1, w1 = -1 and w2 = 0 stops, giving
    // {1, -1}.
    FracRef(double d, double t) {
        if (d < 0) d = 0;
        if (d > 1) d = 1;
        if (!(t > 1e-12)) t = 1e-12;
        w.push_back(1.0);
        for (int k = 1; k <= 10000; ++k) {
            const double wk = (-w[k - 1]) * ((d - k) + 1) / k;
            if (std::fabs(wk) < t) break;
            w.push_back(wk);
        }
    }
    double next(double x) {
        // A NaN input returns NaN and is not stored. With d 1 the inputs 3, 5, NaN, 4 give NaN
        // (warm-up), 2, NaN, 4 - 5 = -1.
        if (std::isnan(x)) return kNaN;
        win.push_back(x);
        while (win.size() > w.size()) win.pop_front();
        if (win.size() < w.size()) return kNaN;
        double s = 0;
        // w[0] weights the newest value and w[k] the value k bars back.
        for (std::size_t k = 0; k < w.size(); ++k) s += w[k] * win[win.size() - 1 - k];
        return s;
    }
};

struct MedianRef {
    std::deque<double> win;
    double alpha, prev = 0;
    explicit MedianRef(std::uint64_t len) {
        // The angle is 360/len degrees in radians. Length 0 makes it infinite and alpha NaN, so
        // the fifth output is NaN.
        const double t = (360.0 / double(len)) * 0.017453292519943295;
        alpha = (std::sin(t) + std::cos(t) - 1) / std::cos(t);
    }
    double next(double x) {
        win.push_front(x);
        if (win.size() > 5) win.pop_back();
        // The first four bars pass through and leave prev at the fourth input. With inputs 5, 1,
        // 4, 2, 3 the output is (1 - alpha) * 2 + alpha * median 3.
        if (win.size() < 5) {
            prev = x;
            return x;
        }
        std::vector<double> c(win.begin(), win.end());
        // A NaN anywhere in the five returns NaN before prev changes, so the average resumes from
        // its old value once the NaN leaves the window.
        for (double v : c)
            if (std::isnan(v)) return kNaN;  // the documented NaN choice
        std::stable_sort(c.begin(), c.end());
        prev = (1 - alpha) * prev + alpha * c[2];
        return prev;
    }
};

struct MedianOscRef {
    MedianRef rm;
    double a2, rm1 = 0, rm2 = 0, o1 = 0, o2 = 0;
    MedianOscRef(std::uint64_t lp, std::uint64_t hp) : rm(lp) {
        // The high-pass coefficient comes from hp the same way alpha does. hp 0 makes the angle
        // infinite, the coefficient NaN and every output NaN.
        const double t = (254.51999999999998 / double(hp)) * 0.017453292519943295;
        a2 = (std::sin(t) + std::cos(t) - 1) / std::cos(t);
    }
    double next(double x) {
        const double r = rm.next(x);
        // A two-pole filter over the median series, using the last two medians and the last two
        // outputs, whose histories start at zero.
        const double o = (1 - a2 / 2) * (1 - a2 / 2) * (r - 2 * rm1 + rm2) + 2 * (1 - a2) * o1 - (1 - a2) * (1 - a2) * o2;
        rm2 = rm1; rm1 = r; o2 = o1; o1 = o;
        return o;
    }
};

// Scans every candidate gain, as described.
struct ZeroLagRef {
    std::optional<double> ema, ec;
    double alpha, limit;
    ZeroLagRef(std::uint64_t len, double gl) : alpha(2.0 / (double(len) + 1.0)), limit(gl) {}
    // Tries gains -m/10 .. m/10 in steps of 0.1. A negative m leaves the loop empty, and m 0 tries
    // only gain 0. The strict < keeps the lowest gain among ties. NaN or infinite errors never
    // beat the starting kMax, so best stays 0 if no error is finite.
    static double scan(double x, double ema, double ec, double e, double alpha, double limit) {
        const std::int64_t m = saturating_i32(limit);
        double least = kMax, best = 0;
        for (std::int64_t i = -m; i <= m; ++i) {
            const double gain = double(i) / 10;
            const double cand = alpha * (ema + gain * (x - ec)) + e;
            const double err = std::fabs(x - cand);
            if (err < least) {
                least = err;
                best = gain;
            }
        }
        return best;
    }
    double next(double x) {
        // The average starts at the first input and blends each later one in with weight alpha.
        ema = ema ? (1 - alpha) * *ema + alpha * x : x;
        if (ec) {
            // e is the decayed part of ec shared by every candidate. Only the gain term differs
            // between them.
            const double e = (1 - alpha) * *ec;
            const double best = scan(x, *ema, *ec, e, alpha, limit);
            ec = e + alpha * (*ema + best * (x - *ec));
        } else {
            // On the first bar ec is x, so value and trigger both equal the input.
            ec = x;
        }
        return *ec;
    }
};

// Exposes one field of ZeroLag's output so that expect_same_run can compare it with a one-value
// reference.
struct ZeroLagValue {
    ZeroLag z;
    double next(double x) { return z.next(x).value; }
};
struct ZeroLagTrigger {
    ZeroLag z;
    double next(double x) { return z.next(x).trigger; }
};
// A plain average, compared with ZeroLag's trigger.
struct EmaRef {
    std::optional<double> ema;
    double alpha;
    double next(double x) { return *(ema = ema ? (1 - alpha) * *ema + alpha * x : x); }
};

struct KalmanRef {
    double q, r, est = 0, var = 1;
    bool started = false;
    // The first bar sets the estimate to x with variance 1. With q 1 and r 1 the second bar gives
    // p 2 and gain 2/3.
    double next(double x) {
        if (!started) {
            started = true;
            est = x;
            var = 1;
            return x;
        }
        // With q and r both 0, the second bar gives p 1, gain 1 and variance 0; the third bar
        // gives 0/0, and the estimate is NaN from then on.
        const double p = var + q, k = p / (p + r);
        est = est + k * (x - est);
        var = (1 - k) * p;
        return est;
    }
};

struct EuroRef {
    double pmin, beta, prev = 0, deriv = 0, out = 0;
    std::uint64_t n = 0;
    double next(double x) {
        double y;
        if (n == 0) {
            y = x;
        } else {
            // The change per bar is smoothed with a fixed weight before it raises the cutoff.
            deriv = 0.2784313620720889 * (x - prev) + (1 - 0.2784313620720889) * deriv;
            const double cutoff = pmin + beta * std::fabs(deriv);
            // A larger cutoff gives a smaller weight on x, so the output moves less toward the new
            // value.
            const double a = 6.283185307179586 / (12.566370614359172 + cutoff);
            y = a * x + (1 - a) * out;
        }
        out = y;
        prev = x;
        ++n;
        return y;
    }
};

template <class A, class B>
void expect_same_hlc(A a, B b, const std::vector<double>& xs) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // The high is 1.5 above the close and the low 1.25 below it, shifted by half a sine. This
        // keeps high above low and makes the ranges vary from bar to bar.
        const double h = xs[i] + 1.5, l = xs[i] - 1.25 + 0.5 * std::sin(double(i)), c = xs[i];
        const double r1 = a.next(h, l, c), r2 = b.next(h, l, c);
        // Stops at the first differing bar so that one fault reports once.
        if (!same(r1, r2)) {
            ADD_FAILURE() << "bar " << i << ": " << r1 << " vs " << r2;
            return;
        }
    }
}

TEST(AdaptiveFilters, AgreeWithTranscription) {
    for (const auto& xs : transcription_inputs()) {
        // The lengths cover 0, 1, an odd length that is rounded up (15) next to its even result
        // (16), and larger windows.
        for (std::uint64_t len : {0, 1, 2, 5, 15, 16, 40}) {
            expect_same_hlc(Frama(len), FramaRef(len), xs);
            expect_same_run(RecursiveMedian(len), MedianRef(len), xs);
            for (std::uint64_t hp : {0, 3, 20}) expect_same_run(RecursiveMedianOscillator(len, hp), MedianOscRef(len, hp), xs);
            // Negative, zero, large and NaN gain limits exercise the empty, single-candidate and
            // wide searches.
            for (double gl : {-3.0, 0.0, 5.0, 50.0, 400.0, kNaN}) {
                expect_same_run(ZeroLagValue{ZeroLag(len, gl)}, ZeroLagRef(len, gl), xs);
            }
            expect_same_run(ZeroLagTrigger{ZeroLag(len, 5.0)}, EmaRef{{}, 2.0 / (double(len) + 1.0)}, xs);
            expect_same_run(OneEuroFilter(len, 0.3), EuroRef{double(len), 0.3}, xs);
        }
        // Values of d outside [0, 1] and NaN, with thresholds of 0 and NaN that get replaced.
        for (double d : {-0.5, 0.0, 0.3, 0.5, 1.0, 2.0, kNaN})
            for (double t : {0.0, 1e-4, 0.01, kNaN}) expect_same_run(FracDiff(d, t), FracRef(d, t), xs);
        for (double q : {0.0, 0.01, 1.0})
            for (double r : {0.0, 0.5, 1.0}) expect_same_run(KalmanFilter(q, r), KalmanRef{q, r}, xs);
    }
}

// The bisection over candidate gains against the scan: random operands,
// operands that make long plateaus (a huge average absorbs the correction),
// x equal to ec, signed zeros, huge and non-finite values.
TEST(AdaptiveFilters, ZeroLagBestGainMatchesScan) {
    // A fixed seed makes every run draw the same cases.
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-300, 300);
    std::uniform_int_distribution<int> limit(0, 300);
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 1e16, -1e16, 1e300, -1e300, kMax, -kMax, 5e-324, kInf, -kInf, kNaN};
    auto pick = [&](int mode) {
        // scale/30 is integer division, so mode 0 spans magnitudes from 10^-10 to 10^10. Mode 2
        // clusters values within 1e-9 of 100 to provoke near-ties.
        if (mode == 0) return u(rng) * std::pow(10.0, scale(rng) / 30);
        if (mode == 1) return specials[rng() % (sizeof specials / sizeof specials[0])];
        return 100.0 + u(rng) * 1e-9;
    };
    int checked = 0;
    for (int t = 0; t < 60000; ++t) {
        const int mode = t % 3;
        const double x = pick(mode);
        const double ema = pick(rng() % 3);
        // Every seventh case sets ec to x, so x - ec is 0 and every gain gives the same candidate.
        const double ec = (t % 7 == 0) ? x : pick(mode);
        // Every fifth case uses alpha 2, the value length 0 gives; the others use 2/(k+1) for k
        // from 0 to 199.
        const double alpha = (t % 5 == 0) ? 2.0 : 2.0 / (double(rng() % 200) + 1.0);
        const double e = (1.0 - alpha) * ec;
        // Every eleventh limit is fractional and as large as 300.7; the others are whole numbers
        // from 0 to 39.
        const double gl = (t % 11 == 0) ? double(limit(rng)) + 0.7 : double(limit(rng) % 40);
        const double fast = ZeroLag::best_gain(x, ema, ec, e, alpha, gl);
        const double slow = ZeroLagRef::scan(x, ema, ec, e, alpha, gl);
        ASSERT_TRUE(same(fast, slow)) << x << " " << ema << " " << ec << " " << alpha << " " << gl << ": " << fast
                                      << " vs " << slow;
        ++checked;
    }
    // Plateaus: the average swamps the correction, many gains tie.
    for (double ema : {1e16, -1e16, 3e15, 1e17})
        for (double d : {1e-3, -1e-3, 0.7, -0.7, 3.0})
            for (double alpha : {2.0, 0.5, 0.01}) {
                // A huge average absorbs gain * (x - ec), so many gains round to the same
                // candidate and tie.
                const double ec = 10.0, x = ec + d, e = (1 - alpha) * ec;
                for (double gl : {0.0, 1.0, 25.0, 300.0})
                    ASSERT_TRUE(same(ZeroLag::best_gain(x, ema, ec, e, alpha, gl), ZeroLagRef::scan(x, ema, ec, e, alpha, gl)));
            }
    // Checks that all 60000 random comparisons ran.
    EXPECT_EQ(checked, 60000);
}

TEST(AdaptiveFilters, ZeroLagLargeGainLimitIsFast) {
    // Under the scan, a limit of 1e9 would mean about 2e9 candidates a bar. The test runs 20000
    // bars through each filter and checks that the output stays finite.
    ZeroLag z(20, 1e9);
    ZeroLag huge(20, 1e300);  // saturates at 2^31 - 1
    double last = 0;
    for (double x : testing::random_walk(20000, 3)) {
        last = z.next(x).value;
        huge.next(x);
    }
    EXPECT_TRUE(std::isfinite(last));
}

TEST(AdaptiveFilters, EdgeCases) {
    // Frama: length 15 uses 16; 16 closes pass through, bar 17 adapts.
    {
        Frama f(15);
        EXPECT_EQ(f.n, 16u);
        EXPECT_EQ(f.half, 8u);
        const auto xs = testing::random_walk(17, 4);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(f.next(xs[i] + 1, xs[i] - 1, xs[i]), xs[i]);
        EXPECT_NE(f.next(xs[16] + 1, xs[16] - 1, xs[16]), xs[16]);
        // Flat bars make every range zero, so alpha stays 1 and each output is the close.
        Frama flat(4);
        for (double x : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) EXPECT_EQ(flat.next(x, x, x), x);
        Frama zero(0);
        for (double x : {1.0, 2.0, 3.0}) EXPECT_EQ(zero.next(x + 1, x - 1, x), x);
        // The largest length must be rejected with std::length_error.
        EXPECT_THROW(Frama(~std::uint64_t{0}), std::length_error);
    }
    // FracDiff weights and warm-up.
    {
        EXPECT_EQ(FracDiff::weights(1.0, 1e-12), (std::vector<double>{1.0, -1.0}));
        EXPECT_EQ(FracDiff::weights(0.0, 1e-12), (std::vector<double>{1.0}));
        // A zero or NaN threshold becomes 1e-12, and d 0.4 keeps weights above that up to the
        // 10001 limit.
        EXPECT_EQ(FracDiff(0.4, 0.0).w.size(), 10001u);
        EXPECT_EQ(FracDiff(0.4, kNaN).w.size(), 10001u);
        const auto w = FracDiff::weights(0.5, 0.01);
        for (double v : w) EXPECT_GE(std::fabs(v), 0.01);
        const double k = double(w.size());
        // The next weight after the last one kept must fall below the threshold.
        EXPECT_LT(std::fabs(-w.back() * ((0.5 - k) + 1) / k), 0.01);
        FracDiff f(1.0, 0.0);
        EXPECT_TRUE(std::isnan(f.next(3.0)));
        EXPECT_EQ(f.next(5.0), 2.0);
        EXPECT_TRUE(std::isnan(f.next(kNaN)));
        EXPECT_EQ(f.next(4.0), -1.0);
    }
    // Recursive median: four pass-through bars, then the median with weight alpha.
    {
        RecursiveMedian m(12);
        for (double x : {5.0, 1.0, 4.0, 2.0}) EXPECT_EQ(m.next(x), x);
        // The fifth bar blends the median of 5, 1, 4, 2, 3 into the fourth input.
        EXPECT_EQ(m.next(3.0), (1 - m.alpha) * 2.0 + m.alpha * 3.0);
        // A NaN among the five: NaN while it is held, the average kept.
        const double before = m.previous;
        EXPECT_TRUE(std::isnan(m.next(kNaN)));
        EXPECT_EQ(m.previous, before);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(m.next(3.0)));
        // Once the NaN has left the window, the blend resumes from the value held before it.
        EXPECT_EQ(m.next(3.0), (1 - m.alpha) * before + m.alpha * 3.0);
        EXPECT_TRUE(std::isnan(run(RecursiveMedian(0), {1, 2, 3, 4, 5})[4]));
        for (double v : run(RecursiveMedianOscillator(10, 0), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
    }
    // ZeroLag: (x, x) first; gain limit 0 or negative uses gain 0.
    {
        ZeroLag z(10, 5.0);
        const auto o = z.next(7.0);
        EXPECT_EQ(o.value, 7.0);
        EXPECT_EQ(o.trigger, 7.0);
        // A gain limit of 0 allows only gain 0; a negative limit allows no gain and leaves 0.
        EXPECT_EQ(ZeroLag::best_gain(5.0, 4.0, 3.0, 1.0, 0.5, 0.0), 0.0);
        EXPECT_EQ(ZeroLag::best_gain(5.0, 4.0, 3.0, 1.0, 0.5, -7.0), 0.0);
    }
    // Kalman.
    {
        KalmanFilter k(1.0, 1.0);
        EXPECT_EQ(k.next(4.0), 4.0);
        k.next(5.0);
        EXPECT_EQ(k.last_gain, 2.0 / 3.0);
        const auto z = run(KalmanFilter(0.0, 0.0), {1, 2, 3});
        EXPECT_EQ(z[1], 2.0);
        // The third bar divides 0 by 0.
        EXPECT_TRUE(std::isnan(z[2]));
    }
    EXPECT_EQ(OneEuroFilter(3, 0.5).next(9.0), 9.0);
    // Constant input: Kalman, one-euro return c (within rounding).
    for (double v : run(KalmanFilter(0.1, 0.5), std::vector<double>(30, 2.5))) EXPECT_NEAR(v, 2.5, 1e-12);
    for (double v : run(OneEuroFilter(10, 0.5), std::vector<double>(30, 2.5))) EXPECT_NEAR(v, 2.5, 1e-12);
}

}  // namespace
}  // namespace trelvan
