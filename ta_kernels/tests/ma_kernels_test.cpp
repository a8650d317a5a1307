/*
 * Checks the moving-average kernels and Bollinger bands through their results: rejected periods
 * and limits with their exact error texts, the needed-length and warm-up rules, worked values, NaN
 * propagation, and bit-for-bit agreement with plain-array transcriptions of each algorithm.
 * Kernels of the (series, period) shape are called through the Kernel pointer, with ema and t3
 * wrapped to fix their extra argument, so the kLimits table drives the same error and warm-up
 * checks for each. A few tests step kernel state objects directly, and the streaming Bollinger
 * class is compared with the whole-series kernel on every prefix. A nested namespace holds
 * whole-series transcription checks for the simple, exponential, MAMA and Bollinger kernels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ta_kernels/src/overlap/bbands.hpp"
#include "ta_kernels/src/overlap/dema.hpp"
#include "ta_kernels/src/overlap/ema.hpp"
#include "ta_kernels/src/overlap/kama.hpp"
#include "ta_kernels/src/overlap/mama.hpp"
#include "ta_kernels/src/overlap/moving_average.hpp"
#include "ta_kernels/src/overlap/simd.hpp"
#include "ta_kernels/src/overlap/sma.hpp"
#include "ta_kernels/src/overlap/t3.hpp"
#include "ta_kernels/src/overlap/tema.hpp"
#include "ta_kernels/src/overlap/trima.hpp"
#include "ta_kernels/src/overlap/wma.hpp"
#include "ta_kernels/src/ta_error.hpp"

namespace trelvan {
namespace {

// Fills NaN prefixes; same() below lets NaN match NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used both as a period and as the saturated needed count.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

using Vec = std::vector<double>;
using Kernel = TaResult<Vec> (*)(std::span<const double>, std::uint64_t);

// Adapts ema to the Kernel signature with k = 2 / (n + 1); n = 4 gives 0.4.
TaResult<Vec> ema_k(std::span<const double> v, std::uint64_t n) {
    return ema(v, n, 2.0 / (static_cast<double>(n) + 1.0));
}
// Adapts t3 with volume factor 0.7.
TaResult<Vec> t3_k(std::span<const double> v, std::uint64_t n) { return t3(v, n, 0.7); }

// Positive test series: a sine around 10 plus a small drift.
Vec ramp(std::size_t len) {
    Vec v(len);
    for (std::size_t i = 0; i < len; ++i) v[i] = 10.0 + std::sin(0.3 * static_cast<double>(i)) + 0.01 * i;
    return v;
}

// One row per kernel: the largest rejected period and the error texts it must carry, plus a valid
// period and the first index at which that period yields a value.
struct LimitCase {
    const char* name;
    Kernel kernel;
    std::uint64_t bad_period;
    const char* value_text;
    const char* reason;
    std::uint64_t n;            // a valid period
    std::uint64_t first_valid;  // first valid index for that period
};

// first_valid follows each warm-up for n = 4: n - 1 = 3 for the one-stage averages, 2(n - 1) = 6
// for DEMA, 3(n - 1) = 9 for TEMA, n = 4 for KAMA and 6(n - 1) = 18 for T3.
const LimitCase kLimits[] = {
    {"sma", sma, 0, "0", "must be >= 1", 4, 3},
    {"ema", ema_k, 0, "0", "must be >= 1", 4, 3},
    {"wma", wma, 0, "0", "must be >= 1", 4, 3},
    {"dema", dema, 1, "1", "must be >= 2 for DEMA", 4, 6},
    {"tema", tema, 1, "1", "must be >= 2 for TEMA", 4, 9},
    {"trima", trima, 0, "0", "must be >= 1", 4, 3},
    {"kama", kama, 1, "1", "must be >= 2", 4, 4},
    {"t3", t3_k, 1, "1", "must be >= 2 for T3", 4, 18},
};

TEST(MovingAverageKernels, RejectedPeriodsCarryTheirTexts) {
    const Vec v = ramp(50);
    for (const auto& c : kLimits) {
        SCOPED_TRACE(c.name);
        auto r = c.kernel(v, c.bad_period);
        ASSERT_FALSE(r.ok());
        const TaError& e = r.error();
        EXPECT_TRUE(e.is_invalid_parameter());
        // value is the period printed as text, name the parameter, reason the rule it broke.
        EXPECT_EQ(e.value, c.value_text);
        EXPECT_STREQ(e.name, "timeperiod");
        EXPECT_STREQ(e.reason, c.reason);
    }
    // Period 0 of the two-stage kernels names the value 0.
    auto r = dema(v, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().value, "0");
    // to_string joins the parts as invalid parameter, name = value, then the reason after a colon.
    EXPECT_EQ(r.error().to_string(), "invalid parameter timeperiod = 0: must be >= 2 for DEMA");
}

TEST(MovingAverageKernels, WarmUpAndNeededLengthFollowTheFirstValidIndex) {
    for (const auto& c : kLimits) {
        SCOPED_TRACE(c.name);
        // One value short of the first valid index + 1: the needed count is reported.
        const Vec short_input = ramp(c.first_valid);
        // first_valid values is one short, so the error must be insufficient_data(first_valid + 1,
        // first_valid); for sma with n = 4 that is (4, 3).
        auto bad = c.kernel(short_input, c.n);
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error(), TaError::insufficient_data(c.first_valid + 1, c.first_valid));
        // Exactly long enough: NaN prefix then one value.
        const Vec v = ramp(c.first_valid + 1);
        auto ok = c.kernel(v, c.n);
        ASSERT_TRUE(ok.ok());
        ASSERT_EQ(ok->size(), v.size());
        // Every slot before first_valid is NaN and only the last one holds a value.
        for (std::uint64_t i = 0; i < c.first_valid; ++i) EXPECT_TRUE(std::isnan((*ok)[i])) << i;
        EXPECT_FALSE(std::isnan((*ok)[c.first_valid]));
    }
    // The period check comes before the length check.
    auto r = kama(Vec{}, 1);
    // Empty input with an invalid period reports the period, not the length.
    EXPECT_TRUE(r.error().is_invalid_parameter());
    // An empty input with a valid period reports (n, 0).
    EXPECT_EQ(sma(Vec{}, 3).error(), TaError::insufficient_data(3, 0));
    EXPECT_EQ(TaError::insufficient_data(3, 0).to_string(), "insufficient data: need 3 values, got 0");
}

TEST(MovingAverageKernels, HugePeriodsDoNotWrapTheLengthChecks) {
    const Vec v = ramp(40);
    const std::uint64_t huge = (std::uint64_t{1} << 63) + 1;  // 2(n-1) would wrap to 0
    for (Kernel k : {Kernel(dema), Kernel(tema), Kernel(t3_k), Kernel(kama), Kernel(sma), Kernel(wma),
                     Kernel(trima), Kernel(ema_k)}) {
        // Each kernel must report insufficient data for the 40 values given rather than a wrapped
        // needed count.
        auto r = k(v, huge);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is_insufficient_data());
        EXPECT_EQ(r.error().got, 40u);
    }
    // needed saturates at kMax: for DEMA 2(n - 1) overflows, for KAMA n + 1 does, and for T3 6(n -
    // 1) with n = kMax / 3 does.
    EXPECT_EQ(dema(v, huge).error().needed, kMax);
    EXPECT_EQ(kama(v, kMax).error().needed, kMax);
    EXPECT_EQ(t3_k(v, kMax / 3).error().needed, kMax);
}

TEST(LaneSum, GroupsFourLanesBeforeTheRemainder) {
    // In plain order 1e16 + 1 loses the 1 but the later 1 survives; the lanes
    // pair (1e16 + 1) with (-1e16 + 1) and lose both.
    const Vec v = {1e16, 1.0, -1e16, 1.0, 3.0};
    double plain = 0.0;
    for (double x : v) plain += x;
    EXPECT_EQ(plain, 4.0);
    // Five values: the lanes give 0 and the remainder 3 is added last, giving 3 where plain order
    // gives 4.
    EXPECT_EQ(lane_sum(v.data(), 5), 3.0);
    // With four values there is no remainder, so the result is the lane total 0.
    EXPECT_EQ(lane_sum(v.data(), 4), 0.0);
    // The simple average's first window uses it.
    EXPECT_EQ((*sma(v, 4))[3], 0.0);
    EXPECT_EQ((*sma(v, 5))[4], 3.0 / 5.0);
}

TEST(MovingAverageKernels, SimpleAverageRunningSum) {
    const Vec v = {1.0, 2.0, 3.0, 4.0, 5.0};
    // Period 1 returns the input unchanged.
    auto r = sma(v, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, v);
    auto r3 = *sma(v, 3);
    EXPECT_TRUE(std::isnan(r3[0]) && std::isnan(r3[1]));
    // Means of (1, 2, 3), (2, 3, 4) and (3, 4, 5).
    EXPECT_EQ(r3[2], 2.0);
    EXPECT_EQ(r3[3], 3.0);
    EXPECT_EQ(r3[4], 4.0);
}

TEST(MovingAverageKernels, WeightedAverageMatchesClosedFormWeights) {
    const Vec v = {3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0, 5.0, 3.0};
    for (std::uint64_t n : {1u, 2u, 3u, 5u, 10u}) {
        auto out = *wma(v, n);
        // Weights 1..n from oldest to newest over n(n + 1) / 2; for n = 3 at i = 2: (1*3 + 2*1 +
        // 3*4) / 6 = 17 / 6. DOUBLE_EQ allows a few ulps since this direct sum is not the kernel's
        // running update.
        const double d = static_cast<double>(n * (n + 1) / 2);
        for (std::uint64_t i = n - 1; i < v.size(); ++i) {
            double w = 0.0;
            for (std::uint64_t j = 0; j < n; ++j) w += static_cast<double>(j + 1) * v[i + 1 - n + j];
            EXPECT_DOUBLE_EQ(out[i], w / d) << "n=" << n << " i=" << i;
        }
    }
}

TEST(MovingAverageKernels, TriangularAverageMatchesClosedFormWeights) {
    // Triangular weights: n = 4 -> 1 2 2 1 (passes 3 and 2); n = 5 -> 1 2 3 2 1;
    // n = 2 -> 1 1 (passes 2 and 1); n = 3 -> 1 2 1 (passes 2 and 2).
    const Vec v = {3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0, 5.0, 3.0, 5.0, 8.0};
    const std::vector<std::vector<double>> weights = {{1, 1}, {1, 2, 1}, {1, 2, 2, 1}, {1, 2, 3, 2, 1},
                                                      {1, 2, 3, 3, 2, 1}};
    for (const auto& w : weights) {
        const std::uint64_t n = w.size();
        double total = 0.0;
        for (double x : w) total += x;
        auto out = *trima(v, n);
        for (std::uint64_t i = 0; i + 1 < n; ++i) EXPECT_TRUE(std::isnan(out[i]));
        for (std::uint64_t i = n - 1; i < v.size(); ++i) {
            double s = 0.0;
            for (std::uint64_t j = 0; j < n; ++j) s += w[j] * v[i + 1 - n + j];
            // A tolerance is used because this direct weighted sum adds in a different order from
            // the two box passes.
            EXPECT_NEAR(out[i], s / total, 1e-12) << "n=" << n << " i=" << i;
        }
    }
    // Pass lengths: for even n, n / 2 + 1 then n / 2; for odd n, (n + 1) / 2 twice. Box averages
    // of 3 and 2 compose to weights 1 2 2 1 over 6 = 3 * 2.
    EXPECT_EQ(trima_first_pass(2), 2u);
    EXPECT_EQ(trima_second_pass(2), 1u);
    EXPECT_EQ(trima_first_pass(4), 3u);
    EXPECT_EQ(trima_second_pass(4), 2u);
    EXPECT_EQ(trima_first_pass(5), 3u);
    EXPECT_EQ(trima_second_pass(5), 3u);
    // Period 1 copies the input, also an empty one.
    EXPECT_EQ(*trima(v, 1), v);
    // An empty input is accepted at period 1 and gives an empty output.
    EXPECT_TRUE(trima(Vec{}, 1)->empty());
}

TEST(MovingAverageKernels, ExponentialStepsAreFused) {
    const Vec v = {1.0, 2.0, 3.0, 10.0, 0.1, 7.3};
    const double k = 2.0 / 4.0;
    auto out = *ema(v, 3, k);
    // Three values form no full lane group, so the seed is the plain sum 6 / 3 = 2; the next step
    // is fma(0.5, 10 - 2, 2) = 6.
    double e = lane_sum(v.data(), 3) / 3.0;
    EXPECT_EQ(out[2], e);
    for (std::size_t i = 3; i < v.size(); ++i) {
        // One rounding per bar, which EXPECT_EQ checks exactly.
        e = std::fma(k, v[i] - e, e);
        EXPECT_EQ(out[i], e);
    }
}

TEST(MovingAverageKernels, DoubleAverageSeedsTheSecondStageFromTheFirst) {
    // n = 2, 3 values: NaN, NaN, one value; e1 seed = (v0 + v1) / 2 at index 1,
    // at index 2 e1 steps and e2 = (seed + e1) / 2.
    const Vec v = {2.0, 4.0, 9.0};
    auto out = *dema(v, 2);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
    const double k = 2.0 / 3.0;
    const double seed = 3.0;
    const double e1 = std::fma(k, 9.0 - seed, seed);
    const double e2 = (seed + e1) / 2.0;
    // DEMA is formed as (e1 + e1) - e2; here e1 is about 7, e2 about 5 and the result about 9.
    EXPECT_EQ(out[2], (e1 + e1) - e2);
}

TEST(MovingAverageKernels, T3OfAConstantIsTheConstant) {
    const Vec v(40, 5.25);
    auto out = *t3(v, 3, 0.7);
    // For n = 3 the first T3 value is at 6(n - 1) = 12.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(std::isnan(out[i]));
    // A tolerance allows for rounding through six stages and their combination.
    for (std::size_t i = 12; i < v.size(); ++i) EXPECT_NEAR(out[i], 5.25, 1e-12);
    // n = 2 first value at index 6, needs 7 values.
    EXPECT_EQ(t3(Vec(6, 1.0), 2, 0.7).error(), TaError::insufficient_data(7, 6));
    EXPECT_FALSE(std::isnan((*t3(Vec(7, 1.0), 2, 0.7))[6]));
}

TEST(MovingAverageKernels, KamaFloorOnConstantInputAndNaNNoise) {
    const Vec flat(10, 4.0);
    // Flat input: noise is 0, so the floor constant is used, and with every difference 0 the
    // average stays 4 from index n = 3 on.
    auto out = *kama(flat, 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(out[i]));
    for (int i = 3; i < 10; ++i) EXPECT_EQ(out[i], 4.0);
    // The first value sits at index n, so period 10 needs 11 values.
    EXPECT_EQ(kama(flat, 10).error(), TaError::insufficient_data(11, 10));

    // Step input: the first value uses the floor when the noise is 0.
    const Vec step = {1.0, 1.0, 1.0, 3.0};
    auto s = *kama(step, 2);
    // noise over j = 1..2 is 0 -> floor; out[2] = (1 - 1) * sc + 1 = 1.
    EXPECT_EQ(s[2], 1.0);
    // noise = 0 + (|3 - 1| - |1 - 1|) = 2; ratio |3 - 1| / 2 = 1.
    const double t = 1.0 * kKamaSpan + kKamaSlow;
    EXPECT_EQ(s[3], 1.0 + (3.0 - 1.0) * (t * t));
    // Pins the floor constant used when the noise is not positive.
    EXPECT_EQ(kKamaFloor, 0.004162330905306971);

    // A NaN poisons the noise: from then on the floor is used, and the average
    // turns NaN only once the NaN enters the recursion.
    Vec with_nan = ramp(20);
    with_nan[1] = kNaN;
    auto w = *kama(with_nan, 4);
    // Index 4 steps from v[3] toward v[4], neither of them NaN.
    EXPECT_FALSE(std::isnan(w[4]));
    // NaN noise fails the positive test, so the floor is the smoothing constant here.
    EXPECT_EQ(w[5], w[4] + (with_nan[5] - w[4]) * kKamaFloor);
}

TEST(MovingAverageKernels, NaNPropagation) {
    Vec v = ramp(30);
    v[10] = kNaN;
    // The running sum keeps the NaN from index 10, so every later value is NaN even after it
    // leaves the three-value window.
    auto s = *sma(v, 3);
    EXPECT_FALSE(std::isnan(s[9]));
    for (std::size_t i = 10; i < v.size(); ++i) EXPECT_TRUE(std::isnan(s[i]));
    // DEMA likewise turns NaN from index 10 on.
    auto e = *dema(v, 3);
    EXPECT_FALSE(std::isnan(e[9]));
    for (std::size_t i = 10; i < v.size(); ++i) EXPECT_TRUE(std::isnan(e[i]));
}

// Bitwise equality that treats NaN as equal to NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Bool form of the element check used by the transcription comparisons below.
bool same_vec(const Vec& a, const Vec& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// Direct array transcriptions of the kernel algorithms, stage by stage, to
// check the running states against.
Vec ref_cascade(const Vec& v, std::uint64_t n, int stages, double k) {
    const std::size_t len = v.size();
    std::vector<Vec> st(stages, Vec(len, kNaN));
    // Stage 0: lane-summed mean of the first n inputs at n - 1, then fused exponential steps.
    double seed = lane_sum(v.data(), n) / static_cast<double>(n);
    st[0][n - 1] = seed;
    for (std::size_t i = n; i < len; ++i) st[0][i] = std::fma(k, v[i] - st[0][i - 1], st[0][i - 1]);
    for (int s = 1; s < stages; ++s) {
        // Stage s is seeded at (s + 1)(n - 1) with the sequential mean of stage s - 1's n values
        // from s(n - 1) on; for n = 4, stage 1 averages stage 0 at 3..6 and starts at 6.
        const std::size_t from = s * (n - 1), at = (s + 1) * (n - 1);
        // Too short for this stage: it and later stages stay NaN, and so does every output, since
        // first >= at.
        if (at >= len) break;
        double acc = st[s - 1][from];
        for (std::size_t i = from + 1; i <= at; ++i) acc = acc + st[s - 1][i];
        st[s][at] = acc / static_cast<double>(n);
        for (std::size_t i = at + 1; i < len; ++i) st[s][i] = std::fma(k, st[s - 1][i] - st[s][i - 1], st[s][i - 1]);
    }
    Vec out(len, kNaN);
    // First output is stages * (n - 1): 6, 9 and 18 for n = 4.
    const std::size_t first = stages * (n - 1);
    for (std::size_t i = first; i < len; ++i) {
        // The grouping of each combination sets the rounding the bitwise test compares: 2e1 - e2,
        // 3e1 - 3e2 + e3, and for six stages the 0.7-factor coefficients on stages 3 to 6.
        if (stages == 2) out[i] = (st[0][i] + st[0][i]) - st[1][i];
        if (stages == 3) out[i] = (3.0 * st[0][i] - 3.0 * st[1][i]) + st[2][i];
        if (stages == 6) {
            const double vf = 0.7, v2 = vf * vf, v3 = vf * v2;
            const double c2 = 3.0 * v2 + 3.0 * v3, c3 = ((-6.0 * v2) - 3.0 * vf) - 3.0 * v3,
                         c4 = ((1.0 + 3.0 * vf) + v3) + 3.0 * v2;
            out[i] = ((c3 * st[3][i]) + (c2 * st[4][i] - v3 * st[5][i])) + c4 * st[2][i];
        }
    }
    return out;
}

Vec ref_trima(const Vec& v, std::uint64_t n) {
    const std::size_t len = v.size();
    // m1 and m2 are the two pass lengths checked above: n = 4 gives 3 and 2, n = 5 gives 3 and 3.
    const std::uint64_t m1 = n % 2 ? (n + 1) / 2 : n / 2 + 1, m2 = n % 2 ? (n + 1) / 2 : n / 2;
    Vec q(len, kNaN), out(len, kNaN);
    double sum = 0.0;
    for (std::size_t i = 0; i < m1; ++i) sum = sum + v[i];
    // q is the running box average of length m1, defined from m1 - 1.
    q[m1 - 1] = sum / m1;
    for (std::size_t i = m1; i < len; ++i) {
        sum = sum + (v[i] - v[i - m1]);
        q[i] = sum / m1;
    }
    double s = 0.0;
    // The second box average starts with the m2 values of q from m1 - 1 to n - 1, so the first
    // output lands at n - 1; these sums are sequential, not lane sums.
    for (std::size_t i = m1 - 1; i <= n - 1; ++i) s = s + q[i];
    out[n - 1] = s / m2;
    for (std::size_t i = n; i < len; ++i) {
        s = s + (q[i] - q[i - m2]);
        out[i] = s / m2;
    }
    return out;
}

Vec ref_kama(const Vec& v, std::uint64_t n) {
    const std::size_t len = v.size();
    Vec out(len, kNaN);
    double noise = 0.0;
    // Noise is the sum of the first n absolute one-bar changes, so at least n + 1 values are read.
    for (std::size_t j = 1; j <= n; ++j) noise = noise + std::fabs(v[j] - v[j - 1]);
    auto sc = [&](std::size_t i) {
        // Squared, scaled ratio of the n-bar change to the noise; noise that is 0 or NaN fails the
        // test and the floor is returned.
        if (noise > 0.0) {
            const double t = (std::fabs(v[i] - v[i - n]) / noise) * 0.6021505376344085 + 0.06451612903225806;
            return t * t;
        }
        return 0.004162330905306971;
    };
    const double p = v[n - 1];
    // First value at index n, stepping from the previous input v[n - 1].
    double k = (v[n] - p) * sc(n) + p;
    out[n] = k;
    for (std::size_t i = n + 1; i < len; ++i) {
        // Noise slides before sc(i) is used: add the newest change, drop the one n bars back.
        noise = noise + (std::fabs(v[i] - v[i - 1]) - std::fabs(v[i - n] - v[i - n - 1]));
        k = k + (v[i] - k) * sc(i);
        out[i] = k;
    }
    return out;
}

Vec ref_wma(const Vec& v, std::uint64_t n) {
    const std::size_t len = v.size();
    Vec out(len, kNaN);
    double w = 0.0, t = 0.0;
    const double nd = static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        // w is the weighted sum with weights 1..n and t the plain sum of the same window.
        w = (i + 1.0) * v[i] + w;
        t = t + v[i];
    }
    // Divisor n(n + 1) / 2, computed in doubles.
    const double d = ((1.0 + nd) * nd) * 0.5;
    out[n - 1] = w / d;
    for (std::size_t i = n; i < len; ++i) {
        const double x = v[i];
        // Adding n * x and subtracting the old plain sum lowers every weight by one; for n = 2
        // over a, b then c: (a + 2b) + 2c - (a + b) = b + 2c. t moves to the new window only
        // afterwards.
        w = (w + x * nd) - t;
        out[i] = w / d;
        t = (x + t) - v[i - n];
    }
    return out;
}

TEST(MovingAverageKernels, RunningStatesMatchDirectTranscriptions) {
    Vec v(300);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 50.0 + 7.0 * std::sin(0.11 * i) + std::cos(1.7 * i) / 3.0;
    // Periods up to 30 over 300 values keep T3's 6(n - 1) = 174 warm-up inside the series.
    for (std::uint64_t n : {2u, 3u, 4u, 5u, 8u, 13u, 30u}) {
        SCOPED_TRACE(n);
        const double k = 2.0 / (1.0 + static_cast<double>(n));
        EXPECT_TRUE(same_vec(*dema(v, n), ref_cascade(v, n, 2, k)));
        EXPECT_TRUE(same_vec(*tema(v, n), ref_cascade(v, n, 3, k)));
        EXPECT_TRUE(same_vec(*t3(v, n, 0.7), ref_cascade(v, n, 6, k)));
        EXPECT_TRUE(same_vec(*trima(v, n), ref_trima(v, n)));
        EXPECT_TRUE(same_vec(*kama(v, n), ref_kama(v, n)));
        EXPECT_TRUE(same_vec(*wma(v, n), ref_wma(v, n)));
    }
}

TEST(MamaKernel, LengthAndLimitChecks) {
    const Vec v32 = ramp(32);
    // MAMA publishes from bar 32, so it needs 33 values.
    EXPECT_EQ(mama(v32, 0.5, 0.05).error(), TaError::insufficient_data(33, 32));
    // The length check comes first, even with bad limits.
    EXPECT_TRUE(mama(v32, 5.0, 0.05).error().is_insufficient_data());

    const Vec v = ramp(33);
    struct Bad {
        double fast, slow;
        const char* name;
        const char* value;
        const char* reason;
    };
    // fastlimit must be in (0, 1] and slowlimit in (0, fastlimit); value texts use fixed notation,
    // so -1e-7 prints as -0.0000001.
    const Bad bad[] = {
        {0.0, 0.05, "fastlimit", "0", "must be in (0, 1]"},
        {-0.25, 0.05, "fastlimit", "-0.25", "must be in (0, 1]"},
        {2.0, 0.05, "fastlimit", "2", "must be in (0, 1]"},
        {1.0000001, 0.05, "fastlimit", "1.0000001", "must be in (0, 1]"},
        {0.5, 0.5, "slowlimit", "0.5", "must be in (0, fastlimit)"},
        {0.5, 0.0, "slowlimit", "0", "must be in (0, fastlimit)"},
        {0.5, -1e-7, "slowlimit", "-0.0000001", "must be in (0, fastlimit)"},
        {0.5, 0.7, "slowlimit", "0.7", "must be in (0, fastlimit)"},
    };
    for (const auto& b : bad) {
        auto r = mama(v, b.fast, b.slow);
        ASSERT_FALSE(r.ok());
        EXPECT_STREQ(r.error().name, b.name);
        EXPECT_EQ(r.error().value, b.value);
        EXPECT_STREQ(r.error().reason, b.reason);
    }
    EXPECT_TRUE(mama(v, 1.0, 0.05).ok());
    // NaN limits pass both checks.
    EXPECT_TRUE(mama(v, kNaN, 0.05).ok());
    EXPECT_TRUE(mama(v, 0.5, kNaN).ok());
    // Fixed notation with no exponent and no digits beyond those the value needs.
    EXPECT_EQ(shortest_fixed_text(1e20), "100000000000000000000");
    EXPECT_EQ(shortest_fixed_text(0.1), "0.1");
}

TEST(MamaKernel, WarmUpAndFirstPeriod) {
    const Vec v = ramp(33);
    auto lines = *mama(v, 0.5, 0.05);
    ASSERT_EQ(lines.mama.size(), 33u);
    ASSERT_EQ(lines.fama.size(), 33u);
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(std::isnan(lines.mama[i]) && std::isnan(lines.fama[i]));
    EXPECT_FALSE(std::isnan(lines.mama[32]));
    EXPECT_FALSE(std::isnan(lines.fama[32]));

    // After bar 12 the period is 0.8 * 0 + 0.2 * 6.0.
    MamaKernelState st(0.5, 0.05);
    auto src = [&v](std::uint64_t j) { return v[j]; };
    // Bars are fed in order 0..12; src reads the input by bar index.
    for (std::uint64_t t = 0; t <= 12; ++t) st.step(t, src);
    // Rounding of 0.2 * 6.0 leaves the last digit.
    EXPECT_EQ(st.period, 1.2000000000000002);
    // On that first bar delta is floored at 1, so alpha = fastlimit: both
    // lines start from 0.
    EXPECT_EQ(st.mama_value, 0.0 * 0.5 + v[12] * 0.5);
    EXPECT_EQ(st.fama_value, 0.0 * (1.0 - 0.25) + 0.25 * st.mama_value);

    // Through the dispatch the MAMA line is returned and the period ignored.
    auto via = *moving_average(v, 0, MaType::Mama);
    EXPECT_EQ(via[32], lines.mama[32]);

    // A NaN price at bar 20 makes every published value NaN.
    Vec nan_in = ramp(40);
    nan_in[20] = kNaN;
    auto n = *mama(nan_in, 0.5, 0.05);
    // The NaN at bar 20 enters both lines before bar 32, so no bar is published as a number.
    for (std::size_t i = 0; i < 40; ++i) EXPECT_TRUE(std::isnan(n.mama[i]));
}

TEST(MamaKernel, HilbertStageEqualsItsSevenBarForm) {
    // Three slots per parity stand for the input six bars back.
    MamaHilbertStage stage;
    std::vector<double> u(12, 0.0);  // bars before 12 count as 0
    std::uint32_t slot = 0;
    for (std::uint64_t t = 12; t < 80; ++t) {
        // u mirrors the stage's input by bar, with twelve zeros in front.
        u.push_back(std::sin(0.4 * static_cast<double>(t)) * 3.0 + 0.1 * t);
        const bool odd = t % 2 == 1;
        // adj varies by bar to show each result is scaled by its own bar's value.
        const double adj = 0.54 + 0.01 * static_cast<double>(t % 7);
        const double got = stage.transform(u[t], adj, odd, slot);
        // The slot moves on after each even bar, cycling 0, 1, 2; an odd bar uses the slot the
        // next even bar will use.
        if (!odd) slot = slot == 2 ? 0 : slot + 1;
        const double want = (((0.0962 * u[t] - 0.0962 * u[t - 6]) - 0.5769 * u[t - 4]) + 0.5769 * u[t - 2]) * adj;
        EXPECT_EQ(got, want) << t;
    }
}

TEST(KernelResult, ValueOfAnErrorThrows) {
    auto r = sma(Vec{1.0}, 0);
    EXPECT_FALSE(r.ok());
    try {
        (void)r.value();
        FAIL() << "no exception";
    } catch (const TaException& e) {
        // The exception text is the error's to_string, and the exception carries the error itself.
        EXPECT_STREQ(e.what(), "invalid parameter timeperiod = 0: must be >= 1");
        EXPECT_EQ(e.error, r.error());
    }
    // length_mismatch names the open series as the reference length.
    EXPECT_EQ(TaError::length_mismatch(10, 9).to_string(), "length mismatch: open has 10 values, another series 9");
    auto ok = sma(Vec{1.0}, 1);
    // Asking a success for its error throws std::logic_error.
    EXPECT_THROW((void)ok.error(), std::logic_error);
}

TEST(MovingAverageDispatch, PassesKernelResultsAndErrorsThrough) {
    const Vec v = ramp(60);
    EXPECT_TRUE(same_vec(*moving_average(v, 5, MaType::Sma), *sma(v, 5)));
    EXPECT_TRUE(same_vec(*moving_average(v, 5, MaType::Wma), *wma(v, 5)));
    EXPECT_TRUE(same_vec(*moving_average(v, 5, MaType::T3), *t3(v, 5, 0.7)));
    EXPECT_TRUE(same_vec(*moving_average(v, 5, MaType::Ema), *ema(v, 5, 2.0 / 6.0)));
    EXPECT_TRUE(same_vec(*moving_average(v, 5, MaType::Kama), *kama(v, 5)));
    // Code 12 gives the simple average.
    EXPECT_TRUE(same_vec(*moving_average(v, 5, static_cast<MaType>(12)), *sma(v, 5)));
    EXPECT_EQ(moving_average(v, 1, MaType::Dema).error().reason, std::string("must be >= 2 for DEMA"));
    // MAMA ignores the period but still needs 33 values.
    EXPECT_EQ(moving_average(ramp(20), 5, MaType::Mama).error(), TaError::insufficient_data(33, 20));
}

TEST(BollingerKernel, WorkedExamples) {
    // Code 0 over 1..5 with n = 5: mean 3, population variance 2.
    const Vec v = {1.0, 2.0, 3.0, 4.0, 5.0};
    auto b = *bbands(v, 5, 2.0, 1.0, MaType::Sma);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(b.upper[i]) && std::isnan(b.middle[i]));
    EXPECT_EQ(b.middle[4], 3.0);
    EXPECT_NEAR(b.upper[4], 3.0 + 2.0 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(b.lower[4], 3.0 - std::sqrt(2.0), 1e-12);
    // Period 3 over two values: needed 3, got 2.
    EXPECT_EQ(bbands(Vec{1.0, 2.0}, 3, 2.0, 2.0, MaType::Sma).error(), TaError::insufficient_data(3, 2));

    // n = 1, code 0: the first position has variance exactly 0.
    auto one = *bbands(v, 1, 2.0, 2.0, MaType::Sma);
    EXPECT_EQ(one.upper[0], 1.0);
    EXPECT_EQ(one.middle[0], 1.0);
    EXPECT_EQ(one.lower[0], 1.0);

    // Period 0 is rejected for every code.
    for (std::uint32_t code = 0; code <= 8; ++code) {
        auto r = bbands(v, 0, 2.0, 2.0, static_cast<MaType>(code));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), TaError::invalid_parameter("0", "timeperiod", "must be >= 1"));
    }
}

TEST(BollingerKernel, DemaWarmUpGivesNaNBandsWhereTheMiddleIsNaN) {
    const Vec v = ramp(12);
    // DEMA with n = 5 first yields at 2(n - 1) = 8, and the bands stay NaN up to there.
    auto b = *bbands(v, 5, 2.0, 2.0, MaType::Dema);
    auto mid = *dema(v, 5);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(std::isnan(b.upper[i])) << i;
        EXPECT_TRUE(std::isnan(b.middle[i])) << i;
        EXPECT_TRUE(std::isnan(b.lower[i])) << i;
    }
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(b.middle[i], mid[i]);
        const double u = mid[i];
        // For n = 5 the squares go through four lanes folded pairwise, then the fifth is added,
        // the order of the lane sum.
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        const double* w = &v[i - 4];
        auto sq = [u](double x) { return (x - u) * (x - u); };
        s0 += sq(w[0]);
        s1 += sq(w[1]);
        s2 += sq(w[2]);
        s3 += sq(w[3]);
        const double acc = ((s0 + s1) + (s2 + s3)) + sq(w[4]);
        const double sd = std::sqrt(acc / 5.0);
        EXPECT_EQ(b.upper[i], 2.0 * sd + u);
        EXPECT_EQ(b.lower[i], u - sd * 2.0);
    }
}

TEST(BollingerKernel, TrimaPeriodOneAndMamaPeriodBeyondTheSeries) {
    const Vec v = ramp(10);
    // Period 1 has zero deviation, so all three bands equal the input.
    auto b = *bbands(v, 1, 2.0, 3.0, MaType::Trima);
    EXPECT_EQ(b.middle, v);
    EXPECT_EQ(b.upper, v);
    EXPECT_EQ(b.lower, v);

    // MAMA ignores the period: with n far beyond the series the band prefix
    // is clamped to the list, the middle band is still the MAMA line.
    const Vec m = ramp(40);
    for (std::uint64_t n : {std::uint64_t{45}, std::uint64_t{1000}, kMax}) {
        auto r = *bbands(m, n, 2.0, 2.0, MaType::Mama);
        ASSERT_EQ(r.upper.size(), 40u);
        ASSERT_EQ(r.lower.size(), 40u);
        for (std::size_t i = 0; i < 40; ++i) EXPECT_TRUE(std::isnan(r.upper[i]) && std::isnan(r.lower[i]));
        EXPECT_FALSE(std::isnan(r.middle[39]));
    }
    // Negative and zero multipliers are accepted.
    auto neg = *bbands(m, 5, -1.0, 0.0, MaType::Ema);
    // A negative upper multiplier puts the upper band at or below the middle; a zero lower
    // multiplier leaves it on the middle.
    EXPECT_LE(neg.upper[39], neg.middle[39]);
    EXPECT_EQ(neg.lower[39], neg.middle[39]);
}

TEST(BollingerStream, MatchesTheWholeSeriesKernelAtEveryBar) {
    Vec v(700);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 100.0 + 5.0 * std::sin(0.07 * i) + 2.0 * std::cos(0.31 * i) + 0.001 * i * i / 7.0;
    v[450] = kNaN;
    // Each prefix goes through the whole-series kernel; where that fails, for example on a prefix
    // shorter than the warm-up, the stream must give three NaNs. The NaN at 450 checks recovery of
    // both paths alike.
    for (std::uint32_t code = 0; code <= 9; ++code) {
        for (std::uint64_t n : {1u, 2u, 7u}) {
            BbandsStream stream(n, 2.0, 1.5, static_cast<MaType>(code));
            for (std::size_t len = 1; len <= v.size(); ++len) {
                // The stream gets one value per bar, in order, and must match the last element of
                // each band.
                const BbandsValue got = stream.next(v[len - 1]);
                auto full = bbands(std::span<const double>(v.data(), len), n, 2.0, 1.5, static_cast<MaType>(code));
                BbandsValue want{kNaN, kNaN, kNaN};
                if (full.ok()) want = {full->upper.back(), full->middle.back(), full->lower.back()};
                ASSERT_TRUE(same(got.upper, want.upper) && same(got.middle, want.middle) &&
                            same(got.lower, want.lower))
                    << "code " << code << " n " << n << " len " << len;
            }
        }
    }
}

}  // namespace

// Whole-series transcriptions of the simple, exponential, MAMA and Bollinger
// kernels, written as plain array loops, checked bit for bit against the
// kernels (which run per-value states).
namespace transcription {
namespace {

// Fills warm-up slots of the transcriptions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Vec = std::vector<double>;

// Two NaNs match; otherwise ==, which also equates +0.0 and -0.0.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

::testing::AssertionResult same_vec(const Vec& got, const Vec& want) {
    // Names the first mismatched index so a diverging running state is located.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "length " << got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!same(got[i], want[i]))
            return ::testing::AssertionFailure() << "index " << i << ": got " << got[i] << " want " << want[i];
    return ::testing::AssertionSuccess();
}

// Sines with a linear drift near 80; phase shifts the slower one.
Vec series(std::size_t len, double phase) {
    Vec v(len);
    for (std::size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i);
        v[i] = 80.0 + 6.0 * std::sin(0.13 * t + phase) + 2.5 * std::sin(0.61 * t) + 0.03 * t;
    }
    return v;
}

// Whole groups of four go into four lanes, folded as (s0 + s1) + (s2 + s3), then the n % 4 tail is
// added in order; for n = 5 that is lanes p0..p3, then + p4.
double ref_lane_sum(const double* p, std::size_t n) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    const std::size_t groups = n / 4;
    for (std::size_t j = 0; j < groups; ++j)
        for (int m = 0; m < 4; ++m) s[m] = s[m] + p[4 * j + m];
    double total = (s[0] + s[1]) + (s[2] + s[3]);
    for (std::size_t j = 4 * groups; j < n; ++j) total = total + p[j];
    return total;
}

// Running window sum with the difference formed first; a NaN never leaves sum once it enters.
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

// Lane-summed seed at n - 1, then one fused step per bar.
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
    // Weights 4, 3, 2, 1 over ten: sum gains 4 * p[t], then loses the plain four-bar sum sub,
    // which drops the leaving bar one step late through trailing.
    double sub = p[0], sum = p[0];
    sub = sub + p[1];
    sum = sum + 2.0 * p[1];
    sub = sub + p[2];
    sum = sum + 3.0 * p[2];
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
    // at() zeroes bars before 12; adj carries the previous bar's period.
    auto hilbert = [](const Vec& u, std::size_t t, double adj) {
        auto at = [&u](std::size_t s) { return s >= 12 ? u[s] : 0.0; };
        return (((0.0962 * at(t) - 0.0962 * at(t - 6)) - 0.5769 * at(t - 4)) + 0.5769 * at(t - 2)) * adj;
    };
    Vec sm(len, 0.0);
    double prev_i2 = 0.0, prev_q2 = 0.0, re = 0.0, im = 0.0, period = 0.0, prev_phase = 0.0;
    double mama_v = 0.0, fama_v = 0.0;
    for (std::size_t t = 12; t < len; ++t) {
        const double adj = 0.075 * period + 0.54;
        sm[t] = smooth[t];
        det[t] = hilbert(sm, t, adj);
        q1[t] = hilbert(det, t, adj);
        // Detrender three bars back; zero before bar 15.
        i1[t] = t >= 15 ? det[t - 3] : 0.0;
        ji[t] = hilbert(i1, t, adj);
        jq[t] = hilbert(q1, t, adj);
        const double q2 = 0.8 * prev_q2 + 0.2 * (q1[t] + ji[t]);
        const double i2 = 0.8 * prev_i2 + 0.2 * (i1[t] - jq[t]);
        re = 0.2 * (i2 * prev_i2 + q2 * prev_q2) + 0.8 * re;
        im = 0.2 * (i2 * prev_q2 - q2 * prev_i2) + 0.8 * im;
        const double q = period;
        double c = period;
        // New period candidate only when both smoothed products are nonzero, else the previous
        // period.
        if (re != 0.0 && im != 0.0) c = 360.0 / (std::atan(im / re) * kDeg);
        // Clamped to [0.67q, 1.5q], then to [6, 50]; from period 0 the first candidate ends at 6.
        if (1.5 * q < c) c = 1.5 * q;
        if (0.67 * q > c) c = 0.67 * q;
        if (6.0 > c)
            c = 6.0;
        else if (c > 50.0)
            c = 50.0;
        const double phase = i1[t] != 0.0 ? std::atan(q1[t] / i1[t]) * kDeg : 0.0;
        double delta = prev_phase - phase;
        // Delta floored at 1; alpha then clamped between slow and fast.
        if (1.0 > delta) delta = 1.0;
        double alpha = fast / delta;
        if (slow > alpha) alpha = slow;
        if (fast < alpha) alpha = fast;
        mama_v = mama_v * (1.0 - alpha) + p[t] * alpha;
        fama_v = fama_v * (1.0 - 0.5 * alpha) + (0.5 * alpha) * mama_v;
        // Nothing is published before bar 32.
        if (t >= 32) {
            out.mama[t] = mama_v;
            out.fama[t] = fama_v;
        }
        prev_phase = phase;
        prev_i2 = i2;
        prev_q2 = q2;
        period = 0.8 * q + 0.2 * c;
    }
    return out;
}

// Bollinger bands as written; upper and lower are NaN where the middle band
// is NaN and before position n - 1.
BbandsLines ref_bbands(const Vec& v, std::size_t n, double up, double dn, MaType code) {
    const std::size_t len = v.size();
    BbandsLines out{Vec(len, kNaN), Vec(len, kNaN), Vec(len, kNaN)};
    // Population variance from running sums; !(var > 0) turns negative or NaN results into 0.
    if (code == MaType::Sma) {
        double sumsq = 0.0, sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sumsq = v[i] * v[i] + sumsq;
            sum = v[i] + sum;
        }
        const double inv = 1.0 / static_cast<double>(n);
        for (std::size_t i = n - 1; i < len; ++i) {
            if (i >= n) {
                sumsq = sumsq + (v[i] * v[i] - v[i - n] * v[i - n]);
                sum = sum + (v[i] - v[i - n]);
            }
            const double mean = inv * sum;
            double var = inv * sumsq - mean * mean;
            if (!(var > 0.0)) var = 0.0;
            const double sd = std::sqrt(var);
            out.middle[i] = mean;
            out.upper[i] = up * sd + mean;
            out.lower[i] = mean - sd * dn;
        }
        return out;
    }
    // Reached only after moving_average succeeded; the deviation is taken around each middle value
    // with the lane sum over n.
    out.middle = *moving_average(v, n, code);
    for (std::size_t i = n - 1; i < len; ++i) {
        const double u = out.middle[i];
        // NaN middle values keep NaN bands.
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
    // Offsets past 200 leave no NaN; 2000 also picks the centred series.
    for (std::size_t nan_at : {std::size_t{1000}, std::size_t{2}, std::size_t{57}, std::size_t{2000}}) {
        Vec v = nan_at == 2000 ? centred(200) : series(200, 0.4);
        if (nan_at < v.size()) v[nan_at] = kNaN;
        for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 9u, 16u, 33u}) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(same_vec(*sma(v, n), ref_sma(v, n)));
            const double k = 2.0 / (static_cast<double>(n) + 1.0);
            EXPECT_TRUE(same_vec(*ema(v, n, k), ref_ema(v, n, k)));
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
    // 33 values give one published bar; NaNs at 70 and 5 land after and inside the warm-up.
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
    // Alternates every nine bars between 10 and a rising level.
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
        for (std::uint32_t code = 0; code <= 8; ++code) {
            for (std::size_t n : {1u, 2u, 5u, 8u, 21u}) {
                SCOPED_TRACE(::testing::Message() << "code " << code << " n " << n);
                const auto type = static_cast<MaType>(code);
                auto got = bbands(*input, n, 2.0, 1.5, type);
                auto mid = moving_average(*input, n, type);
                // Where the middle average rejects the period, bbands must return that same error;
                // code 0 skips this branch.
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
}  // namespace transcription
}  // namespace trelvan
