/*
 * Tests the incremental moving averages, stepped one value at a time through next or run, against
 * hand-written references: an EMA stage with a simple-average seed and a fused multiply-add step,
 * Dema and T3 built by chaining such stages, Kama with its efficiency ratio, Trima as two window
 * stages, and Mama's cycle recursion. Most checks demand bit-exact equality, so each reference
 * repeats the same operation order and grouping. The closing tests compare block stepping with
 * bar-by-bar stepping through shared helpers, over periods chosen around internal buffer sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/mama.hpp"
#include "core/tests/average_block_steps.hpp"
#include "core/tests/test_support.hpp"

using trelvan::testing::run;
using trelvan::testing::random_walk;

using namespace trelvan;

namespace {

// Number of leading NaN results, and the results are finite afterwards.
std::size_t warmup_nans(const std::vector<double>& out) {
    // Counts the leading NaNs, then fails for any NaN after them, reporting a one-based bar
    // number.
    std::size_t k = 0;
    while (k < out.size() && std::isnan(out[k])) ++k;
    for (std::size_t i = k; i < out.size(); ++i) EXPECT_FALSE(std::isnan(out[i])) << "bar " << i + 1;
    return k;
}

// Bitwise equality, so 0.0 and -0.0 differ, with any two NaNs counted as equal whatever their
// bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }
}  // namespace

TEST(EmaStage, SeedThenFusedStep) {
    auto out = run(EmaStage(3), {1, 2, 3, 4});
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isnan(out[1]));
    // Period 3: the first output is the mean of the first three, 2; then alpha 2/4 moves it
    // halfway to 4, giving 3.
    EXPECT_EQ(out[2], 2.0);
    EXPECT_EQ(out[3], 3.0);
    // Period 1 has alpha 2/2 = 1, so each output is the input.
    EXPECT_EQ(run(EmaStage(1), {4, -2, 7.5}), (std::vector<double>{4, -2, 7.5}));
    for (double v : run(EmaStage(0), {1, 2, 3})) EXPECT_TRUE(std::isnan(v));
}

TEST(EmaStage, StepIsOneFusedMultiplyAdd) {
    // alpha = 2/11; chosen so that the fused and the two-rounding forms differ.
    EmaStage e(10);
    double seed = 0.0;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(50.0, 150.0);
    std::vector<double> xs(2000);
    for (double& x : xs) x = u(rng);
    double last = NAN;
    bool differs = false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double got = e.next(xs[i]);
        // Bars 1 to 9 are warm-up; the reference only sums them.
        if (i < 9) {
            seed += xs[i];
            continue;
        }
        if (i == 9) {
            // Bar 10 seeds with the plain mean of the first ten inputs.
            last = (seed + xs[i]) / 10.0;
        } else {
            // The two-rounding form only shows that the data reach a case where it differs from
            // the fused result, so the exact match below can tell the forms apart.
            double unfused = (2.0 / 11.0) * (xs[i] - last) + last;
            last = std::fma(2.0 / 11.0, xs[i] - last, last);
            differs |= unfused != last;
        }
        ASSERT_EQ(got, last) << "bar " << i + 1;
    }
    EXPECT_TRUE(differs);
}

TEST(EmaStage, NanInputLeavesNoTrace) {
    EmaStage a(2), b(2);
    std::vector<double> xs{1, 2, 3, 4, 5};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i == 2) {
            EXPECT_TRUE(std::isnan(a.next(NAN)));
        }
        // Stream a gets an extra NaN before bar 3 yet stays bit-identical to b, so a NaN input
        // neither counts toward warm-up nor touches the average.
        EXPECT_EQ(same_bits(a.next(xs[i]), b.next(xs[i])), true);
    }
    EXPECT_EQ(a.seen, b.seen);
}

TEST(Dema, WarmUpAndNan) {
    auto xs = random_walk(20, 1);
    auto out = run(Dema(3), xs);
    // Period 3 chained twice: the first stage outputs from bar 3, the second needs three of those,
    // so bar 5 is the first value and four NaNs precede it.
    EXPECT_EQ(warmup_nans(out), 4u);
    for (double v : run(Dema(0), xs)) EXPECT_TRUE(std::isnan(v));
    // A NaN in the middle gives NaN for that bar only.
    Dema a(3), b(3);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i == 8) {
            EXPECT_TRUE(std::isnan(a.next(NAN)));
        }
        EXPECT_TRUE(same_bits(a.next(xs[i]), b.next(xs[i])));
    }
    // Value: 2*e1 - e2 of the chained stages.
    EmaStage e1(3), e2(3);
    Dema d(3);
    for (double x : xs) {
        double v1 = e1.next(x);
        double expect = NAN;
        if (!std::isnan(v1)) {
            // The second stage is fed only the first stage's non-NaN outputs.
            double v2 = e2.next(v1);
            // Written as v1 + v1 - v2 so the rounding matches exactly.
            if (!std::isnan(v2)) expect = v1 + v1 - v2;
        }
        EXPECT_TRUE(same_bits(d.next(x), expect));
    }
}

TEST(T3, WarmUpConstantAndPeriods) {
    auto xs = random_walk(30, 2);
    // Six chained period-2 stages each hold back one bar: six NaNs.
    EXPECT_EQ(warmup_nans(run(T3(2, 0.7), xs)), 6u);
    auto c = run(T3(3, 0.7), std::vector<double>(40, 42.5));
    // Period 3 gives twelve warm-up NaNs; from bar 14 a constant input stays within 1e-12.
    for (std::size_t i = 13; i < c.size(); ++i) EXPECT_NEAR(c[i], 42.5, 1e-12);
    for (double v : run(T3(0, 0.7), xs)) EXPECT_TRUE(std::isnan(v));
    auto one = run(T3(1, 0.7), xs);
    // Period 1 passes each stage through, so only rounding in the coefficient sum separates the
    // result from the input.
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(one[i], xs[i], 1e-9);
}

TEST(T3, ZeroVolumeFactorIsTheThirdStage) {
    // With v = 0 the coefficients are 1, -0, 0, -0: the result is e3 exactly.
    auto xs = random_walk(50, 3);
    T3 t(4, 0.0);
    EmaStage s[3] = {EmaStage(4), EmaStage(4), EmaStage(4)};
    // Stages 4 to 6 still run because the result is NaN until all six stages are warm, even though
    // their weights are zero.
    EmaStage rest[3] = {EmaStage(4), EmaStage(4), EmaStage(4)};
    for (double x : xs) {
        double e = x, e6 = NAN;
        bool ok = true;
        for (auto& st : s) {
            e = st.next(e);
            if (std::isnan(e)) { ok = false; break; }
        }
        if (ok) {
            e6 = e;
            for (auto& st : rest) {
                e6 = st.next(e6);
                if (std::isnan(e6)) break;
            }
        }
        double got = t.next(x);
        if (!ok || std::isnan(e6)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            // Exact equality: the zero-weighted terms must not change a single bit.
            EXPECT_EQ(got, e);
        }
    }
}

TEST(T3, CoefficientGrouping) {
    // v = 0.7 and a series where the six stages differ: compare with the
    // written grouping evaluated independently on the six stage values.
    auto xs = random_walk(80, 4);
    EmaStage st[6] = {EmaStage(2), EmaStage(2), EmaStage(2), EmaStage(2), EmaStage(2), EmaStage(2)};
    T3 t(2, 0.7);
    const double v = 0.7;
    // The coefficients are grouped exactly as the written form, since any regrouping can change
    // the last bit.
    const double v3 = (v * v) * v;
    const double c3 = ((3 * v + 1) + v3) + v * (3 * v);
    const double c4 = ((-6 * v) * v - 3 * v) - 3 * v3;
    const double c5 = v * (3 * v) + 3 * v3;
    for (double x : xs) {
        double e[6], in = x;
        bool ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
            e[i] = st[i].next(in);
            ok = !std::isnan(e[i]);
            in = e[i];
        }
        double got = t.next(x);
        if (!ok) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            // c3, c4, c5 and -v3 weight the third to sixth stages; the nested sum fixes the
            // addition order.
            EXPECT_EQ(got, e[2] * c3 + (e[3] * c4 + (e[4] * c5 - e[5] * v3)));
        }
    }
}

TEST(Kama, FirstValueAndFlatSeries) {
    auto out = run(Kama(3), {1, 2, 3, 4, 4});
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]) && std::isnan(out[2]));
    // Fast and slow constants 2/3 and 2/31 at efficiency ratio 1.
    const double sc_full = (2.0 / 3.0 - 2.0 / 31.0) * 1.0 + 2.0 / 31.0;
    // Bar 4: the previous average is seeded from bar 3's price, 3; direction |4-1| = 3 equals the
    // summed steps 3, so the ratio is 1 and the squared constant moves 3 toward 4.
    EXPECT_EQ(out[3], (4.0 - 3.0) * (sc_full * sc_full) + 3.0);
    auto flat = run(Kama(3), {5, 5, 5, 5, 5});
    const double slow = 2.0 / 31.0;
    // A flat window has zero volatility; the ratio is taken as 0, leaving only the slow constant.
    EXPECT_EQ(flat[3], (5.0 - 5.0) * (slow * slow) + 5.0);
}

TEST(Kama, PeriodZeroThrows) {
    Kama k(0);
    EXPECT_THROW(k.next(1.0), std::out_of_range);
    // Every call throws, not just the first.
    EXPECT_THROW(k.next(2.0), std::out_of_range);
}

TEST(Kama, MatchesUnboundedHistoryReference) {
    auto xs = random_walk(400, 5);
    for (std::uint64_t period : {1u, 2u, 10u, 30u}) {
        Kama k(period);
        std::vector<double> h;
        double last = 0.0;
        for (double x : xs) {
            h.push_back(x);
            // The reference keeps the full history and recomputes direction and volatility from it
            // on every bar.
            std::size_t n = h.size(), i = n - 1;
            double expect = NAN;
            if (n > period) {
                // At the first output the previous average is seeded from the preceding price.
                if (n == period + 1) last = h[i - 1];
                double dir = std::fabs(x - h[i - period]);
                double vol = 0.0;
                for (std::size_t j = i - period + 1; j <= i; ++j) vol += std::fabs(h[j] - h[j - 1]);
                // Zero volatility gives ratio 0 instead of a division by zero.
                double er = vol == 0.0 ? 0.0 : dir / vol;
                double sc = (2.0 / 3.0 - 2.0 / 31.0) * er + 2.0 / 31.0;
                sc = sc * sc;
                last = (x - last) * sc + last;
                expect = last;
            }
            ASSERT_TRUE(same_bits(k.next(x), expect)) << "period " << period << " bar " << n;
        }
    }
}

TEST(Trima, StagesAndWarmUp) {
    auto xs = random_walk(30, 6);
    Trima t4(4);
    // Period 4 splits into window stages of 2 and 3, whose warm-ups of 1 and 2 bars add to 3 NaNs;
    // period 5 below gives 2 + 2 = 4.
    EXPECT_EQ(t4.first.period, 2u);
    EXPECT_EQ(t4.second.period, 3u);
    EXPECT_EQ(warmup_nans(run(Trima(4), xs)), 3u);
    Trima t5(5);
    EXPECT_EQ(t5.first.period, 3u);
    EXPECT_EQ(t5.second.period, 3u);
    EXPECT_EQ(warmup_nans(run(Trima(5), xs)), 4u);
    EXPECT_EQ(run(Trima(1), xs), xs);
    for (double v : run(Trima(0), xs)) EXPECT_TRUE(std::isnan(v));
    auto out = run(Trima(3), {1, 2, 3, 4});
    // The pair averages 1.5 and 2.5 are averaged again, 2.0 at bar 3.
    EXPECT_EQ(out[2], (1.5 + 2.5) / 2.0);
    // A NaN enters the first stage's running sum and stays.
    auto poisoned = run(Trima(2), {1, 2, NAN, 4, 5, 6, 7});
    // Bar 2 is computed before the NaN arrives.
    EXPECT_FALSE(std::isnan(poisoned[1]));
    for (std::size_t i = 2; i < poisoned.size(); ++i) EXPECT_TRUE(std::isnan(poisoned[i]));
}

TEST(Mama, PassThroughThenConstant) {
    Mama m(0.5, 0.05);
    for (int i = 0; i < 5; ++i) {
        auto r = m.next(10.0 + i);
        // The first five bars return the input as both averages.
        EXPECT_EQ(r.mama, 10.0 + i);
        EXPECT_EQ(r.fama, 10.0 + i);
    }
    Mama c(0.5, 0.05);
    for (int i = 0; i < 60; ++i) {
        auto r = c.next(7.25);
        EXPECT_NEAR(r.mama, 7.25, 1e-12);
        EXPECT_NEAR(r.fama, 7.25, 1e-12);
        if (i == 5) {
            // On the first computed bar re and im are built from the zero previous terms, so the
            // candidate falls back to period 0, is raised to 6, and smoothing gives 0.8*0 + 0.2*6.
            EXPECT_EQ(c.period, 0.2 * 6.0);
        }
    }
}

TEST(Mama, MatchesShiftedArrayReference) {
    // The same recursion over plain shifted arrays (index k = k bars back).
    auto xs = random_walk(300, 8);
    const double fast = 0.5, slow = 0.05;
    Mama m(fast, slow);
    // Index 0 holds the newest value; seven slots let H reach six bars back, and four prices feed
    // the smoother.
    double price[4] = {}, sm[7] = {}, det[7] = {}, ip[7] = {}, qd[7] = {};
    auto shift = [](double* w, int len, double v) {
        for (int k = len - 1; k > 0; --k) w[k] = w[k - 1];
        w[0] = v;
    };
    auto H = [](const double* w) { return w[6] * -0.0962 + (w[4] * -0.5769 + (w[2] * 0.5769 + w[0] * 0.0962)); };
    double i2 = 0, q2 = 0, re = 0, im = 0, per = 0, prev_phase = 0, mama = 0, fama = 0;
    for (std::size_t b = 0; b < xs.size(); ++b) {
        double x = xs[b];
        shift(price, 4, x);
        if (b + 1 < 6) {
            mama = fama = x;
        } else {
            // f uses the period from the previous bar.
            double f = 0.075 * per + 0.54;
            shift(sm, 7, (2 * price[2] + (3 * price[1] + 4 * price[0]) + price[3]) / 10);
            shift(det, 7, f * H(sm));
            double i1 = det[3], q1 = f * H(det);
            shift(ip, 7, i1);
            shift(qd, 7, q1);
            double ji = f * H(ip), jq = f * H(qd);
            double ni2 = 0.2 * (i1 - jq) + 0.8 * i2, nq2 = 0.2 * (q1 + ji) + 0.8 * q2;
            re = 0.2 * (ni2 * i2 + nq2 * q2) + 0.8 * re;
            im = 0.2 * (ni2 * q2 - nq2 * i2) + 0.8 * im;
            i2 = ni2;
            q2 = nq2;
            // Period from the phase-rate angle in degrees; when either term is zero the previous
            // period is kept.
            double cand = (im != 0 && re != 0) ? 360 / (std::atan(im / re) * 57.29577951308232) : per;
            // Clamp to 0.67 to 1.5 times the previous period first, then to 6..50; the later clamp
            // wins when they conflict.
            if (cand < 0.67 * per) cand = 0.67 * per;
            if (cand > 1.5 * per) cand = 1.5 * per;
            if (cand < 6) cand = 6;
            if (cand > 50) cand = 50;
            per = 0.8 * per + 0.2 * cand;
            double phase = i1 != 0 ? std::atan(q1 / i1) * 57.29577951308232 : 0.0;
            double delta = prev_phase - phase;
            // A delta below 1 degree, including a rising phase, is raised to 1, so fast/delta
            // never exceeds fast.
            if (delta < 1.0) delta = 1.0;
            prev_phase = phase;
            double alpha = fast / delta;
            if (alpha < slow) alpha = slow;
            if (alpha > fast) alpha = fast;
            mama = (1 - alpha) * mama + x * alpha;
            // fama follows mama with half the factor, using the mama just updated.
            fama = (1 - 0.5 * alpha) * fama + 0.5 * alpha * mama;
        }
        auto r = m.next(x);
        ASSERT_EQ(r.mama, mama) << "bar " << b + 1;
        ASSERT_EQ(r.fama, fama) << "bar " << b + 1;
    }
}

TEST(Mama, UnorderedBoundsFail) {
    // Crossed or NaN limits: bars 1 to 5 pass the input through, bar 6 cannot
    // bound the adaptive factor.
    auto xs = random_walk(10, 9);
    for (auto [fast, slow] : {std::pair<double, double>{0.05, 0.5}, {NAN, 0.05}, {0.5, NAN}}) {
        Mama crossed(fast, slow);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(crossed.next(xs[i]).mama, xs[i]);
        EXPECT_THROW(crossed.next(xs[5]), std::invalid_argument);
    }
    // Equal limits are ordered: alpha is that limit.
    Mama equal(0.3, 0.3);
    for (double x : xs) EXPECT_TRUE(std::isfinite(equal.next(x).mama));
    // An infinite (or NaN) input that reaches the cycle period makes it NaN;
    // the bar after cannot bound the period.
    for (double bad : {static_cast<double>(INFINITY), static_cast<double>(NAN)}) {
        Mama m(0.5, 0.05);
        auto ys = random_walk(40, 10);
        for (int i = 0; i < 20; ++i) m.next(ys[i]);
        m.next(bad);
        EXPECT_TRUE(std::isnan(m.period));
        EXPECT_THROW(m.next(ys[21]), std::invalid_argument);
    }
}

// Trima's second window around the 1024-value local ring and Kama's rows
// around the period (the rows whose history starts before the block).
TEST(ExponentialAverages, BlockStepBoundaries) {
    for (std::uint64_t p : {1u, 2u, 5u, 2045u, 2046u, 2047u}) {
        // Periods 2045 to 2047 place Trima's second window at and around the ring size named
        // above.
        trelvan::testing::expect_average_block_boundaries([p] { return Trima(p); }, p, 90);
    }
    for (std::uint64_t p : {1u, 2u, 10u, 1500u}) {
        trelvan::testing::expect_average_block_boundaries([p] { return Kama(p); }, p, 91);
    }
}

TEST(ExponentialAverages, BlockStepEqualsRowSteps) {
    unsigned seed = 60;
    // Period 0 and periods past the internal buffers are covered; each call takes its own seed so
    // the inputs differ.
    for (std::uint64_t p : {0u, 1u, 2u, 3u, 20u, 700u, 1200u}) {
        SCOPED_TRACE(p);
        trelvan::testing::expect_average_block_steps([p] { return EmaStage(p); }, seed++);
        trelvan::testing::expect_average_block_steps([p] { return Dema(p); }, seed++);
        trelvan::testing::expect_average_block_steps([p] { return T3(p, 0.7); }, seed++);
        trelvan::testing::expect_average_block_steps([p] { return T3(p, -0.4); }, seed++);
        trelvan::testing::expect_average_block_steps([p] { return Trima(p); }, seed++);
        // Kama of period 0 is left out here because its row step throws.
        if (p > 0) trelvan::testing::expect_average_block_steps([p] { return Kama(p); }, seed++);
    }
    // Kama of period 0 leaves every bar to `next`, which fails.
    Kama k(0);
    const double x[3] = {1.0, 2.0, 3.0};
    double out[3];
    // next_run returns false when it leaves bars to next.
    EXPECT_FALSE(k.next_run(x, out, 3));
    EXPECT_THROW(k.next(1.0), std::out_of_range);
}
