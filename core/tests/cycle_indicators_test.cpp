/*
 * Checks the Reflex, Trendflex, Phasor, SineWave, CorrelationCycle and MarketState indicators
 * against step-by-step transcriptions kept in this file, and also covers warm-up bars, degenerate
 * lengths and sizes too large to allocate. Each transcription takes one bar per `next` call and
 * keeps its history in newest-first deques. The `Field` adapter reduces a multi-member output to
 * one double, so every output member can be handed to `expect_same_run` together with the matching
 * transcription over `transcription_inputs()`.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/correlation_cycle.hpp"
#include "core/src/indicators/phasor.hpp"
#include "core/src/indicators/reflex.hpp"
#include "core/src/indicators/sine_wave.hpp"
#include "core/src/indicators/trendflex.hpp"
#include "core/tests/cycle_reference.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using namespace testing;

// ---- transcriptions ----

struct FlexRef {
    // True selects the Reflex sum, which measures each past value against the straight line from
    // f[l] to f[0]. False gives Trendflex's plain differences from the newest value.
    bool reflex;
    std::uint64_t l;
    std::deque<double> f;
    RefSuperSmoother ss;
    double ms = 0;
    // The smoother runs over l / 2 bars with integer division, so lengths 20 and 21 both smooth
    // over 10 bars, and lengths 0 and 1 both smooth over period 0.
    FlexRef(bool r, std::uint64_t l_) : reflex(r), l(l_), ss(l_ / 2) {}
    double next(double x) {
        f.push_front(ss.next(x));
        // Output stays 0 until l + 1 smoothed values are held. With l = 5, bars 0 to 4 give 0.
        if (f.size() <= l) return 0.0;
        // Trims the history to exactly l + 1 values: f[0] is the newest and f[l] is l bars back.
        if (f.size() > l + 1) f.pop_back();
        double sum = 0;
        if (reflex) {
            // Worked example with l = 2 and f = {3, 2, 0}: slope = (0 - 3) / 2 = -1.5. The term
            // for i = 1 is 3 - 1.5 - 2 = -0.5 and the term for i = 2 is 3 - 3 - 0 = 0, so the sum
            // divided by l is -0.25. With l = 0 the slope is 0 / 0, which is NaN.
            const double slope = (f[l] - f[0]) / double(l);
            for (std::uint64_t i = 1; i <= l; ++i) sum += f[0] + double(i) * slope - f[i];
        } else {
            for (std::uint64_t i = 1; i <= l; ++i) sum += f[0] - f[i];
        }
        sum = sum / double(l);
        // An exponential mean square with weight 0.04 that starts at 0. Once it becomes NaN it
        // stays NaN.
        ms = 0.04 * (sum * sum) + 0.96 * ms;
        // A zero or NaN mean square fails `ms > 0`, so the output is 0 rather than a division by
        // zero.
        return ms > 0 ? sum / std::sqrt(ms) : 0.0;
    }
};

// Builds the in-phase and quadrature pair that Phasor and SineWave share. The input goes through a
// 4-bar weighted average, then a Hilbert detrender, then a second Hilbert stage on the detrender's
// output, with both Hilbert stages at a fixed period of 6.
struct PhasorRef {
    RefWma4 sm;
    RefHilbert det, q1s;
    RefZeros hist{7};
    std::uint64_t count = 0;
    bool step(double x, double* i1, double* q1) {
        ++count;
        const double s = sm.next(x);
        // For the first six bars the smoother is still fed, but the function returns false and
        // leaves *i1 and *q1 untouched.
        if (count < 7) return false;
        const double d = det.next(s, 6.0);
        // `hist` holds the last seven detrender values, newest first. The in-phase value is taken
        // from three bars back.
        hist.push(d);
        *q1 = q1s.next(d, 6.0);
        *i1 = hist[3];
        return true;
    }
};

// Correlates the last n inputs with one full cycle of cosine (the real part) and negated sine (the
// imaginary part), then turns the pair into an angle in degrees.
struct CorrelationCycleRef {
    std::uint64_t n, count = 0;
    std::deque<double> w;
    double angle = 0;
    explicit CorrelationCycleRef(std::uint64_t n_) : n(n_) {}
    // Computes a Pearson correlation from running sums, where w[i] is the value i bars back at
    // phase 2πi/n. A constant window gives d = 0 and a NaN input gives NaN d; both fail `d > 0`
    // and return 0.
    double corr(bool sine) const {
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double a = kRefTwoPi * double(i) / double(n);
            const double x = w[i], y = sine ? -std::sin(a) : std::cos(a);
            sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
        const double d = (double(n) * sxx - sx * sx) * (double(n) * syy - sy * sy);
        return d > 0 ? (double(n) * sxy - sx * sy) / std::sqrt(d) : 0.0;
    }
    CorrelationCycleOutput next(double x) {
        ++count;
        w.push_front(x);
        if (w.size() > n) w.pop_back();
        // Returns zeros while the window holds fewer than n values. For n = 0 the window empties
        // on every bar, so this branch is never taken: both correlations come out as 0 and the
        // angle as 90.
        if (w.size() < n) return {0, 0, 0};
        const double re = corr(false), im = corr(true);
        double a = 90.0;
        // When the imaginary part is exactly 0, the angle stays at 90 and no division happens. A
        // NaN imaginary part passes through atan and makes the angle NaN. Example: re = 0.5 and im
        // = -0.5 give 90 + (-45) = 45.
        if (std::isnan(im) || im != 0.0) a = 90.0 + std::atan(re / im) * kRefRadToDeg;
        if (im > 0) a -= 180.0;
        // From bar n + 2 on, the angle may not fall back by less than 270 degrees. A previous
        // angle of 100 followed by a new 40 is held at 100, while a new -200 (a drop of 300) is
        // kept.
        if (count > n + 1 && angle > a && angle - a < 270.0) a = angle;
        angle = a;
        return {re, im, a};
    }
};

// Gives a market state of -1 for a negative angle and +1 otherwise, with NaN counting as +1. The
// state is reported only when the angle moved by less than `threshold` since the last bar;
// otherwise the result is 0.
struct MarketStateRef {
    CorrelationCycleRef c;
    double prev = 0, threshold;
    MarketStateRef(std::uint64_t n, double t) : c(n), threshold(t) {}
    double next(double x) {
        const double a = c.next(x).angle;
        const double state = (!std::isnan(a) && a < 0) ? -1.0 : 1.0;
        // `prev` starts at 0, so the warm-up angles of 0 give d = 0 and a state of +1.
        const double d = std::fabs(a - prev);
        prev = a;
        return (!std::isnan(d) && d < threshold) ? state : 0.0;
    }
};

// Adapters giving one double per bar, for expect_same_run.
template <class S, class F>
struct Field {
    S s;
    F f;
    // Steps the wrapped state `s` and lets `f` pick which output member to return as the bar's
    // double.
    double next(double x) { return f(s, x); }
};
template <class S, class F>
Field<S, F> field(S s, F f) {
    return {std::move(s), f};
}

// ---- Reflex and Trendflex ----

TEST(Reflex, ZeroWhileLengthValuesOrFewerAreHeld) {
    // For each length, the first l bars must be exactly 0. Only after 3 * l bars is enough history
    // assumed for a nonzero value; the bars in between are not checked.
    const auto xs = random_walk(200, 21);
    for (std::uint64_t l : {5u, 20u}) {
        Reflex r(l);
        Trendflex t(l);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double a = r.next(xs[i]), b = t.next(xs[i]);
            if (i < l) {
                EXPECT_EQ(a, 0.0);
                EXPECT_EQ(b, 0.0);
            } else if (i > 3 * l) {
                EXPECT_NE(a, 0.0);
                EXPECT_NE(b, 0.0);
            }
        }
    }
}

TEST(Reflex, LengthsZeroAndOneGiveZero) {
    const auto xs = random_walk(100, 22);
    // length 0: 0 / 0 makes the mean square NaN for good.
    Reflex r0(0);
    Trendflex t0(0);
    for (double x : xs) {
        EXPECT_EQ(r0.next(x), 0.0);
        EXPECT_EQ(t0.next(x), 0.0);
    }
    // length 1 smooths over period 0: NaN from bar 4 on, so 0.0 from there;
    // bars 2 and 3 still compare the two unsmoothed inputs.
    Reflex r1(1);
    Trendflex t1(1);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double a = r1.next(xs[i]), b = t1.next(xs[i]);
        // Bar 0 holds a single smoothed value and so gives 0. Bars 1 and 2 are left unchecked.
        if (i == 0 || i >= 3) {
            EXPECT_EQ(a, 0.0) << i;
            EXPECT_EQ(b, 0.0) << i;
        }
    }
    // length 20 and 21 both smooth over 10 bars.
    EXPECT_EQ(Reflex(21).state.smoother.c2, SuperSmoother(10).c2);
}

TEST(Reflex, MatchesTranscription) {
    // Lengths 0, 1 and 2 exercise the NaN and single-bar paths, while 9 and 20 are ordinary
    // lengths.
    for (std::uint64_t l : {0u, 1u, 2u, 9u, 20u})
        for (const auto& xs : transcription_inputs()) {
            expect_same_run(Reflex(l), FlexRef(true, l), xs);
            expect_same_run(Trendflex(l), FlexRef(false, l), xs);
        }
}

// ---- Phasor and SineWave ----

TEST(Phasor, SixBarWarmUpAndFixedPeriod) {
    Phasor p;
    SineWave s;
    const auto xs = random_walk(100, 23);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const PhasorOutput a = p.next(xs[i]);
        const SineWaveOutput b = s.next(xs[i]);
        // Both indicators report zeros for the six warm-up bars, matching PhasorRef's early
        // return.
        if (i < 6) {
            EXPECT_EQ(a.in_phase, 0.0);
            EXPECT_EQ(a.quadrature, 0.0);
            EXPECT_EQ(b.sine, 0.0);
            EXPECT_EQ(b.lead_sine, 0.0);
        }
    }
    // The period never leaves 6 after 100 bars, and the detrender history has been filled.
    EXPECT_EQ(p.state.period, 6.0);
    EXPECT_NE(p.state.detrender_history.at(0), 0.0);
}

TEST(SineWave, SmallInPhaseGivesZeroAngle) {
    SineWave s;
    // With a zero input the in-phase value is 0, which is under 0.0001. The angle therefore stays
    // 0, giving sine 0 and a lead sine of sin(45°).
    for (int i = 0; i < 30; ++i) {
        const SineWaveOutput o = s.next(0.0);
        if (i < 6) continue;
        EXPECT_EQ(o.sine, 0.0);
        EXPECT_EQ(o.lead_sine, std::sin(45.0 * kRefDegToRad));
        EXPECT_NEAR(o.lead_sine, 0.7071067811865476, 1e-15);
    }
}

TEST(Phasor, MatchesTranscription) {
    struct PhasorPart {
        PhasorRef r;
        bool quadrature;
        double next(double x) {
            double i1 = 0, q1 = 0;
            // During warm-up `step` leaves i1 and q1 at their zero starting values, so this
            // wrapper reports 0 for those bars.
            r.step(x, &i1, &q1);
            return quadrature ? q1 : i1;
        }
    };
    struct SineRef {
        PhasorRef r;
        bool lead;
        double next(double x) {
            double i1, q1;
            if (!r.step(x, &i1, &q1)) return 0.0;
            double angle = 0.0;
            // The 0.0001 floor keeps a tiny or NaN in-phase value out of the division. The angle
            // then stays 0.
            if (!std::isnan(i1) && std::fabs(i1) > 0.0001) angle = std::atan(q1 / i1) * kRefRadToDeg;
            return lead ? std::sin((angle + 45.0) * kRefDegToRad) : std::sin(angle * kRefDegToRad);
        }
    };
    for (const auto& xs : transcription_inputs()) {
        expect_same_run(field(Phasor(), [](Phasor& p, double x) { return p.next(x).in_phase; }), PhasorPart{{}, false}, xs);
        expect_same_run(field(Phasor(), [](Phasor& p, double x) { return p.next(x).quadrature; }), PhasorPart{{}, true}, xs);
        expect_same_run(field(SineWave(), [](SineWave& p, double x) { return p.next(x).sine; }), SineRef{{}, false}, xs);
        expect_same_run(field(SineWave(), [](SineWave& p, double x) { return p.next(x).lead_sine; }), SineRef{{}, true}, xs);
    }
}

// ---- CorrelationCycle and MarketState ----

TEST(CorrelationCycle, HoldsTheAngleBackOnlyFromBarPeriodPlusTwo) {
    // On bar n + 1 the count is still not above n + 1, so a drop in the angle is not held yet. The
    // loop searches seeds for a walk that shows such a drop, then checks that no later bar ever
    // shows one.
    const std::uint64_t n = 10;
    // Find a walk whose angle falls on bar n + 1 by less than 270 degrees.
    bool found = false;
    for (unsigned seed = 1; seed < 200 && !found; ++seed) {
        const auto xs = random_walk(60, seed);
        CorrelationCycle c(n);
        std::vector<double> angles;
        for (double x : xs) angles.push_back(c.next(x).angle);
        // bars are counted from 1: bar k is angles[k - 1]
        const double at_n = angles[n - 1], at_n1 = angles[n];
        if (at_n > at_n1 && at_n - at_n1 < 270.0) found = true;
        for (std::size_t k = n + 2; k <= angles.size(); ++k) {
            const double prev = angles[k - 2], a = angles[k - 1];
            EXPECT_FALSE(prev > a && prev - a < 270.0) << seed << " bar " << k;
        }
    }
    // Makes sure at least one seed in 1 to 199 actually exercised the unheld drop.
    EXPECT_TRUE(found);
}

TEST(CorrelationCycle, WarmUpAndPeriodZero) {
    // With period 5, the first four bars give zeros and the fifth bar fills the window.
    CorrelationCycle c(5);
    for (int i = 0; i < 4; ++i) {
        const auto o = c.next(double(i));
        EXPECT_EQ(o.real, 0.0);
        EXPECT_EQ(o.imaginary, 0.0);
        EXPECT_EQ(o.angle, 0.0);
    }
    EXPECT_NE(c.next(7.0).real, 0.0);
    // Period 0 gives zero correlations and an angle of 90 from the very first bar.
    CorrelationCycle z(0);
    for (double x : {1.0, 2.0, 3.0}) {
        const auto o = z.next(x);
        EXPECT_EQ(o.real, 0.0);
        EXPECT_EQ(o.imaginary, 0.0);
        EXPECT_EQ(o.angle, 90.0);
    }
}

TEST(MarketState, ThresholdNine) {
    MarketState m(20, 9.0);
    const auto xs = random_walk(500, 31);
    double prev = 0.0;
    int zeros = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double r = m.next(xs[i]);
        const double a = m.cycle.angle;
        // With period 20 the angle stays 0 for the first 19 bars, so the change from 0 is under 9
        // and the result is 1.
        if (i < 19) {
            EXPECT_EQ(r, 1.0);
        }
        // Re-derives the rule from the angle that MarketState keeps in its `cycle` member.
        if (std::fabs(a - prev) >= 9.0) {
            EXPECT_EQ(r, 0.0) << i;
            ++zeros;
        } else {
            EXPECT_EQ(r, a < 0.0 ? -1.0 : 1.0) << i;
        }
        prev = a;
    }
    // Confirms the threshold of 9 really produced some zeros over this walk.
    EXPECT_GT(zeros, 0);
}

TEST(CorrelationCycle, MatchesTranscription) {
    for (std::uint64_t n : {0u, 1u, 2u, 10u, 20u})
        for (const auto& xs : transcription_inputs()) {
            expect_same_run(field(CorrelationCycle(n), [](CorrelationCycle& c, double x) { return c.next(x).real; }),
                            field(CorrelationCycleRef(n), [](CorrelationCycleRef& c, double x) { return c.next(x).real; }), xs);
            expect_same_run(field(CorrelationCycle(n), [](CorrelationCycle& c, double x) { return c.next(x).imaginary; }),
                            field(CorrelationCycleRef(n), [](CorrelationCycleRef& c, double x) { return c.next(x).imaginary; }), xs);
            expect_same_run(field(CorrelationCycle(n), [](CorrelationCycle& c, double x) { return c.next(x).angle; }),
                            field(CorrelationCycleRef(n), [](CorrelationCycleRef& c, double x) { return c.next(x).angle; }), xs);
            expect_same_run(MarketState(n, 9.0), MarketStateRef(n, 9.0), xs);
        }
}

TEST(CycleIndicatorSizes, UnaddressableSizesFail) {
    // Each builder must throw std::length_error with exactly this message; if it constructs
    // without throwing, the test fails.
    auto expect_overflow = [](auto build) {
        try {
            build();
            ADD_FAILURE() << "built";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), "capacity overflow");
        }
    };
    // Both 2^62 and the largest uint64 value must fail when the object is constructed.
    const std::uint64_t big = std::uint64_t{1} << 62;
    expect_overflow([&] { Reflex r(big); });
    expect_overflow([&] { Trendflex r(~std::uint64_t{0}); });
    expect_overflow([&] { CorrelationCycle c(big); });
    expect_overflow([&] { MarketState m(big, 9.0); });
    // Large periods construct at once: the tables wait for a full window.
    CorrelationCycle large(kLargeCycleSize);
    EXPECT_EQ(large.next(1.0).angle, 0.0);
    EXPECT_TRUE(large.cos_table.empty());
}

}  // namespace
}  // namespace trelvan
