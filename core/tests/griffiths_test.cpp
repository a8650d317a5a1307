/*
 * Tests the Griffiths spectrum, dominant-cycle and predictor indicators against the transcriptions
 * defined here, bar for bar, and checks their edge cases, their sine/cosine tables and their size
 * limits. GriffithsRef is the shared front end. It band-passes each price, scales it by a decaying
 * peak, keeps a window of the last `length` values and adapts prediction coefficients once that
 * window is full. The three wrappers call `front` once per bar and read `coef` and `xx` only after
 * it returns true.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/griffiths_dominant_cycle.hpp"
#include "core/src/indicators/griffiths_predictor.hpp"
#include "core/src/indicators/griffiths_spectrum.hpp"
#include "core/tests/cycle_reference.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using namespace testing;

// ---- transcription: front end with xx[0 .. L] in time order ----

struct GriffithsRef {
    std::uint64_t lower, upper, length;
    std::deque<double> win;  // newest first
    std::vector<double> coef, xx;
    // `mu` is 1/length; with length 0 it is infinite, but no loop that uses it runs.
    double mu, peak = 0.1;
    RefHighPass hp;
    RefSuperSmoother lp;
    GriffithsRef(std::uint64_t lo, std::uint64_t hi, std::uint64_t l)
        : lower(lo), upper(hi), length(l), coef(l + 1, 0.0), xx(l + 1, 0.0), mu(1.0 / double(l)), hp(hi), lp(lo) {}
    bool front(double x) {
        // The high-pass takes the upper bound and the super smoother the lower bound, so only
        // periods between them pass.
        const double v = lp.next(hp.next(x));
        const double decayed = 0.991 * peak;
        // A NaN filter value leaves the peak only decayed, but the signal below is still NaN; the
        // peak never falls to zero from its start of 0.1 unless it underflows.
        peak = std::isnan(std::fabs(v)) ? decayed : (std::fabs(v) > decayed ? std::fabs(v) : decayed);
        const double signal = peak == 0.0 ? 0.0 : v / peak;
        win.push_front(signal);
        if (win.size() > length) win.pop_back();
        // Returning false keeps coefficients at zero until `length` values have arrived.
        if (win.size() < length) return false;
        const std::uint64_t L = length;
        xx[0] = 0.0;
        // Oldest first: with L = 3 and win = {newest, mid, oldest}, xx[1] = oldest and xx[3] =
        // newest.
        for (std::uint64_t m = 1; m <= L; ++m) xx[m] = win[L - m];
        double xbar = 0.0;
        // Predicts the newest value xx[L] from the values before it. Lag L reads xx[0], which is
        // held at 0, so coef[L] gets no update and stays 0.
        for (std::uint64_t j = 1; j <= L; ++j) xbar += coef[j] * xx[L - j];
        // Least-mean-squares step: each coefficient moves by mu times the prediction error times
        // its lagged input.
        for (std::uint64_t k = 1; k <= L; ++k) coef[k] += mu * (xx[L] - xbar) * xx[L - k];
        return true;
    }
    double pwr(std::uint64_t p) const {
        double r = 0, i = 0;
        for (std::uint64_t k = 1; k <= length; ++k) {
            r += coef[k] * std::cos(kRefTwoPi * double(k) / double(p));
            i += coef[k] * std::sin(kRefTwoPi * double(k) / double(p));
        }
        // With all-zero coefficients r = i = 0 and the power is exactly 0.1.
        return 0.1 / ((1.0 - r) * (1.0 - r) + i * i);
    }
};

struct SpectrumRef {
    GriffithsRef g;
    std::vector<double> next(double x) {
        // Reversed bounds give an empty list instead of a wrapped unsigned size.
        const std::size_t n = g.lower > g.upper ? 0 : g.upper - g.lower + 1;
        std::vector<double> out(n, 0.0);
        if (!g.front(x)) return out;
        double mx = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            out[j] = g.pwr(g.lower + j);
            // NaN powers, such as that of period 0, never become the maximum.
            if (!std::isnan(out[j]) && out[j] > mx) mx = out[j];
        }
        // The strongest period becomes exactly 1; an all-zero or all-NaN list is left unscaled.
        for (double& v : out) v = mx == 0.0 ? 0.0 : v / mx;
        return out;
    }
};

struct PredictorRef {
    GriffithsRef g;
    std::uint64_t fwd;
    double next(double x) {
        if (!g.front(x)) return 0.0;
        // Works on a copy so the front end's window is not changed by the extrapolation.
        std::vector<double> yy = g.xx;
        const std::uint64_t L = g.length;
        double pred = 0.0;
        for (std::uint64_t s = 0; s < fwd; ++s) {
            pred = 0.0;
            // j = 1 pairs the newest value yy[L] with coef[1], the same one-bar lag used in
            // training.
            for (std::uint64_t j = 1; j <= L; ++j) pred += yy[L + 1 - j] * g.coef[j];
            // Shifts left, dropping the oldest value, so the prediction becomes the newest input
            // of the next step.
            for (std::uint64_t k = 1; k + 1 <= L; ++k) yy[k] = yy[k + 1];
            if (L > 0) yy[L] = pred;
        }
        return pred;
    }
};

struct DominantCycleRef {
    GriffithsRef g;
    double dc;
    // The start is the midpoint; bounds 10 and 40 give 25.
    explicit DominantCycleRef(GriffithsRef r) : g(r), dc(double(r.lower + r.upper) * 0.5) {}
    double next(double x) {
        if (!g.front(x)) return dc;
        double cand = dc, mx = 0.0;
        for (std::uint64_t p = g.lower; p <= g.upper; ++p) {
            const double pw = g.pwr(p);
            // The strict comparison keeps the earlier, smaller period on ties and never picks a
            // NaN power.
            if (mx < pw) mx = pw, cand = double(p);
        }
        // The move per bar is limited to 2: with dc = 25 and a best period of 10, dc becomes 23.
        if (cand > dc + 2) {
            cand = dc + 2;
        } else if (cand < dc - 2) {
            cand = dc - 2;
        }
        dc = cand;
        return dc;
    }
};

// ---- edge cases ----

TEST(GriffithsSpectrum, ThirtyOneValuesZerosThenPeakExactlyOne) {
    // 40 - 10 + 1 = 31 periods; the 40-value window first fills on index 39.
    GriffithsSpectrum s(10, 40, 40);
    const auto xs = random_walk(400, 51);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const auto& r = s.next(xs[i]);
        ASSERT_EQ(r.size(), 31u);
        double mx = 0.0;
        for (double v : r) mx = v > mx ? v : mx;
        if (i < 39) {
            EXPECT_EQ(mx, 0.0) << i;
            for (double v : r) EXPECT_EQ(v, 0.0);
        } else {
            EXPECT_EQ(mx, 1.0) << i;
        }
    }
}

TEST(GriffithsSpectrum, BoundsInTheWrongOrderGiveEmptyLists) {
    GriffithsSpectrum s(40, 10, 5);
    GriffithsDominantCycle d(40, 10, 5);
    for (double x : random_walk(50, 52)) {
        EXPECT_TRUE(s.next(x).empty());
        EXPECT_EQ(d.next(x), 25.0);
    }
}

TEST(GriffithsDominantCycle, StartsMidwayAndMovesAtMostTwo) {
    GriffithsDominantCycle d(10, 40, 40);
    EXPECT_EQ(d.dc, 25.0);
    double prev = 25.0;
    const auto xs = random_walk(600, 53);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double r = d.next(xs[i]);
        if (i < 39) {
            EXPECT_EQ(r, 25.0);
        }
        // Each bar's candidate lies in [10, 40] and dc starts at 25, so the clamped value stays in
        // range.
        EXPECT_LE(std::fabs(r - prev), 2.0) << i;
        EXPECT_TRUE(r >= 10.0 && r <= 40.0) << i;
        prev = r;
    }
}

TEST(GriffithsDominantCycle, EqualPowersGoToTheSmallerPeriod) {
    // length 0: no coefficient, every power is 0.1, so the first period wins.
    GriffithsDominantCycle d(10, 40, 0);
    const double expected[] = {23.0, 21.0, 19.0, 17.0, 15.0, 13.0, 11.0, 10.0, 10.0};
    // Length 0 makes the window full at once; the winner is always 10, so dc steps down by 2 from
    // 25 until 11 and then reaches 10 within the clamp.
    for (double e : expected) EXPECT_EQ(d.next(1.0), e);
    GriffithsSpectrum s(10, 40, 0);
    for (double v : s.next(1.0)) EXPECT_EQ(v, 1.0);
    GriffithsPredictor p(10, 40, 0, 5);
    EXPECT_EQ(p.next(1.0), 0.0);
    // The sum of the bounds is taken without wrapping.
    const std::uint64_t top = ~std::uint64_t{0};
    GriffithsDominantCycle far(top - 1, top, 2);
    // Both bounds round to 2^64 as doubles, so their mean is 2^64.
    EXPECT_EQ(far.dc, 18446744073709551616.0);
    for (double x : {1.0, 2.0, 4.0, 3.0}) far.next(x);  // the loop ends at the top bound
}

TEST(GriffithsFrontEnd, PowerBeforeTheFirstFullWindowUsesZeroCoefficients) {
    GriffithsFrontEnd f(10, 40, 20);
    EXPECT_FALSE(f.step(1.0));
    EXPECT_EQ(f.power(20), 0.1);
    EXPECT_TRUE(std::isnan(f.power(0)));  // the angle of period 0 is infinite
}

TEST(GriffithsPredictor, ZeroBarsForwardGivesZero) {
    GriffithsPredictor p(10, 40, 20, 0);
    GriffithsPredictor q(10, 40, 20, 3);
    int nonzero = 0;
    for (double x : random_walk(200, 54)) {
        EXPECT_EQ(p.next(x), 0.0);
        nonzero += q.next(x) != 0.0;
    }
    // The 20-value window fills on bar 20, leaving up to 181 bars that can predict.
    EXPECT_GT(nonzero, 100);
}

TEST(GriffithsSpectrum, TablesEqualPerBarSinesAndCosines) {
    const auto xs = walk_with_specials(800, 55);
    GriffithsSpectrum tabled(10, 40, 40), plain(10, 40, 40);
    GriffithsDominantCycle dt(8, 48, 30), dp(8, 48, 30);
    // Forces the direct sin/cos path so the comparison below covers the tables against per-bar
    // evaluation.
    plain.front.table_checked = true;  // never builds its table
    dp.front.table_checked = true;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const auto& a = tabled.next(xs[i]);
        const auto& b = plain.next(xs[i]);
        for (std::size_t j = 0; j < a.size(); ++j) ASSERT_TRUE(same(a[j], b[j])) << i;
        ASSERT_TRUE(same(dt.next(xs[i]), dp.next(xs[i]))) << i;
    }
    EXPECT_FALSE(tabled.front.cos_table.empty());
    EXPECT_TRUE(plain.front.cos_table.empty());
}

// ---- transcriptions ----

TEST(GriffithsSpectrum, MatchesTranscription) {
    struct Case {
        std::uint64_t lo, hi, len;
    };
    // Cases include a single period (18..18) and period 0, whose power is NaN.
    for (Case c : {Case{10, 40, 40}, Case{5, 12, 7}, Case{18, 18, 1}, Case{0, 6, 3}})
        for (const auto& xs : transcription_inputs()) {
            GriffithsSpectrum s(c.lo, c.hi, c.len);
            SpectrumRef ref{GriffithsRef(c.lo, c.hi, c.len)};
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const auto& a = s.next(xs[i]);
                const auto b = ref.next(xs[i]);
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t j = 0; j < a.size(); ++j) ASSERT_TRUE(same(a[j], b[j])) << i << " " << j;
            }
            expect_same_run(GriffithsDominantCycle(c.lo, c.hi, c.len), DominantCycleRef(GriffithsRef(c.lo, c.hi, c.len)), xs);
            for (std::uint64_t fwd : {0u, 1u, 4u})
                expect_same_run(GriffithsPredictor(c.lo, c.hi, c.len, fwd), PredictorRef{GriffithsRef(c.lo, c.hi, c.len), fwd}, xs);
        }
}

TEST(GriffithsSizes, UnaddressableSizesFail) {
    auto expect_overflow = [](auto build) {
        try {
            build();
            ADD_FAILURE() << "built";
        } catch (const std::length_error& e) {
            // Every unaddressable size must fail the same way, with this message.
            EXPECT_STREQ(e.what(), "capacity overflow");
        }
    };
    // 2^62 entries of eight bytes already exceed the address range.
    const std::uint64_t big = std::uint64_t{1} << 62, top = ~std::uint64_t{0};
    expect_overflow([&] { GriffithsSpectrum s(0, big, 10); });
    expect_overflow([&] { GriffithsSpectrum s(0, top, 10); });
    expect_overflow([&] { GriffithsSpectrum s(10, 40, big); });
    expect_overflow([&] { GriffithsPredictor p(10, 40, top, 1); });
    expect_overflow([&] { GriffithsDominantCycle d(10, 40, big); });
    // Large sizes construct at once: lists wait for a full window.
    GriffithsSpectrum large(10, 40, kLargeCycleSize);
    EXPECT_EQ(large.next(1.0).size(), 31u);
    // Coefficients are not allocated before the window fills; until then the list is all zeros.
    EXPECT_TRUE(large.front.coef.empty());
}

}  // namespace
}  // namespace trelvan
