/*
 * Tests four cycle estimators: the Hilbert-based homodyne discriminator, the Fourier dominant
 * cycle, the Fourier series and the autocorrelation. Each is checked against a plain per-bar
 * reference struct written here, using expect_same_run or same over transcription_inputs. Other
 * tests pin filter constants, warm-up outputs, degenerate window sizes, the NaN fallback and
 * agreement with numpy on a fixed two-wave series. The size tests require oversized constructions
 * to throw std::length_error("capacity overflow") and large ones to allocate nothing up front.
 * Several checks read public members (h.core.re, f.hp.c1, s.p1.sum, a.result), so they depend on
 * those member layouts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/ehlers_autocorrelation.hpp"
#include "core/src/indicators/fourier_transform.hpp"
#include "core/src/indicators/hilbert_transform.hpp"
#include "core/src/indicators/homodyne_discriminator.hpp"
#include "core/tests/cycle_reference.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using namespace testing;

// Fed to EhlersAutocorrelation to drive every window into the non-positive-variance fallback.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- transcriptions ----

// The smaller (larger) of a and c, or c when either is NaN.
double smaller_or_c(double a, double c) { return std::isnan(a) || std::isnan(c) ? c : (a < c ? a : c); }
// In HomodyneRef the bound is passed as a and the running candidate as c, so a NaN candidate
// passes through all four clamps unchanged.
double larger_or_c(double a, double c) { return std::isnan(a) || std::isnan(c) ? c : (a > c ? a : c); }

// Reference homodyne period. It smooths with a four-bar WMA and returns 0.0 until the seventh bar.
// It then builds I2/Q2 and Re/Im with 0.2/0.8 exponential smoothing from Hilbert stages scaled by
// the previous period. The phase step is turned into a clamped, smoothed period.
struct HomodyneRef {
    RefWma4 smoother;
    RefHilbert detrender, q1s, jis, jqs;
    RefZeros history{7};
    double i2 = 0, q2 = 0, re = 0, im = 0, period = 6.0;
    std::uint64_t count = 0;
    double next(double x) {
        ++count;
        const double smooth = smoother.next(x);
        // The smoother is fed even during the six warm-up bars; the Hilbert stages are not.
        if (count < 7) return 0.0;
        // The previous bar's period scales all four Hilbert stages in this bar.
        const double p = period;
        const double det = detrender.next(smooth, p);
        history.push(det);
        const double q1 = q1s.next(det, p);
        const double i1 = history[3];
        const double ji = jis.next(i1, p);
        const double jq = jqs.next(q1, p);
        // The previous I2 and Q2 are kept because Re and Im need the products of this bar with the
        // last one.
        const double i2p = i2, q2p = q2;
        i2 = 0.2 * (i1 - jq) + 0.8 * i2p;
        q2 = 0.2 * (q1 + ji) + 0.8 * q2p;
        re = 0.2 * (i2 * i2p + q2 * q2p) + 0.8 * re;
        im = 0.2 * (i2 * q2p - q2 * i2p) + 0.8 * im;
        double raw = p;
        // An exact zero in Re or Im keeps the previous period as the raw value; a NaN still goes
        // through atan.
        const bool im_zero = !std::isnan(im) && im == 0.0;
        const bool re_zero = !std::isnan(re) && re == 0.0;
        // If atan(Im/Re) converts to 36 degrees, the raw period is 360 / 36 = 10 bars.
        if (!im_zero && !re_zero) raw = 360.0 / (std::atan(im / re) * kRefRadToDeg);
        // The clamps run in order: at most 1.5p, at least 0.67p, at least 6, at most 50. With p =
        // 6 and raw = 20 this gives 9, then 9, 9 and 9, and the period becomes 0.2 * 9 + 0.8 * 6 =
        // 6.6.
        double c = smaller_or_c(1.5 * p, raw);
        c = larger_or_c(0.67 * p, c);
        c = larger_or_c(6.0, c);
        c = smaller_or_c(50.0, c);
        period = 0.2 * c + 0.8 * p;
        return period;
    }
};

// Reference dominant cycle. It high-passes with length 40, smooths with 1-2-3-3-2-1 weights, and
// collects n values. Each period 8..50 gets its DFT power, converted to decibels below the peak.
// The result is the weighted mean of the periods within 3 dB of the peak.
struct FourierRef {
    RefGrowing window;
    RefHighPass hp{40};
    double h[5] = {0, 0, 0, 0, 0};
    explicit FourierRef(std::uint64_t n) : window(n) {}
    double next(double x) {
        const double v = hp.next(x);
        // The weights sum to 12, so a constant high-pass output passes through unchanged.
        const double cleaned = (v + 2.0 * h[0] + 3.0 * h[1] + 3.0 * h[2] + 2.0 * h[3] + h[4]) / 12.0;
        // Shifts the five older high-pass values so h[0] is always the latest.
        for (int k = 4; k > 0; --k) h[k] = h[k - 1];
        h[0] = v;
        window.push(cleaned);
        // Zero until the window holds n values. With n = 0 the check never holds, every power is 0
        // and the result is 0.0.
        if (window.v.size() < window.n) return 0.0;
        std::vector<double> power;
        for (int p = 8; p <= 50; ++p) {
            double c = 0, s = 0;
            for (std::size_t i = 0; i < window.n; ++i) {
                c += window.v[i] * std::cos(kRefTwoPi * double(i) / double(p));
                s += window.v[i] * std::sin(kRefTwoPi * double(i) / double(p));
            }
            power.push_back(c * c + s * s);
        }
        // The peak starts at 0 and skips NaN, so all-zero or all-NaN powers leave den at 0 and
        // return 0.0.
        double maxpwr = 0.0;
        for (double pw : power)
            if (!std::isnan(pw) && pw > maxpwr) maxpwr = pw;
        double num = 0, den = 0;
        if (maxpwr > 0) {
            for (int p = 8; p <= 50; ++p) {
                const double pw = power[p - 8];
                if (!(pw > 0)) continue;
                // At the peak, 1 - 0.99 = 0.01 and db = 0. At half the peak, 0.01 / 0.505 gives
                // about 17 dB, which is excluded by the 3 dB test.
                double db = -10.0 * std::log10(0.01 / (1.0 - 0.99 * pw / maxpwr));
                // NaN or anything above 20 dB is capped at 20, which is also excluded.
                if (std::isnan(db) || db > 20.0) db = 20.0;
                if (db < 3.0) {
                    num += double(p) * (3.0 - db);
                    den += 3.0 - db;
                }
            }
        }
        // The weight is 3 - db, so periods closer to the peak count more; with no period below 3
        // dB the result is 0.0.
        return den == 0.0 ? 0.0 : num / den;
    }
};

// Mean of the last n values pushed, kept as a running sum with the oldest value subtracted as it
// leaves. Those subtractions can leave a rounding residue.
struct RunningMeanRef {
    std::deque<double> v;
    double sum = 0;
    std::uint64_t n;
    explicit RunningMeanRef(std::uint64_t n_) : n(n_) {}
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

// Reference Fourier series with band-pass stages at periods f, f / 2 and f / 3 in integer division
// (20 gives 20, 10, 6). Each stage's power is the running f-bar mean of its squared scaled
// difference plus its squared value. The output adds the harmonics to the fundamental, each
// weighted by the square root of its power over the fundamental's.
struct FourierSeriesRef {
    std::uint64_t f;
    RefBandpass b[3];
    RunningMeanRef m[3];
    double prev[3] = {0, 0, 0};
    static RefBandpass stage(std::uint64_t p) { return RefBandpass(0.6283185307179586 / double(p), double(p)); }
    explicit FourierSeriesRef(std::uint64_t f_)
        : f(f_), b{stage(f_), stage(f_ / 2), stage(f_ / 3)}, m{RunningMeanRef(f_), RunningMeanRef(f_), RunningMeanRef(f_)} {}
    double next(double x) {
        double bk[3], mean[3];
        for (int k = 0; k < 3; ++k) bk[k] = b[k].next(x);
        for (int k = 0; k < 3; ++k) {
            // Quadrature term: the bar-to-bar change of the stage output scaled by f / 2π.
            const double q = (double(f) / kRefTwoPi) * (bk[k] - prev[k]);
            mean[k] = m[k].push(q * q + bk[k] * bk[k]);
            prev[k] = bk[k];
        }
        // Since p1 = f * mean[0], the ratio in root reduces to mean[k] / mean[0].
        const double p1 = double(f) * mean[0];
        // A fundamental power that is zero, negative or NaN returns the fundamental alone.
        if (!(p1 > 0)) return bk[0];
        auto root = [&](double mk) {
            const double r = double(f) * mk / p1;
            // A negative ratio, such as a rounding residue, is clamped to 0 so the square root
            // stays finite.
            return std::sqrt(r < 0.0 ? 0.0 : r);
        };
        return bk[0] + bk[1] * root(mean[1]) + bk[2] * root(mean[2]);
    }
};

// Reference autocorrelation over a window of length + lags smoothed values. Each lag i gives the
// Pearson correlation between window[0..length) and window[i..i+length).
struct AutocorrelationRef {
    std::uint64_t length, lags;
    RefZeros window;
    RefUltimate smoother{20};
    // The window has l + k slots, because the largest lag, k - 1, reads up to index k + l - 2.
    AutocorrelationRef(std::uint64_t l, std::uint64_t k) : length(l), lags(k), window(l + k) {}
    std::vector<double> next(double x) {
        window.push(smoother.next(x));
        std::vector<double> out;
        const double n = double(length);
        for (std::uint64_t i = 0; i < lags; ++i) {
            double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
            for (std::uint64_t j = 0; j < length; ++j) {
                const double a = window[j], b = window[i + j];
                sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b;
            }
            const double vy = n * syy - sy * sy, vx = n * sxx - sx * sx;
            // If either variance is not positive, including NaN, lag 0 reports 1.0 and every other
            // lag 0.0.
            out.push_back(vy > 0 && vx > 0 ? (n * sxy - sx * sy) / std::sqrt(vy * vx) : (i == 0 ? 1.0 : 0.0));
        }
        return out;
    }
};

// ---- Hilbert transformer and homodyne discriminator ----

TEST(HilbertTransform, TapsScaledByThePeriod) {
    HilbertTransform h;
    // Tap scale at period 20: 0.075 * 20 + 0.54 = 2.04.
    const double scale = 0.075 * 20.0 + 0.54;
    // An impulse followed by zeros exposes each tap. On bar 1 the impulse meets the 0.0962 tap.
    EXPECT_EQ(h.next(1.0, 20.0), 0.0962 * 1.0 * scale);
    h.next(0.0, 20.0);
    // On bar 3 the impulse is two bars back and meets the 0.5769 tap.
    EXPECT_EQ(h.next(0.0, 20.0), (0.0962 * 0.0 + 0.5769 * 1.0 - 0.5769 * 0.0 - 0.0962 * 0.0) * scale);
    for (int i = 0; i < 3; ++i) h.next(0.0, 20.0);
    // On bar 7 the impulse is six bars back and meets the -0.0962 tap; on bar 8 it has left every
    // tap.
    EXPECT_EQ(h.next(0.0, 20.0), (0.0 + 0.0 - 0.0 - 0.0962 * 1.0) * scale);
    EXPECT_EQ(h.next(0.0, 20.0), 0.0);
}

TEST(HomodyneDiscriminator, ZeroForSixBarsThenInsideBoundsMovingAFifth) {
    HomodyneDiscriminator h;
    const auto xs = random_walk(2000, 3);
    double prev = 6.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double p = h.next(xs[i]);
        // The first six outputs are exactly 0.0 during warm-up.
        if (i < 6) {
            EXPECT_EQ(p, 0.0) << i;
            continue;
        }
        ASSERT_GE(p, 6.0) << i;
        ASSERT_LE(p, 50.0) << i;
        // p = 0.2 c + 0.8 prev with c inside the clamps of prev.
        const double c = (p - 0.8 * prev) / 0.2;
        // The bounds follow the class's clamp order. The 1e-9 slack below absorbs rounding in the
        // inversion.
        const double lo = std::fmin(50.0, std::fmax(6.0, 0.67 * prev));
        const double hi = std::fmin(50.0, std::fmax(lo, 1.5 * prev));
        EXPECT_GE(c, lo - 1e-9) << i;
        EXPECT_LE(c, hi + 1e-9) << i;
        prev = p;
    }
    // The smoother ran from bar 1: it is fed again here, not reset.
    EXPECT_NE(h.smoother.window.at(3), 0.0);
}

TEST(HomodyneDiscriminator, KeepsThePreviousPeriodWhileReOrImIsZero) {
    HomodyneDiscriminator h;
    double p = 6.0;
    for (int i = 0; i < 40; ++i) {
        const double r = h.next(0.0);
        if (i < 6) continue;
        EXPECT_EQ(h.core.re, 0.0);
        // raw is the previous period, which the clamps leave alone near 6.
        const double c = p < 6.0 ? 6.0 : p;
        EXPECT_EQ(r, 0.2 * c + 0.8 * p) << i;
        p = r;
    }
}

TEST(HomodyneDiscriminator, MatchesTranscription) {
    // Runs the class and the reference side by side over each shared input.
    for (const auto& xs : transcription_inputs()) expect_same_run(HomodyneDiscriminator(), HomodyneRef(), xs);
}

// ---- Fourier dominant cycle ----

TEST(FourierDominantCycle, HighPassStageHasThePrintedConstants) {
    FourierDominantCycle f(20);
    // Exact high-pass coefficients for a length-20 estimator.
    EXPECT_EQ(f.hp.c1, 0.8948949316383814);
    EXPECT_EQ(f.hp.c2, 1.7787529390473422);
    EXPECT_EQ(f.hp.c3, -0.8008267875061836);
}

TEST(FourierDominantCycle, WarmUpAndDegenerateWindows) {
    const auto xs = random_walk(300, 5);
    FourierDominantCycle f20(20);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double r = f20.next(xs[i]);
        // The first 19 bars are 0.0 while the 20-value window fills.
        if (i < 19) {
            EXPECT_EQ(r, 0.0) << i;
        } else if (i > 40) {
            // A weighted mean of the periods 8 .. 50, up to rounding.
            EXPECT_TRUE(r >= 8.0 - 1e-9 && r <= 50.0 + 1e-9) << i << " " << r;
        }
    }
    // One value: every period has the same power; 43 equal weights average to
    // 29 within a few ulps.
    FourierDominantCycle f1(1);
    int checked = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double r = f1.next(xs[i]);
        if (i < 4) continue;  // the high-pass is 0.0 for three bars
        ++checked;
        EXPECT_LE(ulp_distance(r, 29.0), 8u) << i << " " << r;
    }
    // Guards against the loop silently checking almost nothing.
    EXPECT_GT(checked, 200);
    FourierDominantCycle flat(20);
    // A constant input yields 0.0 at every bar.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(flat.next(42.0), 0.0);
    FourierDominantCycle none(0);
    // A zero-length window yields 0.0 at every bar, as in FourierRef.
    for (double x : xs) EXPECT_EQ(none.next(x), 0.0);
}

TEST(FourierDominantCycle, TablesEqualPerBarSinesAndCosines) {
    const auto xs = walk_with_specials(1200, 11);
    FourierDominantCycle tabled(30), plain(30);
    // Both estimators see the same inputs; same must hold at every bar whether or not tables are
    // used.
    plain.tables_checked = true;  // never builds its tables
    for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_TRUE(same(tabled.next(xs[i]), plain.next(xs[i]))) << i;
    EXPECT_TRUE(tabled.use_tables);
    EXPECT_FALSE(plain.use_tables);
}

TEST(FourierDominantCycle, MatchesTranscription) {
    // Sizes 1, 7 and 50 cover the single-value, short and full-period-range windows.
    for (std::uint64_t n : {1u, 7u, 50u})
        for (const auto& xs : transcription_inputs()) expect_same_run(FourierDominantCycle(n), FourierRef(n), xs);
}

// ---- Fourier series ----

TEST(FourierSeries, StagePeriodsByIntegerDivision) {
    FourierSeries s(20);
    // The stage periods are 20, 10 and 20 / 3 truncated to 6.
    EXPECT_EQ(s.b1.beta, std::cos(kRefTwoPi / 20.0));
    EXPECT_EQ(s.b2.beta, std::cos(kRefTwoPi / 10.0));
    EXPECT_EQ(s.b3.beta, std::cos(kRefTwoPi / 6.0));
    // The band-pass alpha agrees with 1 / cos(0.6283185307179586 / P).
    for (std::uint64_t p : {6u, 10u, 20u, 33u}) {
        const double g = 1.0 / std::cos(0.6283185307179586 / double(p));
        // Bandpass alpha follows from g = 1 / cos(0.6283185307179586 / p) as g - sqrt(g² - 1).
        EXPECT_EQ(Bandpass(p, 0.1).alpha, g - std::sqrt(g * g - 1.0)) << p;
    }
}

TEST(FourierSeries, FlatInputGivesTheFundamental) {
    FourierSeries s(20);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(s.next(0.0), 0.0);
    // Whenever the fundamental's power is not positive the result is b1.
    FourierSeries t(20);
    Bandpass b1(20, 0.1);
    // On the first zero bar the fundamental power is not positive, so the series equals a lone
    // period-20 band-pass.
    EXPECT_EQ(t.next(0.0), b1.next(0.0));
}

TEST(FourierSeries, StrongHarmonicsLeavingTheWindowStayFinite) {
    // Loud noise, then a faint wave: once the loud powers have left, the
    // running sums of the harmonics keep a rounding residue below 0 while
    // the fundamental's stays positive.
    std::mt19937_64 rng(0);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> xs;
    // Sixty loud bars, longer than the 20-bar window, so all of them leave the running sums.
    for (int i = 0; i < 60; ++i) xs.push_back(1e8 * d(rng));
    for (int i = 0; i < 2000; ++i) xs.push_back(1e-3 * std::sin(kRefTwoPi * i / 20.0));
    FourierSeries s(20);
    int drifted = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ASSERT_TRUE(std::isfinite(s.next(xs[i]))) << i;
        // Counts bars where the fundamental's sum is positive but a harmonic's has gone negative,
        // which exercises the clamp in root.
        if (s.p1.sum > 0.0 && (s.p2.sum < 0.0 || s.p3.sum < 0.0)) ++drifted;
    }
    EXPECT_GT(drifted, 100);
}

TEST(FourierSeries, MatchesTranscription) {
    // f = 2 makes f / 3 zero and f = 3 makes it 1, so degenerate stage periods are compared too.
    for (std::uint64_t f : {2u, 3u, 20u, 31u})
        for (const auto& xs : transcription_inputs()) expect_same_run(FourierSeries(f), FourierSeriesRef(f), xs);
}

// ---- autocorrelation ----

TEST(EhlersAutocorrelation, UltimateSmootherHasThePrintedConstants) {
    EhlersAutocorrelation a(10, 5);
    // Exact smoother coefficients for EhlersAutocorrelation(10, 5).
    EXPECT_EQ(a.smoother.c1, 0.8009079966861663);
    EXPECT_EQ(a.smoother.c2, 1.562308443157191);
    EXPECT_EQ(a.smoother.c3, -0.6413235435874742);
}

TEST(EhlersAutocorrelation, LagZeroIsOneAndFallbacksLastAfterNaN) {
    const auto xs = random_walk(400, 9);
    EhlersAutocorrelation a(20, 12);
    for (double x : xs) {
        const auto& r = a.next(x);
        ASSERT_EQ(r.size(), 12u);
        // Lag 0 compares the window with itself, so it is 1.0 either way.
        EXPECT_EQ(r[0], 1.0);
    }
    // After one NaN the fallback holds for all 100 later bars, longer than the 32-value window, so
    // the NaN persists past the window.
    a.next(kNaN);
    for (int i = 0; i < 100; ++i) {
        const auto& r = a.next(xs[static_cast<std::size_t>(i)]);
        EXPECT_EQ(r[0], 1.0);
        for (std::size_t k = 1; k < r.size(); ++k) EXPECT_EQ(r[k], 0.0);
    }
    EhlersAutocorrelation none(20, 0);
    // Zero lags give an empty result.
    EXPECT_TRUE(none.next(1.0).empty());
    // The first bar correlates against the zeros the window started with.
    EhlersAutocorrelation first(3, 2);
    const auto& r = first.next(5.0);
    // The five-slot window starts as zeros, so the first bar is already correlated and lag 0 is
    // 1.0.
    EXPECT_EQ(r[0], 1.0);
}

TEST(EhlersAutocorrelation, MatchesTranscription) {
    for (const auto& xs : transcription_inputs()) {
        // Lengths 0 and 1 give zero variance and force the fallback at every bar; 48/48 makes the
        // window as long as the lag span.
        for (auto [l, k] : {std::pair<std::uint64_t, std::uint64_t>{20, 10}, {1, 3}, {0, 2}, {48, 48}}) {
            EhlersAutocorrelation s(l, k);
            AutocorrelationRef ref(l, k);
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const auto& a = s.next(xs[i]);
                const auto b = ref.next(xs[i]);
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t j = 0; j < a.size(); ++j) ASSERT_TRUE(same(a[j], b[j])) << i << " lag " << j;
            }
        }
    }
}

// ---- cross-checks against numpy (values computed there from the same input) ----

std::vector<double> two_wave_input() {
    std::vector<double> xs;
    // 300 bars around 100 with waves of 17.5 and 29.3 bars and a rise of 0.05 per bar.
    for (int t = 0; t < 300; ++t)
        xs.push_back(100.0 + 10.0 * std::sin(kRefTwoPi * t / 17.5) + 8.0 * std::cos(kRefTwoPi * t / 29.3) + 0.05 * t);
    return xs;
}

TEST(CycleEstimatorCrossCheck, AutocorrelationAgreesWithCorrcoef) {
    // numpy.corrcoef of the last 20 smoothed values with the span lag bars back.
    const double expected[10] = {1.0, 0.9635097909983174, 0.8694555144759303, 0.7297916570433967,
                                 0.5480310065407937, 0.3257898396011889, 0.06925799926020985, -0.20417103529875452,
                                 -0.463385749740409, -0.6713967135098285};
    EhlersAutocorrelation a(20, 10);
    std::vector<double> last;
    for (double x : two_wave_input()) last = a.next(x);
    // Only the last bar's ten lags are compared, with a 1e-12 tolerance.
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(last[static_cast<std::size_t>(k)], expected[k], 1e-12) << k;
}

TEST(CycleEstimatorCrossCheck, FourierPowerAgreesWithADft) {
    // Powers |sum d[i] exp(-2 pi j i / p)|^2 from numpy, then the same
    // centre of gravity; bars 296 to 300.
    const double expected[5] = {18.77267329964012, 19.0, 19.0, 19.0, 19.0};
    FourierDominantCycle f(50);
    const auto xs = two_wave_input();
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double r = f.next(xs[i]);
        // Zero-based index 295 is bar 296, so expected[0] pairs with it.
        if (i >= 295) {
            EXPECT_NEAR(r, expected[i - 295], 1e-9) << i;
        }
    }
}

// ---- sizes ----

TEST(CycleEstimatorSizes, UnaddressableSizesFail) {
    // 2^62 eight-byte values would need 2^65 bytes, which does not fit a 64-bit size.
    const std::uint64_t big = std::uint64_t{1} << 62;
    // Fails if construction returns, and checks the message. Any other exception type escapes the
    // lambda.
    auto expect_overflow = [](auto build) {
        try {
            build();
            ADD_FAILURE() << "built";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), "capacity overflow");
        }
    };
    expect_overflow([&] { FourierDominantCycle f(big); });
    expect_overflow([&] { FourierSeries f(big); });
    expect_overflow([&] { EhlersAutocorrelation a(big, 1); });
    expect_overflow([&] { EhlersAutocorrelation a(1, big); });
    // A length of 2^64 - 1 plus two lags wraps to 1 in 64 bits, and the overflow error is still
    // required.
    expect_overflow([&] { EhlersAutocorrelation a(~std::uint64_t{0}, 2); });
}

TEST(CycleEstimatorSizes, LargeSizesConstructAtOnce) {
    try {
        FourierDominantCycle f(kLargeCycleSize);
        EXPECT_EQ(f.next(1.0), 0.0);
        // Construction and one bar must not build the cosine table or the result vector for a
        // large size.
        EXPECT_TRUE(f.cos_table.empty());
        FourierSeries s(kLargeCycleSize);
        EXPECT_TRUE(std::isfinite(s.next(1.0)));
        EhlersAutocorrelation a(kLargeCycleSize, kLargeCycleSize);
        EXPECT_TRUE(a.result.empty());
    } catch (const std::bad_alloc&) {
        // A clean failure is acceptable where memory is short.
    }
}

}  // namespace
}  // namespace trelvan
