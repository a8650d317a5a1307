// Whole-series transcriptions of the simple, exponential, MAMA and Bollinger
// kernels, written as plain array loops, checked bit for bit against the
// kernels (which run per-value states).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ta_kernels/src/overlap/bbands.hpp"
#include "ta_kernels/src/overlap/ema.hpp"
#include "ta_kernels/src/overlap/mama.hpp"
#include "ta_kernels/src/overlap/moving_average.hpp"
#include "ta_kernels/src/overlap/sma.hpp"

namespace trelvan {
namespace {

// Fills warm-up slots; same() below lets a NaN in one series match a NaN in the other, so NaN
// prefixes and propagated NaNs compare equal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Vec = std::vector<double>;

// Exact equality except that two NaNs match; because it uses ==, +0.0 and -0.0 also match.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

::testing::AssertionResult same_vec(const Vec& got, const Vec& want) {
    // Reports the first differing index with both values, or the length alone when the sizes
    // differ, so a failure shows where a running state diverged.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "length " << got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!same(got[i], want[i]))
            return ::testing::AssertionFailure() << "index " << i << ": got " << got[i] << " want " << want[i];
    return ::testing::AssertionSuccess();
}

// Deterministic input: two sines of different frequency plus a slow linear drift, staying near 80;
// phase shifts the slower sine so each test gets its own series.
Vec series(std::size_t len, double phase) {
    Vec v(len);
    for (std::size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i);
        v[i] = 80.0 + 6.0 * std::sin(0.13 * t + phase) + 2.5 * std::sin(0.61 * t) + 0.03 * t;
    }
    return v;
}

// Sums four interleaved lanes over whole groups of four, folds them as (s0 + s1) + (s2 + s3), then
// adds the n % 4 leftovers in order. For n = 6: lanes hold p0..p3, total = (p0 + p1) + (p2 + p3),
// then + p4, + p5. Bitwise comparison relies on this exact rounding order.
double ref_lane_sum(const double* p, std::size_t n) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    const std::size_t groups = n / 4;
    for (std::size_t j = 0; j < groups; ++j)
        for (int m = 0; m < 4; ++m) s[m] = s[m] + p[4 * j + m];
    double total = (s[0] + s[1]) + (s[2] + s[3]);
    for (std::size_t j = 4 * groups; j < n; ++j) total = total + p[j];
    return total;
}

// Needs 1 <= n <= v.size(). The window difference is formed before it is added; once a NaN enters
// sum it stays, so every later output is NaN even after the NaN leaves the window.
Vec ref_sma(const Vec& v, std::size_t n) {
    Vec out(v.size(), kNaN);
    double sum = ref_lane_sum(v.data(), n);
    out[n - 1] = sum / static_cast<double>(n);
    for (std::size_t i = n; i < v.size(); ++i) {
        sum = sum + (v[i] - v[i - n]);
        out[i] = sum / static_cast<double>(n);
    }
    return out;
}

// Seed is the lane-summed mean of the first n values at n - 1; each later step is one fused k * (v
// - e) + e with a single rounding.
Vec ref_ema(const Vec& v, std::size_t n, double k) {
    Vec out(v.size(), kNaN);
    double e = ref_lane_sum(v.data(), n) / static_cast<double>(n);
    out[n - 1] = e;
    for (std::size_t i = n; i < v.size(); ++i) {
        e = std::fma(k, v[i] - e, e);
        out[i] = e;
    }
    return out;
}

// The MESA adaptive average with each Hilbert stage in its seven-bar form
// over arrays indexed by bar (inputs before bar 12 count as 0).
MamaLines ref_mama(const Vec& p, double fast, double slow) {
    const std::size_t len = p.size();
    MamaLines out{Vec(len, kNaN), Vec(len, kNaN)};
    constexpr double kDeg = 57.29577951308232;
    // Four-bar weighted smoothing: sum holds p0 + 2p1 + 3p2 and sub the plain sum of those bars.
    // Each bar adds 4 * p[t], giving weights 4, 3, 2, 1 from newest to oldest over a divisor of
    // 10; subtracting sub then lowers every weight by one for the next bar. Reads p[0..2], so the
    // input needs at least three values.
    double sub = p[0], sum = p[0];
    sub = sub + p[1];
    sum = sum + 2.0 * p[1];
    sub = sub + p[2];
    sum = sum + 3.0 * p[2];
    // Zero at bar 3, where sub grows to four bars; afterwards the bar leaving the window is
    // subtracted one step late, once sub has taken the new bar.
    double trailing = 0.0;
    Vec smooth(len, 0.0);
    for (std::size_t t = 3; t < len; ++t) {
        sub = (sub + p[t]) - trailing;
        sum = sum + 4.0 * p[t];
        smooth[t] = sum * 0.1;
        trailing = p[t - 3];
        sum = sum - sub;
    }
    Vec det(len, 0.0), q1(len, 0.0), i1(len, 0.0), ji(len, 0.0), jq(len, 0.0);
    // Seven-bar form over a per-bar array: at() makes bars before 12 read as 0, and adj scales the
    // result by the previous bar's period.
    auto hilbert = [](const Vec& u, std::size_t t, double adj) {
        auto at = [&u](std::size_t s) { return s >= 12 ? u[s] : 0.0; };
        return (((0.0962 * at(t) - 0.0962 * at(t - 6)) - 0.5769 * at(t - 4)) + 0.5769 * at(t - 2)) * adj;
    };
    Vec sm(len, 0.0);
    double prev_i2 = 0.0, prev_q2 = 0.0, re = 0.0, im = 0.0, period = 0.0, prev_phase = 0.0;
    double mama_v = 0.0, fama_v = 0.0;
    for (std::size_t t = 12; t < len; ++t) {
        // period still holds the previous bar's value here; it is updated only at the end of the
        // loop.
        const double adj = 0.075 * period + 0.54;
        sm[t] = smooth[t];
        det[t] = hilbert(sm, t, adj);
        q1[t] = hilbert(det, t, adj);
        // The in-phase line is the detrender three bars back; before bar 15 that would read below
        // bar 12, so it is 0.
        i1[t] = t >= 15 ? det[t - 3] : 0.0;
        ji[t] = hilbert(i1, t, adj);
        jq[t] = hilbert(q1, t, adj);
        const double q2 = 0.8 * prev_q2 + 0.2 * (q1[t] + ji[t]);
        const double i2 = 0.8 * prev_i2 + 0.2 * (i1[t] - jq[t]);
        // re and im smooth the products of the current and previous smoothed phasor; on the first
        // bar the previous values are 0, so both stay 0 and c keeps the old period.
        re = 0.2 * (i2 * prev_i2 + q2 * prev_q2) + 0.8 * re;
        im = 0.2 * (i2 * prev_q2 - q2 * prev_i2) + 0.8 * im;
        const double q = period;
        double c = period;
        if (re != 0.0 && im != 0.0) c = 360.0 / (std::atan(im / re) * kDeg);
        // Limits c to [0.67q, 1.5q] around the previous period, then to [6, 50]. First bar: q = 0
        // and c = 0, neither relative limit moves it, the floor lifts it to 6 and the period
        // becomes 0.2 * 6 = 1.2.
        if (1.5 * q < c) c = 1.5 * q;
        if (0.67 * q > c) c = 0.67 * q;
        if (6.0 > c)
            c = 6.0;
        else if (c > 50.0)
            c = 50.0;
        // Phase is 0 when i1 is 0, so no division by zero occurs.
        const double phase = i1[t] != 0.0 ? std::atan(q1[t] / i1[t]) * kDeg : 0.0;
        // delta is floored at 1 and alpha = fast / delta is clamped to [slow, fast], the upper
        // clamp applied last; with delta = 1, alpha is fast.
        double delta = prev_phase - phase;
        if (1.0 > delta) delta = 1.0;
        double alpha = fast / delta;
        if (slow > alpha) alpha = slow;
        if (fast < alpha) alpha = fast;
        // Both lines start from 0 and run as exponential steps, FAMA with half of alpha; a NaN
        // price makes both NaN from then on.
        mama_v = mama_v * (1.0 - alpha) + p[t] * alpha;
        fama_v = fama_v * (1.0 - 0.5 * alpha) + (0.5 * alpha) * mama_v;
        // Bars before 32 stay NaN, so an input of 33 values publishes exactly one value.
        if (t >= 32) {
            out.mama[t] = mama_v;
            out.fama[t] = fama_v;
        }
        prev_phase = phase;
        prev_i2 = i2;
        prev_q2 = q2;
        // Blends the previous period q with the clamped candidate; the next bar's adj uses this
        // value.
        period = 0.8 * q + 0.2 * c;
    }
    return out;
}

// Bollinger bands as written; upper and lower are NaN where the middle band
// is NaN and before position n - 1.
BbandsLines ref_bbands(const Vec& v, std::size_t n, double up, double dn, MaType code) {
    const std::size_t len = v.size();
    BbandsLines out{Vec(len, kNaN), Vec(len, kNaN), Vec(len, kNaN)};
    // Code 0 keeps running sums of values and squares and takes the population variance inv *
    // sumsq - mean * mean.
    if (code == MaType::Sma) {
        double sumsq = 0.0, sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sumsq = v[i] * v[i] + sumsq;
            sum = v[i] + sum;
        }
        const double inv = 1.0 / static_cast<double>(n);
        // The first window is already summed, so updates start at i = n.
        for (std::size_t i = n - 1; i < len; ++i) {
            if (i >= n) {
                sumsq = sumsq + (v[i] * v[i] - v[i - n] * v[i - n]);
                sum = sum + (v[i] - v[i - n]);
            }
            const double mean = inv * sum;
            double var = inv * sumsq - mean * mean;
            // Rounding can make var slightly negative, and !(var > 0) also catches NaN; both
            // become 0 so sqrt stays defined. For n = 1, var is v*v - v*v = 0 exactly.
            if (!(var > 0.0)) var = 0.0;
            const double sd = std::sqrt(var);
            out.middle[i] = mean;
            out.upper[i] = up * sd + mean;
            out.lower[i] = mean - sd * dn;
        }
        return out;
    }
    // Other codes take the middle band from moving_average, dereferenced without a check, so
    // callers reach this only after it succeeded.
    out.middle = *moving_average(v, n, code);
    // Deviation at each position is taken around that position's middle value over the trailing n
    // inputs, lane-summed and divided by n; NaN middles are skipped and keep NaN bands. When n - 1
    // >= len the loop does not run and every band stays NaN.
    for (std::size_t i = n - 1; i < len; ++i) {
        const double u = out.middle[i];
        if (std::isnan(u)) continue;
        Vec sq(n);
        for (std::size_t j = 0; j < n; ++j) sq[j] = (v[i + 1 - n + j] - u) * (v[i + 1 - n + j] - u);
        const double sd = std::sqrt(ref_lane_sum(sq.data(), n) / static_cast<double>(n));
        out.upper[i] = up * sd + u;
        out.lower[i] = u - sd * dn;
    }
    return out;
}

// Swings around 0, so that the exponential step's product is as large as
// the average itself and a fused step differs from a plain one.
Vec centred(std::size_t len) {
    Vec v(len);
    for (std::size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i);
        v[i] = 1000.0 * std::sin(0.13 * t) + 7.0 * std::sin(0.61 * t + 0.3) + 0.3;
    }
    return v;
}

TEST(KernelTranscriptions, SimpleAndExponentialAverages) {
    // Offsets 1000 and 2000 lie past the 200 values and leave no NaN; 2000 also switches to the
    // zero-centred series. Index 2 falls inside the first window for n >= 3, index 57 after it.
    for (std::size_t nan_at : {std::size_t{1000}, std::size_t{2}, std::size_t{57}, std::size_t{2000}}) {
        Vec v = nan_at == 2000 ? centred(200) : series(200, 0.4);
        if (nan_at < v.size()) v[nan_at] = kNaN;
        for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 9u, 16u, 33u}) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(same_vec(*sma(v, n), ref_sma(v, n)));
            // For n = 3, k = 0.5.
            const double k = 2.0 / (static_cast<double>(n) + 1.0);
            EXPECT_TRUE(same_vec(*ema(v, n, k), ref_ema(v, n, k)));
            // The dispatcher must derive the same k from n.
            EXPECT_TRUE(same_vec(*moving_average(v, n, MaType::Ema), ref_ema(v, n, k)));
        }
    }
}

TEST(KernelTranscriptions, MamaLinesBitForBit) {
    struct Case {
        std::size_t len;
        double fast, slow;
        std::size_t nan_at;
    };
    // Length 33 is the shortest input that publishes a value; a NaN at 70 lands after the warm-up,
    // a NaN at 5 inside the smoothing's start.
    const Case cases[] = {
        {33, 0.5, 0.05, 1000}, {400, 0.5, 0.05, 1000}, {400, 0.9, 0.1, 1000},
        {400, 1.0, 0.01, 1000}, {120, 0.5, 0.05, 70},  {120, 0.5, 0.05, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        Vec v = series(c.len, 1.3);
        if (c.nan_at < v.size()) v[c.nan_at] = kNaN;
        const MamaLines want = ref_mama(v, c.fast, c.slow);
        const MamaLines got = *mama(v, c.fast, c.slow);
        EXPECT_TRUE(same_vec(got.mama, want.mama));
        EXPECT_TRUE(same_vec(got.fama, want.fama));
    }
    // A step series drives the period through its clamps.
    Vec step(300);
    // (i / 9) % 2 switches between a flat 10 and a rising level every nine bars.
    for (std::size_t i = 0; i < step.size(); ++i) step[i] = (i / 9) % 2 == 0 ? 10.0 : 30.0 + 0.1 * i;
    const MamaLines got = *mama(step, 0.5, 0.05);
    const MamaLines want = ref_mama(step, 0.5, 0.05);
    EXPECT_TRUE(same_vec(got.mama, want.mama));
    EXPECT_TRUE(same_vec(got.fama, want.fama));
}

TEST(KernelTranscriptions, BollingerBandsEveryCode) {
    Vec v = series(260, 2.1);
    Vec with_nan = v;
    with_nan[150] = kNaN;
    for (const Vec* input : {&v, &with_nan}) {
        // Codes 0 to 8 with periods up to 21; with_nan adds one NaN at 150 to check NaN bands.
        for (std::uint32_t code = 0; code <= 8; ++code) {
            for (std::size_t n : {1u, 2u, 5u, 8u, 21u}) {
                SCOPED_TRACE(::testing::Message() << "code " << code << " n " << n);
                const auto type = static_cast<MaType>(code);
                auto got = bbands(*input, n, 2.0, 1.5, type);
                auto mid = moving_average(*input, n, type);
                // Code 0 skips this branch; for other codes a period the middle average rejects
                // must give bbands that same error.
                if (code != 0 && !mid.ok()) {
                    ASSERT_FALSE(got.ok());
                    EXPECT_EQ(got.error(), mid.error());
                    continue;
                }
                ASSERT_TRUE(got.ok());
                const BbandsLines want = ref_bbands(*input, n, 2.0, 1.5, type);
                EXPECT_TRUE(same_vec(got->upper, want.upper));
                EXPECT_TRUE(same_vec(got->middle, want.middle));
                EXPECT_TRUE(same_vec(got->lower, want.lower));
            }
        }
    }
}

}  // namespace
}  // namespace trelvan
