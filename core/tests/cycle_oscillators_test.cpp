#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "core/src/indicators/cycle_oscillators.hpp"
#include "core/src/indicators/instantaneous_trendline.hpp"
#include "core/src/indicators/pma.hpp"
#include "core/tests/cycle_reference.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::RefBandpass;
using testing::RefGrowing;
using testing::RefHighPass;
using testing::RefHilbert;
using testing::RefSuperSmoother;
using testing::RefWma4;
using testing::RefZeros;
using testing::same;
using testing::transcription_inputs;

// The largest finite double, used as the starting value when scanning the window for its high and
// low.
constexpr double kMax = 1.7976931348623157e308;

// ---- transcriptions written from the description ----

struct ChannelCycleRef {
    std::deque<double> hist;
    std::uint64_t n;
    RefBandpass bp;
    explicit ChannelCycleRef(std::uint64_t p) : n(p), bp(1.2566370614359172 / double(p), double(p)) {}
    std::pair<double, double> next(double x) {
        hist.push_back(x);
        // `hist` is kept oldest first and trimmed to the last n inputs.
        if (hist.size() > n) hist.pop_front();
        if (hist.size() < n) return {0.0, 0.0};
        double hi = -kMax, lo = kMax;
        for (double v : hist) {
            if (v > hi) hi = v;
            if (v < lo) lo = v;
        }
        // Scales x into [-0.5, 0.5] over the window's range. For example, lo = 2, hi = 6 and x = 5
        // give 0.75 - 0.5 = 0.25. A flat window gives 0, so a constant input keeps the band-pass
        // at 0.
        const double xn = hi != lo ? (x - lo) / (hi - lo) - 0.5 : 0.0;
        // The previous output must be read before `next` overwrites y1.
        const double bp1 = bp.y1;
        const double v = bp.next(xn);
        // The lead value is the one-bar change of the band-pass divided by 2π / n.
        return {v, (v - bp1) / (6.283185307179586 / double(n))};
    }
};

struct CyberCycleRef {
    double p0 = 0, p1 = 0, p2 = 0, p3 = 0, s0 = 0, s1 = 0, s2 = 0, c1 = 0, c2 = 0, alpha;
    std::uint64_t n = 0;
    // For example, a length of 7 gives alpha = 2 / 8 = 0.25.
    explicit CyberCycleRef(std::uint64_t length) : alpha(2.0 / (double(length) + 1.0)) {}
    std::pair<double, double> next(double x) {
        // p0 to p3 hold the last four inputs, newest first; unused slots start at 0.
        p3 = p2, p2 = p1, p1 = p0, p0 = x;
        const double s = (x + 2 * p1 + 2 * p2 + p3) / 6;
        s2 = s1, s1 = s0, s0 = s;
        double cycle;
        // The first six bars use the raw second difference divided by 4. Inputs 10, 11, 12 give 10
        // / 4 = 2.5, then (11 - 20) / 4 = -2.25, then (12 - 22 + 10) / 4 = 0.
        if (n < 6) {
            cycle = (x - 2 * p1 + p2) / 4;
        } else {
            cycle = (1 - alpha / 2) * (1 - alpha / 2) * (s0 - 2 * s1 + s2) + 2 * (1 - alpha) * c1 -
                    (1 - alpha) * (1 - alpha) * c2;
        }
        // The trigger is the previous bar's cycle value, which is 0 on the first bar.
        const double trigger = c1;
        c2 = c1, c1 = cycle;
        ++n;
        return {cycle, trigger};
    }
};

struct CyberneticRef {
    std::deque<double> w;
    RefHighPass hp;
    RefSuperSmoother lp;
    std::uint64_t rms;
    double sum = 0;
    CyberneticRef(std::uint64_t h, std::uint64_t l, std::uint64_t r) : hp(h), lp(l), rms(r) {}
    // Runs the input through a high-pass filter and then a super smoother, and divides the result
    // by the RMS over the last `rms` values.
    double next(double x) {
        const double v = lp.next(hp.next(x));
        w.push_back(v);
        sum += v * v;
        if (w.size() > rms) {
            sum -= w.front() * w.front();
            w.pop_front();
        }
        // Clamps a running sum that rounding error has pushed below zero.
        if (sum < 0) sum = 0.0;
        const double ms = sum / double(rms);
        // With rms = 0, every value is pushed and then popped, so sum = 0 and ms = 0 / 0 = NaN.
        // NaN fails the `== 0.0` test, so the output is NaN.
        return ms == 0.0 ? 0.0 : v / std::sqrt(ms);
    }
};

// The discriminator's steps 3 to 8 and the trendline around them.
struct TrendlineRef {
    RefWma4 smoother, trend;
    RefHilbert det, q1, ji, jq;
    RefZeros prices{50}, dets{7};
    double i2 = 0, q2 = 0, re = 0, im = 0, period = 6, smooth_period = 6;
    std::uint64_t count = 0;
    double next(double x) {
        ++count;
        prices.push(x);
        const double sm = smoother.next(x);
        // The first six bars return the input unchanged, but the prices and the smoother are still
        // fed.
        if (count <= 6) return x;
        // P is the previous bar's period. Every Hilbert stage on this bar uses it.
        const double P = period;
        const double d = det.next(sm, P);
        dets.push(d);
        const double q = q1.next(d, P);
        const double i1 = dets[3];
        const double jiv = ji.next(i1, P);
        const double jqv = jq.next(q, P);
        const double i2p = i2, q2p = q2;
        i2 = 0.2 * (i1 - jqv) + 0.8 * i2;
        q2 = 0.2 * (q + jiv) + 0.8 * q2;
        // `re` and `im` multiply the current phasor by the previous bar's phasor and smooth the
        // product with weight 0.2.
        re = 0.2 * (i2 * i2p + q2 * q2p) + 0.8 * re;
        im = 0.2 * (i2 * q2p - q2 * i2p) + 0.8 * im;
        double raw = P;
        // The raw period is 360 divided by the phase step in degrees. If either part is exactly 0,
        // the raw period stays P.
        if (im != 0.0 && re != 0.0) raw = 360 / (std::atan(im / re) * 57.29577951308232);
        double c = raw;
        // The raw period is clamped first to [0.67P, 1.5P] and then to [6, 50]. For example, P = 6
        // and a raw 20 clamp to 9, and then period = 0.2 * 9 + 0.8 * 6 = 6.6.
        if (1.5 * P < c) c = 1.5 * P;
        if (0.67 * P > c) c = 0.67 * P;
        if (6.0 > c) c = 6.0;
        if (50.0 < c) c = 50.0;
        period = 0.2 * c + 0.8 * P;
        smooth_period = 0.33 * period + 0.67 * smooth_period;
        const double t = smooth_period + 0.5;
        std::uint64_t n = 0;
        // The smooth period is rounded by adding 0.5 and truncating. A value below 1 or NaN fails
        // `t >= 1.0`, leaving n = 0, and anything at or above 1e19 saturates instead of being
        // cast.
        if (t >= 1.0) n = t >= 1e19 ? ~std::uint64_t{0} : std::uint64_t(t);
        double avg = 0.0;
        if (n != 0) {
            double sum = 0;
            // At most 50 stored prices are summed, but the sum is divided by n.
            for (std::uint64_t i = 0; i < n && i < 50; ++i) sum += prices[i];
            avg = sum / double(n);
        }
        const double tr = trend.next(avg);
        // Bars before the twelfth return the input; the trend WMA is still fed on them.
        return count < 12 ? x : tr;
    }
};

struct PmaRef {
    RefGrowing w;
    RefZeros slopes{3};
    std::uint64_t n;
    explicit PmaRef(std::uint64_t p) : w(p), n(p) {}
    std::pair<double, double> next(double x) {
        w.push(x);
        // Until n values are held, both outputs echo the input. With n = 0 the window stays empty,
        // and total / 0 makes both outputs NaN.
        if (w.v.size() < n) return {x, x};
        double sx = 0, sxx = 0;
        for (std::uint64_t i = 1; i <= n; ++i) sx += double(i), sxx += double(i) * double(i);
        double sum = 0, total = 0;
        for (std::uint64_t i = 0; i < n; ++i) sum += double(i + 1) * w.v[i], total += w.v[i];
        const double nd = double(n);
        const double g = nd * sxx - sx * sx;
        // The least-squares slope over positions 1 to n, where the newest value sits at position
        // 1. The sign is negated so that a series rising over time gives a positive slope; a line
        // rising 0.5 per bar gives 0.5.
        const double slope = g != 0.0 ? -(nd * sum - sx * total) / g : 0.0;
        slopes.push(slope);
        const double pma = slope * nd * 0.5 + total / nd;
        // Adds half of n times the slope's change over two bars. The slope two bars back is 0
        // before it exists, and a constant slope makes predict equal pma.
        return {pma, (slope - slopes[2]) * 0.5 * nd + pma};
    }
};

template <class S, class R, class Get>
void expect_same_pairs(S s, R r, const std::vector<double>& xs, Get get) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // `get` maps the state's output struct onto a pair in the same order as the
        // transcription's pair.
        const auto a = get(s.next(xs[i]));
        const auto b = r.next(xs[i]);
        ASSERT_TRUE(same(a.first, b.first) && same(a.second, b.second))
            << "bar " << i << ": " << a.first << ", " << a.second << " vs " << b.first << ", " << b.second;
    }
}

TEST(CycleOscillators, AgreeWithTranscriptions) {
    auto cc = [](ChannelCycleOutput o) { return std::pair{o.value, o.lead}; };
    auto cy = [](CyberCycleOutput o) { return std::pair{o.cycle, o.trigger}; };
    auto pm = [](PmaOutput o) { return std::pair{o.pma, o.predict}; };
    for (const auto& xs : transcription_inputs()) {
        for (std::uint64_t n : {0u, 1u, 2u, 7u, 20u}) {
            expect_same_pairs(ChannelCycle(n), ChannelCycleRef(n), xs, cc);
            expect_same_pairs(CyberCycle(n), CyberCycleRef(n), xs, cy);
            expect_same_pairs(ProjectedMovingAverage(n), PmaRef(n), xs, pm);
            // High-pass length n + 3, smoother length 10 and RMS length n, so n = 0 covers the
            // empty RMS window.
            testing::expect_same_run(CyberneticOscillator(n + 3, 10, n), CyberneticRef(n + 3, 10, n), xs);
        }
        testing::expect_same_run(InstantaneousTrendline(), TrendlineRef(), xs);
    }
}

TEST(CyberCycle, RawFormForSixBars) {
    CyberCycle c(10);
    auto a = c.next(10), b = c.next(11), d = c.next(12);
    EXPECT_EQ(a.cycle, 2.5);
    EXPECT_EQ(a.trigger, 0.0);
    EXPECT_EQ(b.cycle, -2.25);
    EXPECT_EQ(b.trigger, 2.5);
    EXPECT_EQ(d.cycle, 0.0);
    EXPECT_EQ(d.trigger, -2.25);
    // The first bar with input 8 gives (8 - 0 + 0) / 4 = 2.
    CyberCycle seven(7);
    EXPECT_EQ(seven.alpha, 0.25);
    EXPECT_EQ(seven.next(8.0).cycle, 2.0);
}

TEST(ChannelCycle, ConstantGivesZeros) {
    ChannelCycle c(8);
    for (int i = 0; i < 40; ++i) {
        // A constant input makes every window flat, so the normalised input is 0 and both the
        // band-pass and the lead stay exactly 0.
        const ChannelCycleOutput o = c.next(5.0);
        EXPECT_EQ(o.value, 0.0);
        EXPECT_EQ(o.lead, 0.0);
    }
}

TEST(InstantaneousTrendline, InputForElevenBars) {
    const std::vector<double> xs = testing::random_walk(40, 21);
    InstantaneousTrendline t;
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(t.next(xs[i]), xs[i]);
    EXPECT_EQ(t.count, 11u);
    EXPECT_NE(t.next(xs[11]), xs[11]);
    // A NaN smooth period averages over no value: 0.0, never a wild cast.
    InstantaneousTrendline n;
    // A NaN at bar 9 makes the smooth period NaN from then on. The averaging length then becomes
    // 0, so the trend is fed zeros, and once its four-value window holds only zeros it outputs 0.
    for (int i = 0; i < 12; ++i) n.next(i == 8 ? std::numeric_limits<double>::quiet_NaN() : 1.0);
    EXPECT_TRUE(std::isnan(n.smooth_period));
    double last = 1.0;
    for (int i = 0; i < 8; ++i) last = n.next(1.0);
    EXPECT_EQ(last, 0.0);
}

TEST(CyberneticOscillator, ZeroRmsLengthAndClampedSum) {
    CyberneticOscillator z(10, 5, 0);
    // An RMS length of 0 divides by an empty window, so every bar comes out NaN.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isnan(z.next(double(i * i)))) << i;
    CyberneticOscillator c(10, 5, 4);
    for (int i = 0; i < 20; ++i) {
        c.next(std::sin(i * 0.7) * 100.0);
        EXPECT_GE(c.sum_squares, 0.0);
    }
}

TEST(ProjectedMovingAverage, StraightLineAndDegenerateLengths) {
    ProjectedMovingAverage p(10);
    PmaOutput o{};
    // A length of 10 echoes the input on each of the first nine bars.
    for (int i = 0; i < 9; ++i) {
        o = p.next(3.0 + 0.5 * i);
        EXPECT_EQ(o.pma, 3.0 + 0.5 * i);
        EXPECT_EQ(o.predict, o.pma);
    }
    for (int i = 9; i < 20; ++i) o = p.next(3.0 + 0.5 * i);
    EXPECT_NEAR(p.slopes.at(0), 0.5, 1e-12);
    EXPECT_NEAR(o.pma, 3.0 + 0.5 * 19 + 0.25, 1e-9);
    EXPECT_NEAR(o.predict, o.pma, 1e-9);
    const PmaOutput zero = ProjectedMovingAverage(0).next(4.0);
    EXPECT_TRUE(std::isnan(zero.pma) && std::isnan(zero.predict));
    // With length 1 the slope denominator is 1 * 1 - 1 * 1 = 0, so the slope is 0 and both outputs
    // equal the input.
    ProjectedMovingAverage one(1);
    for (double x : {4.0, -2.0, 7.5}) {
        const PmaOutput r = one.next(x);
        EXPECT_EQ(r.pma, x);
        EXPECT_EQ(r.predict, x);
    }
    // Nothing proportional to the period happens before the window fills.
    ProjectedMovingAverage big(testing::kLargePeriod);
    EXPECT_EQ(big.next(1.0).pma, 1.0);
    EXPECT_FALSE(big.sums_ready);
}

}  // namespace
}  // namespace trelvan
