/*
 * Checks each transform oscillator against a plain transcription written beside it. Each Ref
 * struct keeps its history in deques, arrays or WindowMean and recomputes the recurrence directly.
 * AgreeWithTranscription feeds both objects the same series from transcription_inputs, over length
 * grids that include 0 and 1, and stops at the first bar where same() reports a difference.
 * Two-input indicators get an open price built from the closes, and struct outputs are compared
 * field by field. EdgeCases pins exact values for warm-up bars, clamps and degenerate lengths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/src/indicators/transform_oscillators.hpp"
#include "core/tests/filter_test_support.hpp"
#include "core/tests/test_support.hpp"

namespace trelvan {
namespace {

using testing::expect_same_run;
using testing::run;
using testing::same;
using testing::transcription_inputs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = 1.7976931348623157e308;
constexpr double kTwoPiT = 6.283185307179586;
constexpr double kPiT = 3.141592653589793;

// ---- transcriptions written from the description ----

struct Coef {
    double c1, c2, c3;
};
// Two-pole coefficients with a1 = exp(-k / P) for a fixed k, c2 = 2·a1·cos(k / P) and c3 = -a1².
// The ultimate flag picks c1 = (1 + c2 - c3) / 4, used by the high-pass and the ultimate smoother,
// over 1 - c2 - c3, used by the super smoother.
Coef poles(double P, bool ultimate) {
    const double a1 = std::exp(-4.442212012175967 / P);
    const double c2 = 2 * a1 * std::cos(4.442212012175967 / P), c3 = -(a1 * a1);
    return {ultimate ? (1 + c2 - c3) * 0.25 : 1 - c2 - c3, c2, c3};
}

struct HpRef {
    Coef c;
    double x1 = 0, x2 = 0, h1 = 0, h2 = 0;
    std::uint64_t n = 0;
    explicit HpRef(std::uint64_t P) : c(poles(double(P), true)) {}
    double next(double x) {
        ++n;
        // The first three bars return 0 while x1 and x2 fill; from bar 4 it runs the
        // second-difference recurrence on the input, fed back through the two previous outputs.
        const double h = n <= 3 ? 0.0 : c.c1 * (x - 2 * x1 + x2) + c.c2 * h1 + c.c3 * h2;
        x2 = x1; x1 = x; h2 = h1; h1 = h;
        return h;
    }
};

struct SsRef {
    Coef c;
    double y1 = 0, y2 = 0, px = 0;
    std::uint64_t n = 0;
    explicit SsRef(std::uint64_t P) : c(poles(double(P), false)) {}
    double next(double x) {
        ++n;
        // Bars 1 to 3 pass the input through, so y1 and y2 start at signal values rather than 0;
        // later bars smooth the mean of the current and previous input.
        const double y = n < 4 ? x : c.c1 * (x + px) * 0.5 + c.c2 * y1 + c.c3 * y2;
        y2 = y1; y1 = y; px = x;
        return y;
    }
};

struct UsRef {
    Coef c;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::uint64_t n = 0;
    explicit UsRef(std::uint64_t P) : c(poles(double(P), true)) {}
    double next(double x) {
        ++n;
        const double y = n <= 3 ? x : (1 - c.c1) * x + (2 * c.c1 - c.c2) * x1 - (c.c1 + c.c3) * x2 + c.c2 * y1 + c.c3 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

double fisher_ref(double x) {
    // Clamping to ±0.999 keeps the log argument finite; NaN fails both tests and comes out as NaN,
    // as EdgeCases expects.
    if (x > 0.999) x = 0.999;
    if (x < -0.999) x = -0.999;
    return 0.5 * std::log((1 + x) / (1 - x));
}

struct FisherRef {
    double next(double x) { return fisher_ref(x); }
};
struct TanhRef {
    double next(double x) { return std::tanh(x); }
};

struct FisherHpRef {
    std::deque<double> win;
    HpRef hp;
    std::uint64_t n;
    double v1 = 0, v2 = 0;
    FisherHpRef(std::uint64_t h, std::uint64_t nl) : hp(h), n(nl) {}
    double next(double x) {
        const double h = hp.next(x);
        // Newest value at the front; until n values are held the result is 0.
        win.push_front(h);
        if (win.size() > n) win.pop_back();
        if (win.size() < n) return 0.0;
        double mn = kMax, mx = -kMax;
        for (double v : win) {
            if (v < mn) mn = v;
            if (v > mx) mx = v;
        }
        // Scales h to [-1, 1] within the window's range, and a flat window gives 0. With n 0 the
        // window is always empty, so mn and mx stay at kMax and -kMax; 2 * (h - mn) overflows to
        // -inf, and dividing by mx - mn = -inf gives NaN.
        const double v = mn != mx ? 2 * (h - mn) / (mx - mn) - 1 : 0.0;
        const double avg = (v + v1 + v2) / 3;
        v2 = v1; v1 = v;
        return fisher_ref(avg);
    }
};

struct WindowMean {
    std::deque<double> win;
    std::uint64_t n;
    double sum = 0;
    void add(double v) {
        win.push_back(v);
        sum += v;
        if (win.size() > n) {
            sum -= win.front();
            win.pop_front();
        }
    }
};

struct AmRef {
    std::deque<double> body;
    WindowMean env;
    std::uint64_t hl;
    // body holds the last hl absolute bodies, newest first; the envelope is their maximum, and the
    // output is the mean of the last env.n envelopes.
    double next(double c, double o) {
        body.push_front(std::fabs(c - o));
        if (body.size() > hl) body.pop_back();
        // With hl 0 body is always empty and e stays -kMax; two such bars sum to -2·kMax, which
        // overflows to -inf, matching EdgeCases.
        double e = -kMax;
        for (double v : body)
            if (v > e) e = v;
        env.add(e);
        return env.sum / double(env.win.size());
    }
};

struct FmRef {
    Coef c;
    double y1 = 0, y2 = 0, ph = 0;
    std::uint64_t n = 0;
    explicit FmRef(std::uint64_t P) : c(poles(double(P), false)) {}
    double next(double cl, double op) {
        ++n;
        const double d = cl - op;
        // Ten times the body, clipped to [-1, 1]. Bars 1 and 2 still store this clipped value in
        // ph, so fm(15, 10) then fm(10, 13) leaves -1.
        double hl = 10 * d;
        if (hl > 1) hl = 1;
        if (hl < -1) hl = -1;
        const double r = n <= 2 ? d : c.c1 * (hl + ph) * 0.5 + c.c2 * y1 + c.c3 * y2;
        y2 = y1; y1 = r; ph = hl;
        return r;
    }
};

struct LoopRef {
    Coef h, s;
    double x1 = 0, x2 = 0, h1 = 0, h2 = 0, s1 = 0, s2 = 0, ms = 0;
    std::uint64_t n = 0;
    LoopRef(std::uint64_t lp, std::uint64_t hp) : h(poles(double(hp), true)), s(poles(double(lp), false)) {}
    double next(double x) {
        ++n;
        double hp = 0, ss = 0;
        // During the first two bars hp, ss and ms stay 0, so the output is 0.
        if (n > 2) {
            hp = h.c1 * (x - 2 * x1 + x2) + h.c2 * h1 + h.c3 * h2;
            ss = s.c1 * (hp + h1) * 0.5 + s.c2 * s1 + s.c3 * s2;
            // ms is an exponential mean of ss² with weight 0.0242; dividing by its root scales ss
            // to unit RMS.
            ms = (1 - 0.0242) * ms + 0.0242 * (ss * ss);
        }
        x2 = x1; x1 = x; h2 = h1; h1 = hp; s2 = s1; s1 = ss;
        return ms > 0 ? ss / std::sqrt(ms) : 0.0;
    }
};

struct PairsRef {
    HpRef ha, hb;
    SsRef sa, sb;
    double ma = 0, mb = 0;
    std::uint64_t n = 0;
    PairsRef(std::uint64_t hp, std::uint64_t lp) : ha(hp), hb(hp), sa(lp), sb(lp) {}
    PairsRotationOutput next(double a, double b) {
        const double x = sa.next(ha.next(a)), y = sb.next(hb.next(b));
        ++n;
        // The first bar seeds the mean squares directly instead of blending from 0. On bar 1 HpRef
        // still returns 0, so x, y, ma and mb are 0 and the output is (0, 0).
        if (n == 1) {
            ma = x * x;
            mb = y * y;
        } else {
            ma = 0.9758 * ma + 0.0242 * (x * x);
            mb = 0.9758 * mb + 0.0242 * (y * y);
        }
        return {ma > 0 ? x / std::sqrt(ma) : 0.0, mb > 0 ? y / std::sqrt(mb) : 0.0};
    }
};

struct HannRef {
    std::deque<double> win;
    double w[12], ws = 0;
    HannRef() {
        for (int i = 0; i < 12; ++i) {
            w[i] = 1 - std::cos(double(i + 1) * kTwoPiT / 13.0);
            ws += w[i];
        }
    }
    double next(double x) {
        win.push_front(x);
        if (win.size() > 12) win.pop_back();
        if (win.size() < 12) return x;
        double s = 0;
        for (int i = 0; i < 12; ++i) s += w[i] * win[i];
        return ws == 0 ? x : s / ws;
    }
};

struct SynthRef {
    HannRef hann;
    WindowMean w1{{}, 100}, w2{{}, 100};
    HpRef hpu;
    SsRef ssl;
    double pi = 0, pq = 0, per, lo, up;
    HpRef hpm;
    UsRef usm;
    double pt = 0, phase = 0, pr = 0;
    // Integer part of the geometric mean: 10 and 40 give 20, and 10 and 30 give floor(17.32) = 17,
    // the same as trend_period in EdgeCases.
    static std::uint64_t m(std::uint64_t a, std::uint64_t b) { return std::uint64_t(std::sqrt(double(a) * double(b))); }
    SynthRef(std::uint64_t a, std::uint64_t b) : hpu(b), ssl(a), per(double(a)), lo(double(a)), up(double(b)), hpm(m(a, b)), usm(m(a, b)) {}
    double next(double x) {
        const double s = hann.next(x);
        const double lp = ssl.next(hpu.next(s));
        w1.add(lp * lp);
        // i is the smoothed signal scaled by its 100-bar RMS; q is the change in i, scaled by its
        // own 100-bar RMS; the 1e-10 guards give 0 for a flat signal.
        const double r1 = std::sqrt(w1.sum / double(w1.win.size()));
        const double i = r1 > 1e-10 ? lp / r1 : 0.0;
        double q = i - pi;
        w2.add(q * q);
        const double r2 = std::sqrt(w2.sum / double(w2.win.size()));
        q = r2 > 1e-10 ? q / r2 : 0.0;
        const double v = (i - pi) * q - (q - pq) * i;
        // Period estimate 2π(q² + i²) / v, keeping the previous period when |v| is tiny. The clamp
        // applies lo first, so up wins when lo exceeds it: a = 30, b = 5 gives P = 5.
        const double w = std::fabs(v) > 1e-10 ? (q * q + i * i) * kTwoPiT / v : per;
        double P = w < lo ? lo : w;
        if (P > up) P = up;
        const double t = usm.next(hpm.next(x));
        // Phase advances by 2π / P each bar; a rising zero crossing of the trend filter resets it
        // to π / P and a falling one to π / P + π.
        phase = phase + kTwoPiT / P;
        if (t > 0 && pt <= 0) phase = kPiT / P;
        else if (t < 0 && pt >= 0) phase = kPiT / P + kPiT;
        double r = std::sin(phase);
        const double k = std::fmod(phase, kTwoPiT);
        // Holds the previous output when the sine moves against its quadrant: in the first
        // quadrant it may not fall, in the third it may not rise.
        if ((0 < k && k < kPiT / 2 && r < pr) || (kPiT < k && k < 3 * kPiT / 2 && r > pr)) r = pr;
        pi = i; pq = q; per = P; pt = t; pr = r;
        return r;
    }
};

struct GenRef {
    UsRef us;
    double g;
    std::uint64_t order;
    double L[11] = {}, P[11] = {};
    std::uint64_t n = 0;
    // order is clamped to 1..10, so the tested orders 0 and 12 become 1 and 10; L and P are
    // indexed from 1.
    GenRef(std::uint64_t len, double gamma, std::uint64_t o) : us(len), g(gamma), order(o == 0 ? 1 : (o > 10 ? 10 : o)) {}
    double next(double x) {
        ++n;
        for (std::uint64_t i = 1; i <= order; ++i) P[i] = L[i];
        L[1] = us.next(x);
        for (std::uint64_t i = 2; i <= order; ++i) L[i] = g * P[i] + P[i - 1] - g * P[i - 1];
        // The first bar sets every stage to L[1], so later bars do not ramp up from 0.
        if (n == 1) {
            for (std::uint64_t i = 1; i <= order; ++i) L[i] = L[1];
            return L[1];
        }
        double s = L[1];
        for (std::uint64_t i = 2; i <= order; ++i) s += L[i];
        return s / double(order);
    }
};

struct ContRef {
    WindowMean dev;
    UsRef us;
    GenRef gl;
    // The fast smoother takes len / 2 with integer division, so len 1 gives 0; dev holds the mean
    // absolute gap between the two filters over len bars.
    ContRef(double g, std::uint64_t o, std::uint64_t len) : dev{{}, len}, us(len / 2), gl(len, g, o) {}
    double next(double x) {
        const double u = us.next(x), g = gl.next(x);
        dev.add(std::fabs(u - g));
        const double mean = dev.sum / double(dev.win.size());
        return std::tanh(mean != 0 ? 2 * (u - g) / mean : 0.0);
    }
};

struct RevRef {
    std::optional<double> prev;
    WindowMean ch, ab;
    SsRef s8{8}, s4{4};
    explicit RevRef(std::uint64_t p) : ch{{}, p}, ab{{}, p} {}
    TrendRocOutput next(double x) {
        const double c = prev ? x - *prev : 0.0;
        prev = x;
        ch.add(c);
        ab.add(std::fabs(c));
        // Net change over absolute change in the last p bars, or 0 when the absolute sum is 0. On
        // a rising series r is 1, and EdgeCases sees (1, 1) on bar 2 because both smoothers still
        // pass their input through.
        const double r = ab.sum == 0 ? 0.0 : ch.sum / ab.sum;
        const double t = s8.next(r);
        return {t, s4.next(r)};
    }
};

struct PrecRef {
    HpRef a, b;
    double pt = 0, l2;
    PrecRef(std::uint64_t l1, std::uint64_t l2_) : a(l1), b(l2_), l2(double(l2_)) {}
    TrendRocOutput next(double x) {
        const double t = a.next(x) - b.next(x);
        // roc is the change of the high-pass difference times l2 / 2π; for three bars both
        // high-passes return 0, so the output is (0, 0).
        const double r = (t - pt) * (l2 / 6.283185307179586);
        pt = t;
        return {t, r};
    }
};

template <class A, class B>
void expect_same_pairs(A a, B b, const std::vector<double>& xs) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // Opens are built from the closes: the previous close plus a small sine offset, or 0.05
        // below the close on the first bar.
        const double c = xs[i], o = i ? xs[i - 1] + 0.03 * std::sin(double(i)) : c - 0.05;
        const auto r1 = a.next(c, o);
        const auto r2 = b.next(c, o);
        // decltype of a const auto variable keeps the const, so a scalar result matches const
        // double; otherwise the ratio and angle fields are compared.
        if constexpr (std::is_same_v<decltype(r1), const double>) {
            if (!same(r1, r2)) {
                ADD_FAILURE() << "bar " << i << ": " << r1 << " vs " << r2;
                return;
            }
        } else {
            const double a1 = r1.ratio, a2 = r2.ratio;
            const double b1 = r1.angle, b2 = r2.angle;
            if (!same(a1, a2) || !same(b1, b2)) {
                ADD_FAILURE() << "bar " << i;
                return;
            }
        }
    }
}

template <class A, class B>
void expect_same_trend_roc(A a, B b, const std::vector<double>& xs) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const auto r1 = a.next(xs[i]);
        const auto r2 = b.next(xs[i]);
        if (!same(r1.trend, r2.trend) || !same(r1.roc, r2.roc)) {
            ADD_FAILURE() << "bar " << i;
            return;
        }
    }
}

// Copies EhlersLoops' two RMS outputs into a PairsRotationOutput so expect_same_pairs can compare
// them; its second input is the built open price.
struct LoopsAsPairs {
    EhlersLoops l;
    PairsRotationOutput next(double p, double v) {
        const auto o = l.next(p, v);
        return {o.price_rms, o.vol_rms};
    }
};
struct LoopsRefAsPairs {
    LoopRef p, v;
    PairsRotationOutput next(double a, double b) {
        const double x = p.next(a);
        return {x, v.next(b)};
    }
};

TEST(TransformOscillators, AgreeWithTranscription) {
    for (const auto& xs : transcription_inputs()) {
        expect_same_run(Fisher(), FisherRef(), xs);
        expect_same_run(InverseFisher(), TanhRef(), xs);
        for (std::uint64_t a : {0, 1, 4, 10, 30}) {
            for (std::uint64_t b : {0, 1, 5, 20, 48}) {
                expect_same_run(FisherHighPass(a, b), FisherHpRef(a, b), xs);
                // AmRef's aggregate order is body, env, hl, so a sets the body window and b the
                // averaging window.
                expect_same_pairs(AmDetector(a, b), AmRef{{}, {{}, b}, a}, xs);
                expect_same_pairs(PairsRotation(a, b), PairsRef(a, b), xs);
                expect_same_pairs(LoopsAsPairs{EhlersLoops(a, b)}, LoopsRefAsPairs{LoopRef(a, b), LoopRef(a, b)}, xs);
                expect_same_run(SyntheticOscillator(a, b), SynthRef(a, b), xs);
                expect_same_trend_roc(PrecisionTrend(a, b), PrecRef(a, b), xs);
            }
            expect_same_pairs(FmDemodulator(a), FmRef(a), xs);
            expect_same_trend_roc(ReversionIndex(a), RevRef(a), xs);
            for (double g : {0.0, 0.4, 0.8})
                for (std::uint64_t o : {0, 2, 12}) expect_same_run(ContinuationIndex(g, o, a), ContRef(g, o, a), xs);
        }
    }
}

TEST(TransformOscillators, EdgeCases) {
    const double f = 0.5 * std::log(1.999 / (1 - 0.999));
    EXPECT_EQ(Fisher().next(0.999), f);
    EXPECT_EQ(Fisher().next(5.0), f);
    EXPECT_EQ(Fisher().next(-5.0), -f);
    EXPECT_TRUE(std::isnan(Fisher().next(kNaN)));
    // FisherHighPass: 0.0 for norm_len - 1 bars; norm_len 0 gives NaN.
    {
        FisherHighPass h(10, 6);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(h.next(100.0 + i * i), 0.0);
        EXPECT_TRUE(std::isnan(FisherHighPass(10, 0).next(1.0)));
    }
    // AmDetector.
    {
        AmDetector a(4, 8);
        EXPECT_EQ(a.next(10, 9), 1.0);
        AmDetector z(0, 8);
        EXPECT_EQ(z.next(10, 9), -kMax);
        EXPECT_EQ(z.next(10, 9), -std::numeric_limits<double>::infinity());
        // avg_len 40: the last 40 envelopes.
        AmDetector b(1, 40);
        double r = 0;
        for (int i = 1; i <= 60; ++i) r = b.next(double(i), 0.0);
        // hl 1 makes each envelope the body i; after 60 bars the 40-bar window holds 21..60, whose
        // mean is (21 + 60) / 2 = 40.5.
        EXPECT_EQ(r, (21.0 + 60.0) * 40 / 2 / 40);
    }
    // FmDemodulator: bars 1 and 2 return the body unclipped.
    {
        FmDemodulator fm(10);
        EXPECT_EQ(fm.next(15, 10), 5.0);
        EXPECT_EQ(fm.next(10, 13), -3.0);
        EXPECT_EQ(fm.previous_hl, -1.0);
    }
    // EhlersLoops: (0, 0) for two bars.
    {
        EhlersLoops l(10, 48);
        for (int i = 0; i < 2; ++i) {
            const auto o = l.next(100.0 + i, 5000.0 * (i + 1));
            EXPECT_EQ(o.price_rms, 0.0);
            EXPECT_EQ(o.vol_rms, 0.0);
        }
    }
    // ReversionIndex on a rising series.
    {
        ReversionIndex r(10);
        const auto o = r.next(1.0);
        EXPECT_EQ(o.trend, 0.0);
        EXPECT_EQ(o.roc, 0.0);
        const auto p = r.next(2.0);
        EXPECT_EQ(p.trend, 1.0);
        EXPECT_EQ(p.roc, 1.0);
    }
    // PrecisionTrend: (0, 0) for three bars.
    {
        PrecisionTrend p(10, 20);
        for (double x : {5.0, 9.0, 2.0}) {
            const auto o = p.next(x);
            EXPECT_EQ(o.trend, 0.0);
            EXPECT_EQ(o.roc, 0.0);
        }
    }
    // SyntheticOscillator trend period.
    EXPECT_EQ(SyntheticOscillator::trend_period(10, 40), 20u);
    EXPECT_EQ(SyntheticOscillator::trend_period(10, 30), 17u);
    EXPECT_EQ(SyntheticOscillator::trend_period(~std::uint64_t{0}, ~std::uint64_t{0}), ~std::uint64_t{0});
}

}  // namespace
}  // namespace trelvan
