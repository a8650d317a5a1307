/*
 * Checks four predictors: the Voss predictor, the simple predictor, EMD's trend and bands, and the
 * Hurst exponent. Each is compared with a plain transcription written in this file (deques and
 * explicit loops), through expect_same_run on the shared transcription inputs. Field turns a
 * multi-output indicator into a single next(double) by applying a projecting lambda, so one output
 * at a time can be compared. Hand-traced tests cover the first bars and constant input, a numpy
 * check covers the Hurst exponent, and a final test covers sizes too large to allocate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/predictors.hpp"
#include "core/src/indicators/voss_predictor.hpp"
#include "core/tests/cycle_reference.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using namespace testing;

// π/2 and 4π, used to form the first RefBandpass argument from the period.
constexpr double kHalfPiT = 1.5707963267948966;
constexpr double kFourPiT = 12.566370614359172;

// ---- transcriptions ----

struct VossRef {
    RefBandpass bp;
    std::uint64_t order;
    std::deque<double> voss;  // newest first: voss[k - 1] is k bars back
    bool want_voss;
    // The order is three times the prediction count, e.g. predict 3 gives order 9.
    VossRef(std::uint64_t period, std::uint64_t predict, bool v)
        : bp(kHalfPiT / double(period), double(period)), order(3 * predict), want_voss(v) {}
    double next(double x) {
        const double filt = bp.next(x);
        double sumc = 0;
        // Weight (j + 1)/order goes to the value k = order − j bars back, so the oldest held value
        // gets 1/order and the newest gets 1. History not yet held counts as 0.
        for (std::uint64_t j = 0; j < order; ++j) {
            const std::uint64_t k = order - j;
            const double v = k - 1 < voss.size() ? voss[k - 1] : 0.0;
            sumc += (double(j + 1) / double(order)) * v;
        }
        // With nothing held, sumc is 0 and out is (3 + order)/2 × filt: order 9 gives 6 × filt,
        // and order 0 gives 1.5 × filt on every bar.
        const double out = ((3.0 + double(order)) / 2.0) * filt - sumc;
        voss.push_front(out);
        // At most order past outputs are kept; with order 0 each push is popped at once.
        if (voss.size() > order) voss.pop_back();
        return want_voss ? out : filt;
    }
};

struct SimplePredictorRef {
    RefHighPass hp;
    RefSuperSmoother ss;
    double q, lp1 = 0, lp2 = 0;
    std::uint64_t count = 0;
    SimplePredictorRef(std::uint64_t h, std::uint64_t l, double q_) : hp(h), ss(l), q(q_) {}
    double next(double x) {
        ++count;
        const double lp = ss.next(hp.next(x));
        // The first two bars pass lp through unchanged. After that, the denominator 1 − 1.8q + q²
        // makes the weights sum to one, so a constant lp maps to itself and q = 0 gives lp
        // exactly.
        const double r = count <= 2 ? lp : (lp - 1.8 * q * lp1 + (q * q) * lp2) / (1.0 - 1.8 * q + q * q);
        lp2 = lp1, lp1 = lp;
        return r;
    }
};

// Running mean of the last n pushes. The sum is kept incrementally, and before the window fills it
// divides by the number of values held.
struct MeanRef {
    std::deque<double> v;
    double sum = 0;
    std::uint64_t n;
    double push(double x) {
        v.push_back(x);
        sum += x;
        if (v.size() > n) {
            sum -= v.front();
            v.pop_front();
        }
        return sum / double(v.size());
    }
};

struct EmdRef {
    RefBandpass bp;
    // Peaks and valleys are averaged over their last 50 values; the trend window is set to 2 ×
    // period in the constructor.
    MeanRef trend, peaks{{}, 0, 50}, valleys{{}, 0, 50};
    double fraction, peak = 0, valley = 0;
    std::uint64_t count = 0;
    int field;
    EmdRef(std::uint64_t period, double delta, double f, int which)
        : bp(delta * kFourPiT / double(period), double(period)), trend{{}, 0, 2 * period}, fraction(f), field(which) {}
    double next(double x) {
        ++count;
        // These are read before next advances the band-pass, so b1 and b2 are the outputs one and
        // two bars back.
        const double b1 = bp.y1, b2 = bp.y2;
        const double b = bp.next(x);
        const double t = trend.push(b);
        // From bar 3 on, both neighbours of b1 exist; b1 becomes the latest peak (or valley) when
        // it is above (or below) both. Until the first turn, peak and valley stay 0, so both bands
        // stay 0.
        if (count >= 3) {
            if (b1 > b && b1 > b2) peak = b1;
            if (b1 < b && b1 < b2) valley = b1;
        }
        // Each band is fraction × the mean of the last 50 held peak (or valley) values; a held
        // value repeats every bar until a new turn.
        const double u = fraction * peaks.push(peak);
        const double l = fraction * valleys.push(valley);
        return field == 0 ? t : (field == 1 ? u : l);
    }
};

struct HurstRef {
    std::deque<double> w;
    std::uint64_t n;
    // Lengths 0, 1 and 2 all become a window of 2.
    explicit HurstRef(std::uint64_t length) : n(length < 3 ? 2 : length) {}
    double next(double x) {
        w.push_back(x);
        if (w.size() > n) w.pop_front();
        // NaN until the window holds n values.
        if (w.size() < n) return std::numeric_limits<double>::quiet_NaN();
        double s = -0.0;
        for (double v : w) s += v;
        const double mean = s / double(n);
        // The extremes start at ±DBL_MAX, and NaN cumulative deviations are skipped rather than
        // compared.
        double cum = 0, mx = -1.7976931348623157e308, mn = 1.7976931348623157e308;
        for (double v : w) {
            cum += v - mean;
            if (!std::isnan(cum)) {
                mx = cum > mx ? cum : mx;
                mn = cum < mn ? cum : mn;
            }
        }
        double var = 0;
        for (double v : w) var += (v - mean) * (v - mean);
        var = var / double(n);
        // A constant window has zero variance and gives 0.5 instead of dividing by zero.
        if (var == 0.0) return 0.5;
        return std::log((mx - mn) / std::sqrt(var)) / std::log(double(n));
    }
};

template <class S, class F>
struct Field {
    S s;
    F f;
    double next(double x) { return f(s, x); }
};
template <class S, class F>
Field<S, F> field(S s, F f) {
    return {std::move(s), f};
}

// ---- Voss predictor ----

TEST(VossPredictor, OrderNineFactorSixAndPredictZero) {
    // Order is 3 × 3 = 9, so the first bar gives (3 + 9)/2 = 6 × filt.
    VossPredictor v(20, 3);
    EXPECT_EQ(v.order, 9u);
    // With nothing held yet, voss = 6 filt on the first bar.
    const auto o = v.next(3.0);
    EXPECT_EQ(o.voss, 6.0 * o.filt);
    // Predict 0 gives order 0, so no history is ever held and voss is 1.5 × filt on every bar.
    VossPredictor z(20, 0);
    for (double x : random_walk(100, 41)) {
        const auto r = z.next(x);
        EXPECT_EQ(r.voss, 1.5 * r.filt);
    }
}

TEST(VossPredictor, MatchesTranscription) {
    // The cases include period 0 and prediction 0, which take the degenerate paths in both
    // VossPredictor and VossRef.
    for (auto [p, k] : {std::pair<std::uint64_t, std::uint64_t>{20, 3}, {10, 0}, {0, 2}, {7, 5}})
        for (const auto& xs : transcription_inputs()) {
            expect_same_run(field(VossPredictor(p, k), [](VossPredictor& v, double x) { return v.next(x).filt; }),
                            VossRef(p, k, false), xs);
            expect_same_run(field(VossPredictor(p, k), [](VossPredictor& v, double x) { return v.next(x).voss; }),
                            VossRef(p, k, true), xs);
        }
}

// ---- simple predictor ----

TEST(SimplePredictor, QZeroReturnsTheSmoothedLine) {
    // With q = 0, the extrapolation reduces to the smoothed value, so the output must equal the
    // high-pass and super-smoother chain bit for bit.
    SimplePredictor s(20, 10, 0.0);
    HighPass hp(20);
    SuperSmoother ss(10);
    const auto xs = random_walk(100, 43);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double r = s.next(xs[i]);
        EXPECT_EQ(r, ss.next(hp.next(xs[i]))) << i;
        if (i < 3) {
            EXPECT_EQ(r, 0.0);
        }
    }
}

TEST(SimplePredictor, MatchesTranscription) {
    for (double q : {0.0, 0.5, -1.3, 0.9})
        for (const auto& xs : transcription_inputs()) expect_same_run(SimplePredictor(40, 10, q), SimplePredictorRef(40, 10, q), xs);
}

// ---- EMD ----

TEST(Emd, BandsZeroUntilTheBandPassTurnsAndTrendIsTheRunningMean) {
    Emd e(20, 0.5, 0.1);
    // This band-pass argument is delta × 4π / period, the same one EmdRef passes, with delta 0.5
    // and period 20.
    Bandpass b = predictor_bandpass(0.5 * kFourPiT / 20.0, 20);
    std::vector<double> bps;
    // A rising line: the band-pass rises for its first bars.
    const auto o1 = e.next(1.0);
    bps.push_back(b.next(1.0));
    EXPECT_EQ(o1.upper, 0.0);
    EXPECT_EQ(o1.lower, 0.0);
    // The trend window (2 × 20 bars) is not full, so the trend is the mean of the band-pass values
    // so far: the value itself on bar 1 and the mean of two values on bar 2.
    EXPECT_EQ(o1.trend, bps[0]);
    const auto o2 = e.next(2.0);
    bps.push_back(b.next(2.0));
    EXPECT_EQ(o2.trend, (bps[0] + bps[1]) / 2.0);
    EXPECT_EQ(o2.upper, 0.0);
}

TEST(Emd, MatchesTranscription) {
    // Period 0 and period 3 exercise a zero-length and a six-bar trend window.
    for (auto [p, d] : {std::pair<std::uint64_t, double>{20, 0.5}, {10, 0.1}, {0, 0.5}, {3, 0.25}})
        for (const auto& xs : transcription_inputs())
            for (int f = 0; f < 3; ++f)
                expect_same_run(field(Emd(p, d, 0.1),
                                      [f](Emd& e, double x) {
                                          const auto o = e.next(x);
                                          return f == 0 ? o.trend : (f == 1 ? o.upper : o.lower);
                                      }),
                                EmdRef(p, d, 0.1, f), xs);
}

// ---- Hurst exponent ----

TEST(HurstExponent, ShortLengthsUseTwoAndConstantGivesHalf) {
    // Lengths below 3 act as 2: NaN on the first bar, then a value on the second.
    for (std::uint64_t l : {0u, 1u, 2u}) {
        HurstExponent h(l);
        EXPECT_TRUE(std::isnan(h.next(1.0))) << l;
        EXPECT_FALSE(std::isnan(h.next(2.0))) << l;
    }
    HurstExponent ten(10);
    const auto xs = random_walk(20, 45);
    // With length 10, exactly the first nine outputs (i = 0…8) are NaN.
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(std::isnan(ten.next(xs[i])), i < 9) << i;
    HurstExponent flat(10);
    for (int i = 0; i < 30; ++i) {
        const double r = flat.next(7.25);
        if (i >= 9) {
            EXPECT_EQ(r, 0.5);
        }
    }
}

TEST(HurstExponent, AgreesWithNumpyRescaledRange) {
    // log((max - min of the cumulative deviations) / population std) / log(n)
    // from numpy over the last n values of the same input.
    std::vector<double> xs;
    for (int t = 0; t < 300; ++t)
        xs.push_back(100.0 + 10.0 * std::sin(kRefTwoPi * t / 17.5) + 8.0 * std::cos(kRefTwoPi * t / 29.3) + 0.05 * t);
    const std::pair<std::uint64_t, double> cases[] = {{10, 0.6203877595816383}, {32, 0.7366658479986857}, {100, 0.5817848000148148}};
    for (auto [n, expected] : cases) {
        HurstExponent h(n);
        double last = 0;
        for (double x : xs) last = h.next(x);
        EXPECT_NEAR(last, expected, 1e-12) << n;
    }
}

TEST(HurstExponent, MatchesTranscription) {
    for (std::uint64_t l : {0u, 1u, 3u, 10u, 64u})
        for (const auto& xs : transcription_inputs()) expect_same_run(HurstExponent(l), HurstRef(l), xs);
}

TEST(PredictorSizes, UnaddressableSizesFail) {
    auto expect_overflow = [](auto build) {
        try {
            build();
            ADD_FAILURE() << "built";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), "capacity overflow");
        }
    };
    // 2^62 is too large to allocate, yet 3 × 2^62 still fits in 64 bits.
    const std::uint64_t big = std::uint64_t{1} << 62;
    expect_overflow([&] { VossPredictor v(20, big); });
    // ~0 / 3 makes 3 × predict equal the largest 64-bit value.
    expect_overflow([&] { VossPredictor v(20, ~std::uint64_t{0} / 3); });
    expect_overflow([&] { Emd e(big, 0.5, 0.1); });
    // 2^63 is the period at which doubling it, as EmdRef's trend window does, wraps to zero in 64
    // bits; the test expects length_error all the same.
    expect_overflow([&] { Emd e(~std::uint64_t{0} / 2 + 1, 0.5, 0.1); });
    expect_overflow([&] { HurstExponent h(big); });
    try {
        // kLargeCycleSize must be accepted. Construction or stepping may still run out of memory,
        // which the catch below tolerates.
        Emd e(kLargeCycleSize, 0.5, 0.1);
        HurstExponent h(kLargeCycleSize);
        EXPECT_TRUE(std::isnan(h.next(1.0)));
        EXPECT_TRUE(std::isfinite(e.next(1.0).trend));
        VossPredictor v(20, kLargeCycleSize);
    } catch (const std::bad_alloc&) {
        // A clean failure is acceptable where memory is short.
    }
}

}  // namespace
}  // namespace trelvan
